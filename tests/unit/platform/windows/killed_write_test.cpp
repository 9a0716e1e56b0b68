// A program killed in the middle of a save (TerminateProcess: no code of its
// own runs) leaves the file as it was and no temporary file: the system
// removes the new file, which is marked to go at its last close.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/text_file.h"
#include "windows_files.h"

namespace nimbrel {
namespace {

using testing::Contents;
using testing::ScratchDir;
using testing::Wide;

constexpr wchar_t kChildDir[] = L"NIMBREL_KILLED_WRITE_DIR";

// Waits up to a few seconds for the directory to hold count names.
bool WaitForNames(const ScratchDir& dir, std::size_t count) {
  for (int i = 0; i < 200; ++i) {
    if (dir.Names().size() == count) return true;
    Sleep(25);
  }
  return false;
}

// Run by the test below in a process of its own: starts a save of
// LANG.TXT in the directory it is given and never finishes it.
TEST(WindowsKilledWrite, ChildHoldsAWriteUnfinished) {
  wchar_t dir[MAX_PATH];
  if (GetEnvironmentVariableW(kChildDir, dir, MAX_PATH) == 0) {
    GTEST_SKIP() << "run by KilledMidSaveLeavesNoTrace in a process of its own";
  }
  UnfinishedWrite write =
      StartWholeFileWrite(Utf8FromWide(dir) + "\\LANG.TXT", std::string(100000, 'n'));
  Sleep(INFINITE);
}

TEST(WindowsKilledWrite, KilledMidSaveLeavesNoTrace) {
  ScratchDir dir;
  const std::string path = dir.Write("LANG.TXT", "old\r\n");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=WindowsKilledWrite.ChildHoldsAWriteUnfinished";
  SetEnvironmentVariableW(kChildDir, dir.Wdir().c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableW(kChildDir, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  // The new file beside the old one, then the kill.
  const bool writing = WaitForNames(dir, 2);
  TerminateProcess(child.hProcess, 137);
  WaitForSingleObject(child.hProcess, 10000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  ASSERT_TRUE(writing) << "the child's save never began";
  EXPECT_TRUE(WaitForNames(dir, 1));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"LANG.TXT"});
  EXPECT_EQ(Contents(path), "old\r\n");
}

}  // namespace
}  // namespace nimbrel
