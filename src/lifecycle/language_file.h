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
#include <vector>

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
  // The read stopped where the text broke a limit, before its end: the
  // figures are the least the file has (the lines read, the characters of
  // the long line up to the first past the limit, its line feeds there).
  bool cutShort = false;
};

// The most bytes of text a file within the limits can have: 2000 lines of
// 255 characters, each with its CR LF. A read never holds more than one
// byte past it.
inline constexpr std::size_t kMaxTextBytes =
    static_cast<std::size_t>(kMaxLines) * (kMaxLineLength + 2);

struct LanguageFile {
  explicit LanguageFile(std::string filePath) : path(std::move(filePath)) {}
  std::string path;
  std::int16_t CountedLines = 0;
  TextShape countedShape;  // what the first pass found
  // The file's text as the first pass read them (up to its Ctrl-Z): the
  // file is read from the disk once. Empty after the load.
  std::string bytes;
  // The lines the first pass found in bytes, pieces of them, which the load
  // hands to the table; whole only for a text within the limits.
  std::vector<Line> lines;
  // The file as it was opened for the first pass: a save first checks that
  // the file is still this one.
  FileIdentity identity;
};

// Thrown at the save when the language file is no longer the file that was
// loaded: the program stops with this status and the message.
inline constexpr int kStatusChangedMeanwhile = 6;
struct FileChangedMeanwhile : std::runtime_error {
  using std::runtime_error::runtime_error;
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
// the file can't be read, FileRefused when it is no regular file (a FIFO,
// a device, a socket) or a file the kernel makes up (procfs, sysfs, ...).
// The read ends at the first Ctrl-Z, and at the first character that puts
// the file beyond the limits: it never holds more than kMaxTextBytes and
// one byte.
void CountLines(LanguageFile& file);
// Refuses (FileRefused) a LANGUAGE.BAK in the current directory that is
// the loaded file itself, by name or through a link, or by the same name
// in another case where names match without regard to case: the backup would
// rewrite the language file before the save question.
void RefuseBackupOverLanguageFile(const LanguageFile& file);
// The file as loaded, for the change check at the save: its identity, with
// its text as the table holds it (the table must outlive it).
FileIdentity LoadedIdentity(const LanguageFile& file, const LineTable& lines);
// Whether the file at the path is no longer the one that was loaded: its
// bytes (as far as its text went), size, owner, group or bits differ, or
// its links while it is the same file (see FileIdentity::MayBe). A file
// that is gone, or can't be read back now, is no other file (the save
// reports what it finds).
bool ChangedSinceLoaded(const LanguageFile& file, const LineTable& lines);
// Second step: gives the table the lines the first pass found and the
// bytes they lie in. Refuses (FileRefused), by what the first pass
// counted and before any line is loaded, a file that can't be edited
// without loss.
void LoadLines(LanguageFile& file, LineTable& lines);
// Writes the lines to LANGUAGE.BAK in the current directory, and gives the
// bytes written: the lines as loaded, in the file's format. LANGUAGE.BAK is
// the program's own file: whatever has the name (a link, a file with other
// names) is replaced by a new file, never written through (StartOwnFileWrite).
std::string WriteBackup(const LineTable& lines, FileWriter& writer = SystemWriter());
// WriteBackup in two steps: the lines are written here (an open, create or
// write failure throws now) and reach the disk and their name at the
// write's Finish, which the caller may put off until the first screen is up.
// made is told once the new file is made, before the lines go into it.
struct UnfinishedBackup {
  // The lines as loaded, in the file's format: where every line is still as
  // read with its CR LF, they are the table's loaded text itself (inTable),
  // and no copy is made; else they are formatted here (never empty then).
  std::string formatted;
  std::string_view inTable;
  UnfinishedWrite write;
  // Valid while this lives and the table holds its loaded text (until
  // ReleaseLines), whatever is edited meanwhile.
  std::string_view Bytes() const { return formatted.empty() ? inTable : formatted; }
};
// copyOf is the language file's identity as loaded: the backup is no more
// readable than it (see StartOwnFileWrite).
UnfinishedBackup StartBackup(const LineTable& lines, FileWriter& writer = SystemWriter(),
                             const FileIdentity* copyOf = nullptr, FileMade made = {});
// Writes the lines back as the language file (see WriteWholeFile for how:
// replaced, or rewritten in place once keepCopy has put them somewhere
// safe). A failure throws FileError, damaged when the file may have lost
// its old contents; a file loaded that is no longer the one loaded throws
// FileChangedUnderWrite, untouched.
void SaveLines(const LanguageFile& file, const LineTable& lines,
               FileWriter& writer = SystemWriter(), const KeepCopy& keepCopy = {});
// SaveLines for a caller that has formatted the lines already: bytes are
// FormatLanguageText(lines).
void SaveFormattedLines(const LanguageFile& file, const LineTable& lines, std::string_view bytes,
                        FileWriter& writer, const KeepCopy& keepCopy);
void ReleaseLines(LineTable& lines);

}  // namespace nimbrel
