// Runs a program in this console with the input mode set as cmd.exe sets
// it (line input, echo, insert mode and QuickEdit on), then says what the
// mode was after the program ended, as "input mode 0xBEFORE -> 0xAFTER".
// Ends with the program's status.
//
//   console_mode_around.exe PROGRAM [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 125;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const DWORD set = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                    ENABLE_INSERT_MODE | ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
  DWORD before = 0, after = 0;
  if (!SetConsoleMode(in, set) || !GetConsoleMode(in, &before)) return 125;
  std::wstring command;
  for (int i = 1; i < argc; ++i)
    command += (i > 1 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 126;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  GetConsoleMode(in, &after);
  std::printf("input mode 0x%lX -> 0x%lX\n", static_cast<unsigned long>(before),
              static_cast<unsigned long>(after));
  std::fflush(stdout);
  return static_cast<int>(status);
}
