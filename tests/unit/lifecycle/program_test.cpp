#include "lifecycle/program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "lifecycle/language_file.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "support/scratch_dir.h"

namespace nimbrel {
namespace {

using test_support::ScratchDir;

// A screen row without its trailing blanks.
std::string Row(const Pc& pc, int row) {
  std::string text = ConsoleRowText(pc.console, row);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

struct ProgramTest : ::testing::Test {
  ScratchDir dir;
  MemoryBackend keys;
  Pc pc;
  ProgramTest() { pc.backend = &keys; }
  int Run(const std::vector<std::string>& args) { return RunProgram(args, pc); }
};

TEST_F(ProgramTest, NoArgumentShowsUsage) {
  EXPECT_EQ(Run({}), 255);
  EXPECT_EQ(Row(pc, 1), "Nimbrel v1.2 For Vantrell 3.xx");
  EXPECT_EQ(Row(pc, 2), std::string(80, '\xc4'));
  EXPECT_EQ(Row(pc, 3), "");  // the wrap after the full rule, then its line end
  EXPECT_EQ(Row(pc, 4), "SYNTAX:");
  EXPECT_EQ(Row(pc, 5), "NIMBREL.EXE <FILE>");
  EXPECT_EQ(Row(pc, 6), "");
  EXPECT_EQ(Row(pc, 7), "<FILE> - Path and file name of the Language Text File");
  EXPECT_EQ(pc.console.cursorRow, 9);
  EXPECT_TRUE(ConsoleCursorVisible(pc.console));
  EXPECT_EQ(Run({""}), 255);
}

TEST_F(ProgramTest, ExtraArgumentsCountTheFileThenStop) {
  dir.Write("LANG.TXT", "a\r\n");
  EXPECT_EQ(Run({"LANG.TXT", "extra"}), 255);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "LANGUAGE.BAK"));
  EXPECT_EQ(Row(pc, 1), "");
  EXPECT_THROW(Run({"MISSING.TXT", "extra"}), FileError);
}

TEST_F(ProgramTest, FilesBeyondTheLimitsAreRefusedAtLoad) {
  std::string tooMany;
  for (int i = 0; i < 2001; ++i) tooMany += "x\r\n";
  dir.Write("MANY.TXT", tooMany);
  dir.Write("WIDE.TXT", std::string(256, 'w'));
  for (const char* name : {"MANY.TXT", "WIDE.TXT"}) {
    EXPECT_THROW(Run({name}), FileRefused) << name;
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "LANGUAGE.BAK")) << name;
    // With extra arguments the file is only counted: no load, no refusal.
    EXPECT_EQ(Run({name, "extra"}), 255) << name;
  }
  EXPECT_EQ(keys.keyReads, 0);
}

TEST_F(ProgramTest, MissingFileFailsBeforeAnythingIsDrawn) {
  try {
    Run({"MISSING.TXT"});
    FAIL() << "ran";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, kErrorFileNotFound);
  }
  EXPECT_FALSE(ConsoleCursorVisible(pc.console));
  EXPECT_EQ(keys.keyReads, 0);
}

TEST_F(ProgramTest, SaveQuestionAnswers) {
  struct Case {
    std::uint16_t answer;
    bool saves;
  } cases[] = {{'y', true}, {'Y', true}, {'n', false}, {kKeyEnter, false}, {kKeyEsc, false},
               {ExtendedKey(kScanDown), false}};
  for (const Case& c : cases) {
    std::string path = dir.Write("LANG.TXT", "one\rtwo");
    keys.keys.clear();
    keys.Key(kKeyEsc).Key(c.answer);
    pc = Pc{};
    pc.backend = &keys;
    ASSERT_EQ(Run({path}), 0);
    EXPECT_EQ(ScratchDir::Read(path), c.saves ? "one\r\ntwo\r\n" : "one\rtwo") << c.answer;
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), "one\r\ntwo\r\n");
    EXPECT_EQ(Row(pc, 1), "Nimbrel v1.2 For Vantrell 3.xx");
    EXPECT_EQ(Row(pc, 5), "Backup Created in current Directory before Editing (LANGUAGE.BAK)");
    EXPECT_EQ(Row(pc, 6), "Do You Want to Save the changes made? (y/N)");
    if (c.saves) {
      EXPECT_EQ(Row(pc, 7), "Don't Forget to Compile!");
      EXPECT_EQ(Row(pc, 8), "");
      EXPECT_EQ(Row(pc, 9), "Cleaning Up...");
    } else {
      EXPECT_EQ(Row(pc, 7), "Cleaning Up...");
    }
    EXPECT_TRUE(ConsoleCursorVisible(pc.console));
  }
}

TEST_F(ProgramTest, KeysReadByACommandDoNotEndTheLoop) {
  std::string path = dir.Write("LANG.TXT", "one\r\n");
  // Esc as the scan code of an extended key ends the loop too; an Esc typed
  // at the help page belongs to the help.
  keys.Type("?").Key(kKeyEsc).Extended(kKeyEsc).Type("n");
  EXPECT_EQ(Run({path}), 0);
  EXPECT_TRUE(keys.keys.empty());
}

TEST_F(ProgramTest, APasteActsOnlyInTheEditor) {
  std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  // Pasted in the list, Enter and X would edit line 1 again, ? open the help.
  keys.Key(kKeyEnter).Paste("new ").Key(kKeyEnter).Paste("\rX\r?").Key(kKeyEsc).Paste("n");
  keys.Type("y");
  EXPECT_EQ(Run({path}), 0);
  EXPECT_TRUE(keys.keys.empty());
  EXPECT_EQ(ScratchDir::Read(path), "new one\r\ntwo\r\n");
}

}  // namespace
}  // namespace nimbrel
