// The largest file the program takes, 2000 lines of 255 characters full of
// colour and MCI codes, driven through every command at both ends of the
// table. Under the sanitizer build this is where a read past the last line
// or past a line's 255 characters would show; the fuzzer's inputs are too
// small to reach it.
#include <gtest/gtest.h>

#include <string>

#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "support/scratch_dir.h"

namespace nimbrel {
namespace {

using test_support::ScratchDir;

std::string LargestFile() {
  std::string content;
  for (int i = 1; i <= kMaxLines; ++i) {
    std::string line = "P";
    line += std::to_string(i) + " ";
    while (line.size() < kMaxLineLength) line += "`1F~CN|04~UH x";
    line.resize(kMaxLineLength);
    content += line + "\r\n";
  }
  return content;
}

TEST(LargestFile, EveryCommandAtBothEndsKeepsEveryLine) {
  ScratchDir dir;
  const std::string content = LargestFile();
  dir.Write("LANG.TXT", content);
  MemoryBackend keys;
  auto everyCommand = [&] {
    keys.Type("v").Type(" ");                   // View, then any key
    keys.Type("?").Type(" ");                   // help
    keys.Type("~").Type(std::string(12, ' '));  // the chart's twelve stops
    keys.Type("SSI").Type("P1999 \r");          // search from here on
    keys.Extended(kScanUp).Extended(kScanDown);
  };
  everyCommand();
  for (int i = 0; i < 100; ++i) keys.Extended(kScanPgDn);
  for (int i = 0; i < 30; ++i) keys.Extended(kScanDown);
  everyCommand();
  // Edit the last line: full, so End stands on its last character and a
  // typed one only beeps; then empty it and type a new text.
  keys.Key(kKeyEnter).Extended(kScanEnd).Type("z").Extended(kScanCtrlHome);
  keys.Extended(kScanCtrlEnd).Type("last").Key(kKeyEnter);
  for (int i = 0; i < 100; ++i) keys.Extended(kScanPgUp);
  // The first line: six characters out, six typed in, full again.
  keys.Key(kKeyEnter);
  for (int i = 0; i < 6; ++i) keys.Extended(kScanDel);
  keys.Type("first ").Key(kKeyEnter);
  everyCommand();
  keys.Key(kKeyEsc).Type("y");
  Pc pc;
  pc.backend = &keys;

  EXPECT_EQ(RunProgram({"LANG.TXT"}, pc), 0);
  EXPECT_TRUE(keys.keys.empty());

  LineTable saved;
  SplitLanguageText(ScratchDir::Read(dir.Path() / "LANG.TXT"), saved);
  LineTable loaded;
  SplitLanguageText(content, loaded);
  ASSERT_EQ(saved.LineCount, kMaxLines);
  for (int i = 2; i < kMaxLines; ++i) ASSERT_EQ(saved.At(i), loaded.At(i)) << "line " << i;
  EXPECT_EQ(saved.At(1).View(), "first " + loaded.At(1).ToString().substr(6));
  EXPECT_EQ(saved.At(kMaxLines).View(), "last");
  // The one character typed into a full line beeped; the moves past the
  // last line gave their own tone.
  int fullLineTones = 0;
  for (const RecordedTone& tone : keys.tones) fullLineTones += tone.hertz == 5000;
  EXPECT_EQ(fullLineTones, 1);
  EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), content);
}

}  // namespace
}  // namespace nimbrel
