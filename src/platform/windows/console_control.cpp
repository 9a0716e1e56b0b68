/*
 * Turns console control events into an end number for the program's thread, and holds the
 * backend's mode calls, text conversion and error output. TakeEndSignals installs OnControlEvent,
 * which stores the number in gEnd and signals gWake; ThrowIfEnded and PendingEnd read gEnd later
 * on their caller's thread. GetMode and SetMode go through a replaceable table, gModeCalls.
 */
#include "platform/windows/console_state.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <string_view>

#include "platform/windows/console_backend.h"

namespace nimbrel {

std::atomic<int> gEnd{0};
HANDLE gWake = nullptr;

int EndNumberOfControlEvent(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return kEndInterrupt;
    case CTRL_CLOSE_EVENT: return kEndHangUp;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return kEndTerminate;
    default: return 0;
  }
}

bool ControlEventEndsProcess(unsigned long event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

namespace {

BOOL WINAPI OnControlEvent(DWORD event) {
  const int number = EndNumberOfControlEvent(event);
  if (number == 0) return FALSE;
  int none = 0;
  // The first number stays: once Ctrl+C has stored kEndInterrupt, a later close event finds gEnd
  // nonzero and leaves it, but still signals the wait.
  gEnd.compare_exchange_strong(none, number);
  if (gWake != nullptr) SetEvent(gWake);
  // For these the system ends the process as soon as the handler returns
  // (or some seconds after the event): the handler holds on until the
  // program has written its rescue file and ended by itself.
  if (ControlEventEndsProcess(event)) Sleep(INFINITE);
  return TRUE;
}

void WakeEvent() {
  // Auto-reset, so a signal set before a wait begins is held until one wait takes it.
  if (gWake == nullptr) gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

int SystemGetMode(void* handle, unsigned long* mode) {
  DWORD got = 0;
  const BOOL done = GetConsoleMode(handle, &got);
  *mode = got;
  return done;
}

int SystemSetMode(void* handle, unsigned long mode) {
  return SetConsoleMode(handle, static_cast<DWORD>(mode));
}

ConsoleModeCalls gModeCalls = {SystemGetMode, SystemSetMode};

}  // namespace

ConsoleModeCalls UseConsoleModeCalls(ConsoleModeCalls calls) {
  const ConsoleModeCalls before = gModeCalls;
  gModeCalls = calls;
  return before;
}

// The system heeds the quick-edit and insert bits only with ENABLE_EXTENDED_FLAGS set beside them.
unsigned long RestoredInputMode(unsigned long found) { return found | ENABLE_EXTENDED_FLAGS; }

BOOL ConsoleBackend::State::GetMode(HANDLE handle, DWORD* mode) {
  unsigned long got = 0;
  const int done = gModeCalls.get(handle, &got);
  *mode = static_cast<DWORD>(got);
  return done;
}

BOOL ConsoleBackend::State::SetMode(HANDLE handle, DWORD mode) {
  return gModeCalls.set(handle, mode);
}

std::wstring WideForConsole(std::string_view utf8) {
  std::wstring out;
  if (utf8.empty()) return out;
  const int size = static_cast<int>(utf8.size());
  // This call only counts the UTF-16 units, with no terminator since size is explicit. A size of 0
  // would make it fail, hence the early return.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  out.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

void ConsoleBackend::State::ThrowIfEnded() {
  const int number = gEnd.load();
  if (number != 0) throw EndSignal{number};
}

void TakeEndSignals() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  // Made before the handler is installed, or an early event would be recorded without waking a
  // wait.
  WakeEvent();
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

int PendingEnd() { return gEnd.load(); }

void WriteErrorLine(const std::string& utf8) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const std::string line = utf8 + "\n";
  DWORD mode = 0, written = 0;
  // Succeeds only for a console; a redirected file or pipe gets the UTF-8 bytes unchanged.
  if (GetConsoleMode(error, &mode)) {
    const std::wstring wide = WideForConsole(line);
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

}  // namespace nimbrel
