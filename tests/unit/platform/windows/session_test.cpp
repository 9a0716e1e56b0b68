// Whole sessions on Windows' files, through the program's own start-up,
// save and rescue with the keys scripted: what the Linux end-to-end tests
// check on the real binary, here on Windows' file services.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "lifecycle/language_file.h"
#include "lifecycle/program.h"
#include "platform/keys.h"
#include "platform/memory_backend.h"
#include "platform/paths.h"
#include "windows_files.h"

namespace nimbrel {
namespace {

using testing::Attributes;
using testing::Contents;
using testing::ScratchDir;
using testing::Wide;

// The scratch directory as the current one (LANGUAGE.BAK goes there).
struct Session : ::testing::Test {
  // Declared first, so destroyed last, after ~Session has left the directory: Windows won't remove
  // a directory that is still a process's current one.
  ScratchDir dir;
  MemoryBackend keys;
  Pc pc;
  wchar_t previous[MAX_PATH] = {};
  Session() {
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.Wdir().c_str());
    pc.backend = &keys;
  }
  ~Session() override { SetCurrentDirectoryW(previous); }
  // Enter, End, "!" and Enter: line 1 gains a "!"; then Esc and the answer.
  void ScriptEditAndSave(char answer) {
    keys.Key(kKeyEnter).Extended(kScanEnd).Type("!").Key(kKeyEnter).Key(kKeyEsc);
    keys.Key(static_cast<std::uint8_t>(answer));
  }
};

const std::string kCyrillicName = "\xD0\xAF\xD0\xB7\xD1\x8B\xD0\xBA.TXT";

TEST_F(Session, AnEditAndASaveWriteTheFileExactly) {
  // Three line ends in one file: CR LF, a lone CR, and the 1A byte that ends the text. It loads as
  // "one", "two", "three"; what follows 1A is dropped.
  const std::string path = dir.Write(kCyrillicName, "one\r\ntwo\rthree\r\n\x1A after the end");
  ScriptEditAndSave('y');
  EXPECT_EQ(RunProgram({path}, pc), 0);
  EXPECT_EQ(Contents(path), "one!\r\ntwo\r\nthree\r\n");
  // The backup holds the lines as loaded, not the bytes: no "!", but the lone CR after "two" is
  // already CR LF.
  EXPECT_EQ(Contents(dir.Path("LANGUAGE.BAK")), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANGUAGE.BAK", kCyrillicName}));
}

TEST_F(Session, AReadOnlyFileIsRefusedWithFiveAndTheLinesAreRescued) {
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  SetFileAttributesW(Wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
  ScriptEditAndSave('y');
  try {
    RunProgram({path}, pc);
    ADD_FAILURE() << "saved";
  } catch (const FileError& error) {
    EXPECT_EQ(error.code, kErrorAccessDenied);
    // One message carries both the cause and the place of the rescued lines, given as a whole path
    // though the current directory is the same.
    EXPECT_EQ(std::string(error.what()), "cannot write " + path +
                                             ": the file is read-only; the lines are saved in " +
                                             AbsolutePath(path + ".save"));
  }
  EXPECT_EQ(Contents(path), "one\r\ntwo\r\n");
  EXPECT_EQ(Contents(path + ".save"), "one!\r\ntwo\r\n");
}

TEST_F(Session, LanguageBakThatIsTheLanguageFileIsRefusedBeforeAnythingIsWritten) {
  // The lone CR at the end is the witness: a rewrite through the link would turn it into CR LF.
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r");
  // The short name lands in the scratch directory because Session made that the current one.
  ASSERT_TRUE(CreateHardLinkW(L"LANGUAGE.BAK", Wide(path).c_str(), nullptr));
  ScriptEditAndSave('y');
  EXPECT_THROW(RunProgram({path}, pc), FileRefused);
  EXPECT_EQ(Contents(path), "one\r\ntwo\r");
  // No key was read, so the refusal comes at start-up, before there is an edit to lose.
  EXPECT_EQ(keys.keyReads, 0);
}

TEST_F(Session, AFileChangedByAnotherProgramIsLeftAsItIs) {
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  ScriptEditAndSave('y');
  // Another program saves its own lines while the save question waits.
  const auto theirs = [&](std::uint8_t code, const Pc&, const ListWindow&, const LineTable&) {
    // Esc brings up the save question, so this write falls after the load and before the "y" is
    // acted on.
    if (code == kKeyEsc) dir.Write("LANG.TXT", "theirs\r\n");
  };
  EXPECT_THROW(RunProgram({path}, pc, theirs), FileChangedMeanwhile);
  EXPECT_EQ(Contents(path), "theirs\r\n");
  EXPECT_EQ(Contents(path + ".save"), "one!\r\ntwo\r\n");
}

TEST_F(Session, AHardLinkedFileIsSavedInPlaceAndNoCopyIsLeft) {
  const std::string path = dir.Write("LANG.TXT", "one\r\ntwo\r\n");
  ASSERT_TRUE(CreateHardLinkW(Wide(dir.Path("OTHER.TXT")).c_str(), Wide(path).c_str(), nullptr));
  ScriptEditAndSave('y');
  EXPECT_EQ(RunProgram({path}, pc), 0);
  // The second name shows the new line only if the file itself was rewritten; a replacement would
  // leave the old lines here.
  EXPECT_EQ(Contents(dir.Path("OTHER.TXT")), "one!\r\ntwo\r\n");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LANG.TXT", "LANGUAGE.BAK", "OTHER.TXT"}));
}

}  // namespace
}  // namespace nimbrel
