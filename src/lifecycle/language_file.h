// The language text file as the program reads and writes it, and
// LANGUAGE.BAK.
//
// Format: a line ends at a carriage return, and a line feed right after it
// belongs to the line end; a line feed anywhere else is part of the line.
// The text ends at the end of the file or at the first Ctrl-Z. A last line
// without a line end is still a line. Lines are written back with CR LF
// after each, and nothing after the last.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/text_file.h"
#include "state/line_table.h"

namespace nimbrel {

inline constexpr std::string_view kBackupFileName = "LANGUAGE.BAK";

// A file the program refuses to load, because the first save would lose
// part of it: the program stops with status 1 and the message.
struct FileRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a pass over the file's text finds.
struct TextShape {
  std::size_t lines = 0;
  std::size_t longestLength = 0;  // of the longest line, before any cut
  std::size_t longestLine = 0;    // its 1-based number
  // Line feeds in the longest line, counted only when it is too long: a
  // file whose lines end in a line feed alone is one line to this format.
  std::size_t longestLineFeeds = 0;
};

struct LanguageFile {
  explicit LanguageFile(std::string filePath) : path(std::move(filePath)) {}
  std::string path;
  std::int16_t CountedLines = 0;
  TextShape countedShape;  // what the first pass found
  // The file's bytes as the first pass read them, walked again by the
  // second: the file is read from the disk once. Empty after the load.
  std::string bytes;
};

// Measures file contents by the format above: the count pass.
TextShape MeasureLanguageText(std::string_view bytes);
// Splits file contents into the table as the load pass does: each line cut
// to 255 characters, at most 2000 lines kept (the load refuses a longer
// file before it splits it).
void SplitLanguageText(std::string_view bytes, LineTable& lines);
// The bytes that saving the table writes.
std::string FormatLanguageText(const LineTable& lines);

// The message that refuses a text of this shape, or "" when it can be
// edited without loss (at most 2000 lines of at most 255 characters).
std::string RefusalFor(const std::string& path, const TextShape& shape);

// First pass: reads the file and counts its lines. Throws FileError when
// the file can't be read.
void CountLines(LanguageFile& file);
// Second pass: loads every line of the bytes the first pass read into the
// table. Refuses (FileRefused), by
// what the first pass counted and before any line is loaded, a file that
// can't be edited without loss.
void LoadLines(LanguageFile& file, LineTable& lines);
// Writes the lines to LANGUAGE.BAK in the current directory, and gives the
// bytes written: the lines as loaded, in the file's format. LANGUAGE.BAK is
// the program's own file: whatever has the name (a link, a file with other
// names) is replaced by a new file, never written through (StartOwnFileWrite).
std::string WriteBackup(const LineTable& lines, FileWriter& writer = SystemWriter());
// WriteBackup in two steps: the lines are written here (an open, create or
// write failure throws now) and reach the disk and their name at the
// write's Finish, which the caller may put off until the first screen is up.
struct UnfinishedBackup {
  std::string bytes;  // the lines as loaded, in the file's format
  UnfinishedWrite write;
};
UnfinishedBackup StartBackup(const LineTable& lines, FileWriter& writer = SystemWriter());
// Writes the lines back as the language file (see WriteWholeFile for how:
// replaced, or rewritten in place once keepCopy has put them somewhere
// safe). A failure throws FileError, damaged when the file may have lost
// its old contents.
void SaveLines(const LanguageFile& file, const LineTable& lines,
               FileWriter& writer = SystemWriter(), const KeepCopy& keepCopy = {});
void ReleaseLines(LineTable& lines);

}  // namespace nimbrel
