// The language text file as the program reads and writes it, and
// LANGUAGE.BAK.
//
// Format: a line ends at a carriage return, and a line feed right after it
// belongs to the line end; a line feed anywhere else is part of the line.
// The text ends at the end of the file or at the first Ctrl-Z. A last line
// without a line end is still a line. Lines are written back with CR LF.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "lifecycle/line_table.h"

namespace nimbrel {

inline constexpr std::string_view kBackupFileName = "LANGUAGE.BAK";

// PC error numbers of failed file operations.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorTooManyOpenFiles = 4;
inline constexpr int kErrorAccessDenied = 5;
inline constexpr int kErrorDiskRead = 100;
inline constexpr int kErrorDiskWrite = 101;
inline constexpr int kErrorNoMemory = 203;

// A file operation that failed: the program stops with status `code`, after
// reporting message on one line.
struct FileError : std::runtime_error {
  FileError(int code, const std::string& message) : std::runtime_error(message), code(code) {}
  int code;
};

// A file the program refuses to load because saving it would lose data:
// the program stops with status 1 and the message.
struct FileRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LanguageFile {
  std::string path;
  std::int16_t CountedLines = 0;
};

// Counts the lines of the file. Refuses (FileRefused) a file of more than
// 2000 lines or with a line longer than 255 characters.
void CountLines(LanguageFile& file);
// Loads every line into the table.
void LoadLines(LanguageFile& file, LineTable& lines);
// Writes the lines to LANGUAGE.BAK in the current directory.
void WriteBackup(const LineTable& lines);
// Writes the lines back over the language file. The file is replaced whole
// or not at all.
void SaveLines(const LanguageFile& file, const LineTable& lines);
void ReleaseLines(LineTable& lines);

// Splits file contents into lines by the format above. Lines longer than
// 255 characters keep their first 255; longestLine and its 1-based number
// report the longest line found before the cut.
struct ParsedText {
  std::vector<Line> lines;
  std::size_t lineCount = 0;
  std::size_t longestLine = 0;
  std::size_t longestLineNumber = 0;
};
ParsedText ParseLanguageText(std::string_view bytes, std::size_t keepAtMost);
// The bytes SaveLines writes for the table.
std::string FormatLanguageText(const LineTable& lines);

}  // namespace nimbrel
