#include "lifecycle/program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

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
  } cases[] = {{'y', true},        {'Y', true},      {'n', false},
               {kKeyEnter, false}, {kKeyEsc, false}, {ExtendedKey(kScanDown), false}};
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

// A writer whose flushes of one file fail, as a disk that fails late does.
struct FailingSync : FileWriter {
  std::string path;
  explicit FailingSync(std::string failing) : path(std::move(failing)) {}
  int Sync(const std::string& name, int fd) override {
    if (name != path) return FileWriter::Sync(name, fd);
    errno = EIO;
    return -1;
  }
};

// LANGUAGE.BAK is created and written before anything is shown, so a
// failure there stops the program with the list never drawn; its flush to
// disk and rename come once the first screen is out, before the first key
// is read, and a failure there ends the program with its number. Either
// way the old LANGUAGE.BAK stays, and nothing else is left behind.
TEST_F(ProgramTest, TheBackupReachesTheDiskAfterTheFirstScreenAndBeforeTheFirstKey) {
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  FailingWriter failingWrite("LANGUAGE.BAK", 4, ENOSPC);
  FailingSync failingFlush("LANGUAGE.BAK");
  struct Case {
    const char* name;
    FileWriter& writer;
    int code;  // 0: runs to the end
    int presentsBeforeTheEnd;
  } cases[] = {
      {"written and flushed", SystemWriter(), 0, 1},
      {"the write fails", failingWrite, kErrorDiskWrite, 0},
      {"the flush fails", failingFlush, kErrorDiskWrite, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("LANGUAGE.BAK", "old\r\n");
    keys = MemoryBackend{};
    keys.Key(kKeyEsc).Type("n");
    std::string shown, backupWhenShown;
    keys.onPresent = [&] {
      if (!shown.empty()) return;
      shown = Row(pc, 2);
      backupWhenShown = ScratchDir::Read(dir.Path() / "LANGUAGE.BAK");
      EXPECT_EQ(keys.keyReads, 0);
    };
    pc = Pc{};
    pc.backend = &keys;
    int code = 0;
    try {
      EXPECT_EQ(RunProgram({path}, pc, {}, c.writer), 0);
    } catch (const FileError& e) {
      code = e.code;
      EXPECT_NE(std::string(e.what()).find("LANGUAGE.BAK"), std::string::npos) << e.what();
      EXPECT_EQ(keys.keyReads, 0);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(keys.presents > 0 ? 1 : 0, c.presentsBeforeTheEnd);
    if (c.presentsBeforeTheEnd > 0) {
      EXPECT_NE(shown.find("one"), std::string::npos) << shown;
      EXPECT_EQ(backupWhenShown, "old\r\n");
    }
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"),
              code == 0 ? "one\r\ntwo\r\n" : "old\r\n");
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
    EXPECT_EQ(entries, 2);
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

// Enter, End, "!" and Enter: line 1 gains a "!".
void ScriptEdit(MemoryBackend& keys) {
  keys.Key(kKeyEnter).Extended(kScanEnd).Type("!").Key(kKeyEnter);
}

// A save that fails part-way through an in-place rewrite (the file has a
// second name): the report names the rescue file, which holds the
// session's lines, and LANGUAGE.BAK, which holds them as loaded. One that
// fails with nothing changed and the file whole rescues nothing.
TEST_F(ProgramTest, AFailedSaveRescuesTheLinesAndTheReportSaysWhere) {
  struct Case {
    const char* name;
    bool edit;
    std::uint64_t failAt;
    bool rescued;
  } cases[] = {
      {"edited, damaged part-way", true, 3, true},
      {"unchanged, damaged part-way", false, 3, true},
      {"unchanged, failed at the first byte", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.Path() / "LANG.TXT.save");
    std::filesystem::remove(dir.Path() / "OTHER.TXT");
    std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
    std::filesystem::create_hard_link(path, dir.Path() / "OTHER.TXT");
    keys.keys.clear();
    if (c.edit) ScriptEdit(keys);
    keys.Key(kKeyEsc).Type("y");
    pc = Pc{};
    pc.backend = &keys;
    FailingWriter writer(path, c.failAt, ENOSPC);
    try {
      RunProgram({path}, pc, {}, writer);
      ADD_FAILURE() << "saved";
    } catch (const FileError& e) {
      const std::string report = e.what();
      EXPECT_EQ(e.code, kErrorDiskWrite);
      EXPECT_EQ(report.find("the lines are saved in " + path + ".save") != std::string::npos,
                c.rescued)
          << report;
      EXPECT_EQ(report.find("LANGUAGE.BAK holds the lines as loaded") != std::string::npos,
                c.rescued)
          << report;
    }
    const std::string session = c.edit ? "one!\r\ntwo\r\n" : "one\r\ntwo\r\n";
    if (c.rescued) {
      EXPECT_EQ(ScratchDir::Read(path + ".save"), session);
    }
    EXPECT_EQ(std::filesystem::exists(path + ".save"), c.rescued);
    EXPECT_EQ(ScratchDir::Read(dir.Path() / "LANGUAGE.BAK"), "one\r\ntwo\r\n");
  }
}

// A backend that ends the program, as an end signal does, once its keys
// are used up.
struct SignalAtTheEnd : MemoryBackend {
  std::uint16_t ReadKeyWord(const Console& console, bool pasteAccepted) override {
    if (keys.empty()) throw EndSignal{1};
    return MemoryBackend::ReadKeyWord(console, pasteAccepted);
  }
};

TEST_F(ProgramTest, AnEndSignalRescuesChangedLinesOnly) {
  std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  for (bool edit : {false, true}) {
    SCOPED_TRACE(edit ? "edited" : "unchanged");
    SignalAtTheEnd signalling;
    if (edit) ScriptEdit(signalling);
    pc = Pc{};
    pc.backend = &signalling;
    EXPECT_THROW(RunProgram({path}, pc), EndSignal);
    EXPECT_EQ(std::filesystem::exists(path + ".save"), edit);
    EXPECT_EQ(ScratchDir::Read(path), "one\r\ntwo\r\n");
  }
  EXPECT_EQ(ScratchDir::Read(path + ".save"), "one!\r\ntwo\r\n");
}

}  // namespace
}  // namespace nimbrel
