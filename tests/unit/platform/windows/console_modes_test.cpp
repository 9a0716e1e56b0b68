// The console's modes given back as found, through the backend's mode
// calls. Windows changes QuickEdit and insert mode only for a mode that
// carries the extended flag, and may report a mode without it; Wine's
// console stores each mode as given, so under Wine a restore without the
// flag looks right. What the backend asks for is what is checked.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/windows/console_backend.h"

namespace nimbrel {
namespace {

// cmd.exe's input mode: line input with echo, insert mode and QuickEdit on.
constexpr unsigned long kShellInput = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                      ENABLE_ECHO_INPUT | ENABLE_INSERT_MODE |
                                      ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
constexpr unsigned long kShellOutput = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;

// The modes as a console would hold them, and every mode asked for.
std::map<void*, unsigned long> gModes;
std::vector<std::pair<void*, unsigned long>> gSet;

struct FakeConsole {
  ConsoleModeCalls before;
  explicit FakeConsole(unsigned long input) {
    gModes = {{GetStdHandle(STD_INPUT_HANDLE), input},
              {GetStdHandle(STD_OUTPUT_HANDLE), kShellOutput}};
    gSet.clear();
    before = UseConsoleModeCalls({[](void* handle, unsigned long* mode) {
                                    *mode = gModes[handle];
                                    return 1;
                                  },
                                  [](void* handle, unsigned long mode) {
                                    gSet.emplace_back(handle, mode);
                                    gModes[handle] = mode;
                                    return 1;
                                  }});
  }
  ~FakeConsole() { UseConsoleModeCalls(before); }
  // The last mode asked for the handle.
  static unsigned long LastSet(DWORD which) {
    void* handle = GetStdHandle(which);
    unsigned long mode = 0;
    for (const auto& [h, m] : gSet) {
      if (h == handle) mode = m;
    }
    return mode;
  }
};

TEST(ConsoleModes, TheInputModeIsGivenBackWithItsQuickEditAndInsertBits) {
  const unsigned long modes[] = {kShellInput, kShellInput & ~ENABLE_EXTENDED_FLAGS,
                                 ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS};
  for (const unsigned long found : modes) {
    SCOPED_TRACE(found);
    FakeConsole console(found);
    {
      ConsoleBackend backend;
      Console screen;
      std::string reason;
      ASSERT_TRUE(backend.CanRun(reason)) << reason;
      backend.Present(screen);
      // Taken: QuickEdit off, so the mouse's clicks reach no selection.
      EXPECT_EQ(FakeConsole::LastSet(STD_INPUT_HANDLE) & ENABLE_QUICK_EDIT_MODE, 0u);
      backend.Close(screen);
    }
    const unsigned long given = FakeConsole::LastSet(STD_INPUT_HANDLE);
    EXPECT_EQ(given & ~ENABLE_EXTENDED_FLAGS, found & ~ENABLE_EXTENDED_FLAGS);
    EXPECT_NE(given & ENABLE_EXTENDED_FLAGS, 0u) << "the QuickEdit and insert bits not taken";
    EXPECT_EQ(FakeConsole::LastSet(STD_OUTPUT_HANDLE), kShellOutput);
  }
}

}  // namespace
}  // namespace nimbrel
