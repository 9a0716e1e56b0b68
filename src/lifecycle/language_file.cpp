#include "lifecycle/language_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "platform/memory.h"

namespace nimbrel {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

void NoteLine(TextShape& shape, std::string_view line) {
  ++shape.lines;
  if (line.size() <= shape.longestLength) return;
  shape.longestLength = line.size();
  shape.longestLine = shape.lines;
  if (line.size() > kMaxLineLength) {
    shape.longestLineFeeds = static_cast<std::size_t>(std::count(line.begin(), line.end(), kLF));
  }
}

// The one walk over the format, for the count pass, the load pass and every
// split. The text ends at the first Ctrl-Z, so the lines are the pieces
// between carriage returns before it; memchr finds both far faster than a
// byte loop, and the file is walked twice at every start. Every line is
// measured; given a table, each is also stored, cut to 255 characters, up
// to kMaxLines of them (more would be refused anyway), and LineCount set.
// The table's lines are pieces of bytes, which must be its loaded text.
TextShape WalkLines(std::string_view bytes, LineTable* table) {
  TextShape shape;
  const char* pos = bytes.data();
  const char* end = pos + bytes.size();
  if (const void* z = std::memchr(pos, kCtrlZ, bytes.size())) end = static_cast<const char*>(z);
  while (pos < end) {
    const void* cr = std::memchr(pos, kCR, static_cast<std::size_t>(end - pos));
    const char* stop = cr != nullptr ? static_cast<const char*>(cr) : end;
    const std::string_view line(pos, static_cast<std::size_t>(stop - pos));
    NoteLine(shape, line);
    if (table != nullptr && table->slots.size() < static_cast<std::size_t>(kMaxLines)) {
      table->slots.push_back(Line::PieceOf(line.substr(0, kMaxLineLength)));
    }
    pos = stop;
    if (pos < end) {
      ++pos;
      if (pos < end && *pos == kLF) ++pos;
    }
  }
  if (table != nullptr) table->LineCount = static_cast<std::int16_t>(table->slots.size());
  return shape;
}

// Empties the table, makes room for count lines, at most kMaxLines, and
// gives it the text they will be pieces of.
void MakeRoom(LineTable& lines, std::size_t count, std::string text) {
  lines.slots.clear();
  lines.slots.reserve(std::min<std::size_t>(count, kMaxLines));
  lines.loaded = std::move(text);
}

}  // namespace

TextShape MeasureLanguageText(std::string_view bytes) { return WalkLines(bytes, nullptr); }

void SplitLanguageText(std::string_view bytes, LineTable& lines) {
  MakeRoom(lines, MeasureLanguageText(bytes).lines, std::string(bytes));
  WalkLines(lines.loaded, &lines);
}

std::string FormatLanguageText(const LineTable& lines) {
  std::string bytes;
  std::size_t size = 0;
  for (int i = 1; i <= lines.LineCount; ++i) size += lines.At(i).Length() + 2;
  bytes.reserve(size);
  for (int i = 1; i <= lines.LineCount; ++i) {
    bytes.append(lines.At(i).View());
    bytes.push_back(kCR);
    bytes.push_back(kLF);
  }
  return bytes;
}

std::string RefusalFor(const std::string& path, const TextShape& shape) {
  if (shape.lines > static_cast<std::size_t>(kMaxLines)) {
    return "nimbrel: " + path + " has " + std::to_string(shape.lines) + " lines; at most " +
           std::to_string(kMaxLines) + " can be edited without losing any";
  }
  if (shape.longestLength > kMaxLineLength) {
    std::string refusal = "nimbrel: line " + std::to_string(shape.longestLine) + " of " + path +
                          " has " + std::to_string(shape.longestLength) + " characters; at most " +
                          std::to_string(kMaxLineLength) + " can be edited without losing any";
    if (shape.longestLineFeeds > 0) {
      refusal += ": it holds " + std::to_string(shape.longestLineFeeds) +
                 " line feeds and no carriage return, and the board's files end each line"
                 " in CR LF (was the file converted on a Unix system?)";
    }
    return refusal;
  }
  return "";
}

void CountLines(LanguageFile& file) {
  KeepFreedMemory();
  file.bytes = ReadWholeFile(file.path);
  file.countedShape = MeasureLanguageText(file.bytes);
  file.CountedLines = static_cast<std::int16_t>(
      std::min<std::size_t>(file.countedShape.lines, static_cast<std::size_t>(INT16_MAX)));
}

void LoadLines(LanguageFile& file, LineTable& lines) {
  // The count decides before any line is loaded.
  std::string counted = RefusalFor(file.path, file.countedShape);
  if (!counted.empty()) throw FileRefused(counted);
  TextShape shape;
  try {
    // Room for the lines the first pass counted, its pages mapped in one
    // call rather than faulted in one by one as the lines are stored. The
    // bytes as read become the table's text.
    MakeRoom(lines, static_cast<std::size_t>(std::max<int>(file.CountedLines, 0)),
             std::move(file.bytes));
    file.bytes.clear();
    MapForWriting(lines.slots.data(), lines.slots.capacity() * sizeof(Line));
    shape = WalkLines(lines.loaded, &lines);
  } catch (const std::bad_alloc&) {
    ReleaseLines(lines);
    throw FileError(kErrorNoMemory, "no memory left for the lines of " + file.path);
  }
  // What is loaded must fit the table, whatever the count said.
  std::string refusal = RefusalFor(file.path, shape);
  if (!refusal.empty()) {
    ReleaseLines(lines);
    throw FileRefused(refusal);
  }
}

UnfinishedBackup StartBackup(const LineTable& lines, FileWriter& writer) {
  std::string bytes = FormatLanguageText(lines);
  UnfinishedWrite write = StartOwnFileWrite(std::string(kBackupFileName), bytes,
                                            Durability::kRenameNotAwaited, writer);
  return {std::move(bytes), std::move(write)};
}

std::string WriteBackup(const LineTable& lines, FileWriter& writer) {
  UnfinishedBackup backup = StartBackup(lines, writer);
  backup.write.Finish();
  return std::move(backup.bytes);
}

void SaveLines(const LanguageFile& file, const LineTable& lines, FileWriter& writer,
               const KeepCopy& keepCopy) {
  WriteWholeFile(file.path, FormatLanguageText(lines), Durability::kDurable, writer, keepCopy);
}

void ReleaseLines(LineTable& lines) {
  lines.slots.clear();
  lines.slots.shrink_to_fit();
  lines.loaded.clear();
  lines.loaded.shrink_to_fit();
  lines.LineCount = 0;
}

}  // namespace nimbrel
