#include "lifecycle/language_file.h"

#include <new>

namespace nimbrel {
namespace {

constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

// Walks the text line by line, calling visit(line) with each line's whole
// text (before any cut). Stops at the end of the bytes or at a Ctrl-Z.
template <class Visit>
void ForEachLine(std::string_view bytes, Visit&& visit) {
  std::size_t pos = 0;
  const std::size_t end = bytes.size();
  while (pos < end && bytes[pos] != kCtrlZ) {
    std::size_t start = pos;
    while (pos < end && bytes[pos] != kCR && bytes[pos] != kCtrlZ) ++pos;
    visit(bytes.substr(start, pos - start));
    if (pos < end && bytes[pos] == kCR) {
      ++pos;
      if (pos < end && bytes[pos] == kLF) ++pos;
    }
  }
}

}  // namespace

TextShape MeasureLanguageText(std::string_view bytes) {
  TextShape shape;
  ForEachLine(bytes, [&](std::string_view line) {
    ++shape.lines;
    if (line.size() > shape.longestLength) {
      shape.longestLength = line.size();
      shape.longestLine = shape.lines;
    }
  });
  return shape;
}

void SplitLanguageText(std::string_view bytes, LineTable& lines) {
  lines.slots.clear();
  lines.slots.reserve(MeasureLanguageText(bytes).lines);
  ForEachLine(bytes, [&](std::string_view line) { lines.slots.emplace_back(line); });
  lines.LineCount = static_cast<std::int16_t>(lines.slots.size());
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
    return "nimbrel: " + path + " has " + std::to_string(shape.lines) +
           " lines; at most " + std::to_string(kMaxLines) +
           " can be edited without losing any";
  }
  if (shape.longestLength > kMaxLineLength) {
    return "nimbrel: line " + std::to_string(shape.longestLine) + " of " + path + " has " +
           std::to_string(shape.longestLength) + " characters; at most " +
           std::to_string(kMaxLineLength) + " can be edited without losing any";
  }
  return "";
}

void CountLines(LanguageFile& file) {
  TextShape shape = MeasureLanguageText(ReadWholeFile(file.path));
  std::string refusal = RefusalFor(file.path, shape);
  if (!refusal.empty()) throw FileRefused(refusal);
  file.CountedLines = static_cast<std::int16_t>(shape.lines);
}

void LoadLines(LanguageFile& file, LineTable& lines) {
  std::string bytes = ReadWholeFile(file.path);
  // The file may have changed since it was counted; what is loaded must
  // still fit the table.
  std::string refusal = RefusalFor(file.path, MeasureLanguageText(bytes));
  if (!refusal.empty()) throw FileRefused(refusal);
  try {
    SplitLanguageText(bytes, lines);
  } catch (const std::bad_alloc&) {
    throw FileError(kErrorNoMemory, "no memory left for the lines of " + file.path);
  }
}

void WriteBackup(const LineTable& lines) {
  ReplaceFile(std::string(kBackupFileName), FormatLanguageText(lines), Durability::kNoWait);
}

void SaveLines(const LanguageFile& file, const LineTable& lines) {
  ReplaceFile(file.path, FormatLanguageText(lines));
}

void ReleaseLines(LineTable& lines) {
  lines.slots.clear();
  lines.slots.shrink_to_fit();
  lines.LineCount = 0;
}

}  // namespace nimbrel
