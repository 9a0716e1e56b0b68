// The console backend's state and the flags its control handler sets,
// shared by its files: the set-up, frames and keys (console_backend.cpp),
// the cells presentation (console_cells.cpp), and the control events, the
// mode calls and standard error (console_control.cpp).
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/terminal/frame_writer.h"
#include "platform/windows/console_backend.h"
#include "platform/windows/key_table.h"

namespace nimbrel {

// What the control handler records, on a thread of its own; it wakes the
// program's wait and does nothing else. Drawing and the rescue happen on
// the program's thread, as it unwinds.
extern std::atomic<int> gEnd;
extern HANDLE gWake;

// UTF-8 as the console's UTF-16.
std::wstring WideForConsole(std::string_view utf8);

// How often an idle wait looks at the window's size: the console tells of
// a new buffer size, not always of a new window size.
inline constexpr DWORD kSizeLookMs = 200;

struct ConsoleBackend::State {
  using Clock = std::chrono::steady_clock;

  bool started = false;
  bool running = false;  // the console is in the program's modes
  bool closed = false;
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
  DWORD inMode = 0, outMode = 0;
  CONSOLE_CURSOR_INFO cursorBefore{};
  bool vt = false;  // frames as VT sequences; else as cells
  int rows = kScreenRows, columns = kScreenColumns;
  SHORT originX = 0, originY = 0;  // the window's top-left in the buffer

  ConsoleKeyReader reader;
  Clock::time_point lastChar{};
  std::uint32_t pastes = 0;        // begun so far
  std::uint32_t lastKeyPaste = 0;  // the paste of the key given last, 0: typed

  std::unique_ptr<FrameWriter> writer;
  std::string frame;
  std::string setUp;  // goes out with the first frame
  std::uint32_t bellsRung = 0;
  bool tooSmall = false;
  int noticeRows = 0, noticeColumns = 0;
  // What the cells show, for the cell presentation.
  std::array<CHAR_INFO, kScreenColumns * kScreenRows> shown{};
  bool shownValid = false;
  int shownCursorX = -1, shownCursorY = -1;
  DWORD shownCursorSize = 0;
  int shownCursorVisible = -1;

  bool Handles();
  void Start();
  void EnterModes();
  void LeaveModes();
  void Stop();
  void RestoreOnEveryExit();
  bool TakeSize();
  void Present(const Console& console);
  void PresentCells(const Console& console);
  void PresentNotice();
  void ShowCursorShape(const Console& console);
  void Ring();
  void WriteOut(std::string_view utf8);
  void ThrowIfEnded();
  bool InputWaiting();
  bool KeyWaiting(const Console& console);
  void Wait(const Console& console, int milliseconds);
  bool Accepts(const Console& console, const DecodedKey& key, bool pasteAccepted);
  void ReadEvents(const Console& console);
  DWORD ReaderWaitMs() const;

  // The console's mode calls, through the seam (UseConsoleModeCalls).
  static BOOL GetMode(HANDLE handle, DWORD* mode);
  static BOOL SetMode(HANDLE handle, DWORD mode);
};

}  // namespace nimbrel
