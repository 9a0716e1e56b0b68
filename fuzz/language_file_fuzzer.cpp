// The language-file reader and writer on any bytes: loading and saving gives
// the file's normalisation (CR LF after every line, nothing from the first
// Ctrl-Z on, every byte of every line kept), or, for more than 2000 lines or
// a line of more than 255 characters, the refusal, with nothing written.
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "lifecycle/language_file.h"

namespace nimbrel::fuzz {
namespace {

struct Normalised {
  std::string bytes;
  std::size_t lines = 0;
  std::size_t longest = 0;
};

// The normalisation as the file format states it, worked out on its own
// terms: cut at the first Ctrl-Z; every CR, with an LF right after it,
// becomes CR LF; a non-empty stretch after the last line end becomes a line.
Normalised Normalise(std::string_view bytes) {
  std::string_view text = bytes.substr(0, bytes.find('\x1a'));
  Normalised out;
  std::size_t start = 0;
  auto endLine = [&](std::size_t end) {
    ++out.lines;
    if (end - start > out.longest) out.longest = end - start;
    out.bytes.append(text.substr(start, end - start));
    out.bytes.append("\r\n");
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') continue;
    endLine(i);
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) endLine(text.size());
  return out;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// The same through the files: count, load, back up, save.
void CheckThroughFiles(std::string_view bytes, const Normalised& expected, bool refused) {
  const std::string path = "LANG.TXT";
  WriteRaw(path, bytes);
  unlink(std::string(kBackupFileName).c_str());
  LanguageFile file{path};
  CountLines(file);
  // A file past the limits is counted only as far as the first line or
  // character past them.
  FUZZ_CHECK(refused ? file.countedShape.lines <= expected.lines
                     : file.countedShape.lines == expected.lines,
             "count");
  FUZZ_CHECK(RefusalFor(path, file.countedShape).empty() == !refused, "the count's refusal");
  LineTable lines;
  try {
    LoadLines(file, lines);
    FUZZ_CHECK(!refused, "a file that must be refused was loaded");
  } catch (const FileRefused&) {
    FUZZ_CHECK(refused, "a file that can be edited was refused");
    FUZZ_CHECK(lines.slots.empty(), "a refused file left lines in the table");
    FUZZ_CHECK(ReadRaw(path) == bytes, "a refused file was changed");
    FUZZ_CHECK(!Exists("LANGUAGE.BAK"), "a refused file was backed up");
    return;
  }
  FUZZ_CHECK(lines.LineCount == file.CountedLines, "both passes see the same lines");
  WriteBackup(lines);
  SaveLines(file, lines);
  FUZZ_CHECK(ReadRaw(path) == expected.bytes, "the saved file is not the normalisation");
  FUZZ_CHECK(ReadRaw("LANGUAGE.BAK") == expected.bytes, "LANGUAGE.BAK is not the normalisation");
  ReleaseLines(lines);
  FUZZ_CHECK(lines.LineCount == 0 && lines.slots.empty(), "lines left after release");
}

}  // namespace
}  // namespace nimbrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nimbrel;
  using namespace nimbrel::fuzz;
  InScratchDirectory scratch;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Normalised expected = Normalise(bytes);

  TextShape shape = MeasureLanguageText(bytes);
  FUZZ_CHECK(shape.lines == expected.lines, "%zu lines measured, %zu expected", shape.lines,
             expected.lines);
  FUZZ_CHECK(shape.longestLength == expected.longest, "longest %zu, expected %zu",
             shape.longestLength, expected.longest);
  bool refused =
      expected.lines > static_cast<std::size_t>(kMaxLines) || expected.longest > kMaxLineLength;
  std::string refusal = RefusalFor("LANG.TXT", shape);
  FUZZ_CHECK(refusal.empty() == !refused, "refusal \"%s\"", refusal.c_str());
  FUZZ_CHECK(refusal.empty() || refusal.find("LANG.TXT") != std::string::npos,
             "the refusal does not name the file");

  if (!refused) {
    LineTable lines;
    SplitLanguageText(bytes, lines);
    FUZZ_CHECK(lines.LineCount == static_cast<std::int16_t>(expected.lines), "line count");
    FUZZ_CHECK(lines.slots.size() == expected.lines, "slots");
    std::string saved = FormatLanguageText(lines);
    FUZZ_CHECK(saved == expected.bytes, "saving does not give the normalisation");
    // The normalisation is a fixed point: loading it again changes nothing.
    LineTable again;
    SplitLanguageText(saved, again);
    FUZZ_CHECK(FormatLanguageText(again) == saved, "the normalisation is not stable");
  }
  CheckThroughFiles(bytes, expected, refused);
  return 0;
}
