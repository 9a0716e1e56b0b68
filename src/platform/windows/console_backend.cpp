#include "platform/windows/console_backend.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/cp437.h"
#include "platform/exit_restore.h"
#include "platform/terminal/console_vt_caps.h"
#include "platform/terminal/frame_writer.h"
#include "platform/terminal/screen_text.h"
#include "platform/windows/key_table.h"

namespace nimbrel {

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

using Clock = std::chrono::steady_clock;

// What the control handler records, on a thread of its own; it wakes the
// program's wait and does nothing else. Drawing and the rescue happen on
// the program's thread, as it unwinds.
std::atomic<int> gEnd{0};
HANDLE gWake = nullptr;

BOOL WINAPI OnControlEvent(DWORD event) {
  const int number = EndNumberOfControlEvent(event);
  if (number == 0) return FALSE;
  int none = 0;
  gEnd.compare_exchange_strong(none, number);
  if (gWake != nullptr) SetEvent(gWake);
  // For these the system ends the process as soon as the handler returns
  // (or some seconds after the event): the handler holds on until the
  // program has written its rescue file and ended by itself.
  if (ControlEventEndsProcess(event)) Sleep(INFINITE);
  return TRUE;
}

void WakeEvent() {
  if (gWake == nullptr) gWake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

// How often an idle wait looks at the window's size: the console tells of
// a new buffer size, not always of a new window size.
constexpr DWORD kSizeLookMs = 200;

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

// Wine's console takes the VT mode but shows the sequences as text.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::wstring Wide(std::string_view utf8) {
  std::wstring out;
  if (utf8.empty()) return out;
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  out.resize(static_cast<std::size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

// The console's cursor size (percent of the cell) for the PC's shape
// registers: the scan lines from start to end of a cell of eight.
DWORD CursorSize(std::uint8_t start, std::uint8_t end) {
  const int first = start & 0x1F, last = end & 0x1F;
  const int lines = last >= first ? last - first + 1 : 8 - first + last + 1;
  const int percent = lines * 100 / 8;
  return static_cast<DWORD>(percent < 1 ? 1 : percent > 100 ? 100 : percent);
}

}  // namespace

struct ConsoleBackend::State {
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
  void Wait(const Console& console, int milliseconds);
  bool Accepts(const Console& console, const DecodedKey& key, bool pasteAccepted);
  void ReadEvents(const Console& console);
  DWORD ReaderWaitMs() const;
};

namespace {
// A fault that would end the process (an access violation) gives the
// console back first, then takes its ordinary course.
LONG WINAPI RestoreOnFault(EXCEPTION_POINTERS*) {
  ExitRestoreNow();
  return EXCEPTION_CONTINUE_SEARCH;
}
}  // namespace

bool ConsoleBackend::State::Handles() {
  in = GetStdHandle(STD_INPUT_HANDLE);
  out = GetStdHandle(STD_OUTPUT_HANDLE);
  return GetConsoleMode(in, &inMode) && GetConsoleMode(out, &outMode);
}

void ConsoleBackend::State::Start() {
  if (started) return;
  started = true;
  if (!Handles()) throw ConsoleUnusable("nimbrel: standard input and output must be a console");
  GetConsoleCursorInfo(out, &cursorBefore);
  TakeEndSignals();
  RestoreOnEveryExit();
  EnterModes();
  TakeSize();
  if (vt) writer = std::make_unique<FrameWriter>(ConsoleVtCaps(rows, columns));
  if (vt) {
    writer->Enter(setUp);
    setUp += kBracketedPasteOn;
  }
}

// The input gives every key as an event (Ctrl+C among them, as a key),
// window size changes too; quick edit is off, as it would take the mouse's
// clicks. The output takes VT sequences where the console can.
void ConsoleBackend::State::EnterModes() {
  constexpr DWORD kInput = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  vt = !UnderWine() &&
       SetConsoleMode(out, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                               ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
  if (!vt || !SetConsoleMode(in, kInput | ENABLE_VIRTUAL_TERMINAL_INPUT)) {
    SetConsoleMode(in, kInput);
  }
  running = true;
}

// Everything Start changed, undone; the program's screen put away.
void ConsoleBackend::State::LeaveModes() {
  if (!running) return;
  running = false;
  if (vt && writer) {
    frame.assign(kBracketedPasteOff);
    writer->Restore(frame);
    setUp.clear();
    WriteOut(frame);
  }
  SetConsoleMode(in, inMode);
  SetConsoleMode(out, outMode);
  SetConsoleCursorInfo(out, &cursorBefore);
}

void ConsoleBackend::State::Stop() {
  if (!started || closed) return;
  closed = true;
  LeaveModes();
  ExitRestoreForget(this);
}

void ConsoleBackend::State::RestoreOnEveryExit() {
  ExitRestoreWatch(this, [](void* state) { static_cast<State*>(state)->Stop(); });
  SetUnhandledExceptionFilter(RestoreOnFault);
}

// The window's size and place now; true when it changed, and then the
// screen is drawn afresh.
bool ConsoleBackend::State::TakeSize() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out, &info)) return false;
  const int newRows = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int newColumns = info.srWindow.Right - info.srWindow.Left + 1;
  const bool moved = !vt && (info.srWindow.Left != originX || info.srWindow.Top != originY);
  if (newRows == rows && newColumns == columns && !moved) return false;
  rows = newRows;
  columns = newColumns;
  originX = info.srWindow.Left;
  originY = info.srWindow.Top;
  if (writer) writer->Resize(rows, columns);
  shownValid = false;
  return true;
}

void ConsoleBackend::State::WriteOut(std::string_view utf8) {
  if (utf8.empty()) return;
  const std::wstring wide = Wide(utf8);
  const wchar_t* p = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(left < 16384 ? left : 16384);
    if (!WriteConsoleW(out, p, chunk, &written, nullptr) || written == 0) {
      // Not a console after all: the bytes as they are.
      DWORD ignored = 0;
      WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &ignored, nullptr);
      return;
    }
    p += written;
    left -= written;
  }
}

void ConsoleBackend::State::Ring() {
  if (vt) {
    std::string bell;
    writer->Bell(bell);
    WriteOut(bell);
  } else {
    WriteOut("\a");
  }
}

void ConsoleBackend::State::PresentNotice() {
  if (tooSmall && noticeRows == rows && noticeColumns == columns) return;
  tooSmall = true;
  noticeRows = rows;
  noticeColumns = columns;
  char size[64];
  std::snprintf(size, sizeof size, "This console is %dx%d.", columns, rows);
  const std::string notice[] = {"Nimbrel needs a console of 80x25", "(80 columns, 25 rows).", size,
                                "Make it larger to go on."};
  if (vt) {
    writer->Notice(notice, 4, frame);
    return;
  }
  // Cells: the window cleared, the lines cut to its width.
  const DWORD area = static_cast<DWORD>(rows) * static_cast<DWORD>(columns);
  DWORD done = 0;
  for (int r = 0; r < rows; ++r) {
    const COORD at = {originX, static_cast<SHORT>(originY + r)};
    FillConsoleOutputCharacterW(out, L' ', static_cast<DWORD>(columns), at, &done);
    FillConsoleOutputAttribute(out, kAttrNormal, static_cast<DWORD>(columns), at, &done);
  }
  (void)area;
  for (int i = 0; i < 4 && i < rows; ++i) {
    const std::wstring text = Wide(notice[i].substr(0, static_cast<std::size_t>(columns)));
    const COORD at = {originX, static_cast<SHORT>(originY + i)};
    WriteConsoleOutputCharacterW(out, text.data(), static_cast<DWORD>(text.size()), at, &done);
  }
  CONSOLE_CURSOR_INFO hidden = {cursorBefore.dwSize == 0 ? 25 : cursorBefore.dwSize, FALSE};
  SetConsoleCursorInfo(out, &hidden);
  shownCursorVisible = -1;
  shownValid = false;
}

// Each row that changed goes into the console's cells in one call.
void ConsoleBackend::State::PresentCells(const Console& console) {
  for (int r = 0; r < kScreenRows; ++r) {
    std::array<CHAR_INFO, kScreenColumns> row;
    bool same = shownValid;
    for (int c = 0; c < kScreenColumns; ++c) {
      const Cell& cell = console.cells[static_cast<std::size_t>(r * kScreenColumns + c)];
      CHAR_INFO& info = row[static_cast<std::size_t>(c)];
      info.Char.UnicodeChar = cell.ch == 0 ? L' ' : static_cast<WCHAR>(Cp437ToUnicode(cell.ch));
      // The console's attribute is the PC's, but for bit 7, which is a
      // bright background there: blinking text keeps its own background.
      info.Attributes = static_cast<WORD>(cell.attr & 0x7F);
      CHAR_INFO& was = shown[static_cast<std::size_t>(r * kScreenColumns + c)];
      if (was.Char.UnicodeChar != info.Char.UnicodeChar || was.Attributes != info.Attributes) {
        same = false;
      }
    }
    if (same) continue;
    for (int c = 0; c < kScreenColumns; ++c) {
      shown[static_cast<std::size_t>(r * kScreenColumns + c)] = row[static_cast<std::size_t>(c)];
    }
    SMALL_RECT to = {originX, static_cast<SHORT>(originY + r),
                     static_cast<SHORT>(originX + kScreenColumns - 1),
                     static_cast<SHORT>(originY + r)};
    WriteConsoleOutputW(out, row.data(), COORD{kScreenColumns, 1}, COORD{0, 0}, &to);
  }
  shownValid = true;
  const int x = originX + console.cursorColumn - 1, y = originY + console.cursorRow - 1;
  if (x != shownCursorX || y != shownCursorY) {
    SetConsoleCursorPosition(out, COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)});
    shownCursorX = x;
    shownCursorY = y;
  }
}

// The console's cursor in the shape the program set: its size, and hidden
// or shown.
void ConsoleBackend::State::ShowCursorShape(const Console& console) {
  const DWORD size = CursorSize(console.cursorStart, console.cursorEnd);
  const int visible = ConsoleCursorVisible(console) ? 1 : 0;
  if (size == shownCursorSize && visible == shownCursorVisible) return;
  shownCursorSize = size;
  shownCursorVisible = visible;
  CONSOLE_CURSOR_INFO info = {size, visible ? TRUE : FALSE};
  SetConsoleCursorInfo(out, &info);
}

void ConsoleBackend::State::Present(const Console& console) {
  ThrowIfEnded();
  Start();
  TakeSize();
  frame.clear();
  frame.swap(setUp);
  if (rows < kScreenRows || columns < kScreenColumns) {
    PresentNotice();
    WriteOut(frame);
  } else {
    if (tooSmall) shownCursorVisible = -1;
    tooSmall = false;
    if (vt) {
      writer->Frame(console, frame);
      WriteOut(frame);
    } else {
      PresentCells(console);
    }
    ShowCursorShape(console);
  }
  for (; bellsRung != console.bellCount; ++bellsRung) Ring();
}

void ConsoleBackend::State::ThrowIfEnded() {
  const int number = gEnd.load();
  if (number != 0) throw EndSignal{number};
}

bool ConsoleBackend::State::InputWaiting() {
  DWORD count = 0;
  return GetNumberOfConsoleInputEvents(in, &count) && count > 0;
}

void ConsoleBackend::State::Wait(const Console& console, int milliseconds) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    ThrowIfEnded();
    if (TakeSize()) Present(console);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    WaitForSingleObject(gWake, static_cast<DWORD>(left < kSizeLookMs ? left : kSizeLookMs));
  }
}

// While the notice hides the screen nothing may act unseen: each key, and
// each paste as a whole, is dropped with one bell.
bool ConsoleBackend::State::Accepts(const Console& console, const DecodedKey& key,
                                    bool pasteAccepted) {
  TakeSize();
  if (rows < kScreenRows || columns < kScreenColumns) {
    Present(console);
    if (key.source != DecodedKey::kPasted) Ring();
    return false;
  }
  return key.source == DecodedKey::kTyped || (key.source == DecodedKey::kPasted && pasteAccepted);
}

DWORD ConsoleBackend::State::ReaderWaitMs() const {
  const int limit = reader.QuietLimitMs();
  if (limit < 0) return kSizeLookMs;
  const auto quiet =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastChar).count();
  if (quiet >= limit) return 0;
  const auto wait = static_cast<DWORD>(limit - quiet);
  return wait < kSizeLookMs ? wait : kSizeLookMs;
}

void ConsoleBackend::State::ReadEvents(const Console& console) {
  INPUT_RECORD records[64];
  DWORD count = 0;
  // The console went away: end as a hang-up does.
  if (!ReadConsoleInputW(in, records, 64, &count)) throw EndSignal{kEndHangUp};
  for (DWORD i = 0; i < count; ++i) {
    const INPUT_RECORD& record = records[i];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      if (TakeSize()) Present(console);
      continue;
    }
    if (record.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    ConsoleKeyEvent event;
    event.down = k.bKeyDown != FALSE;
    event.repeat = k.wRepeatCount;
    event.virtualKey = k.wVirtualKeyCode;
    event.scan = k.wVirtualScanCode;
    event.ch = static_cast<char16_t>(k.uChar.UnicodeChar);
    event.state = k.dwControlKeyState;
    if (event.virtualKey == 0) lastChar = Clock::now();
    reader.Take(event);
  }
}

void TakeEndSignals() {
  static bool taken = false;
  if (taken) return;
  taken = true;
  WakeEvent();
  SetConsoleCtrlHandler(OnControlEvent, TRUE);
}

int PendingEnd() { return gEnd.load(); }

void WriteErrorLine(const std::string& utf8) {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  const std::string line = utf8 + "\n";
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(error, &mode)) {
    const std::wstring wide = Wide(line);
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
}

ConsoleBackend::ConsoleBackend() : state_(std::make_unique<State>()) {}

ConsoleBackend::~ConsoleBackend() { state_->Stop(); }

std::uint16_t ConsoleBackend::ReadKeyWord(const Console& console, bool pasteAccepted) {
  State& s = *state_;
  s.Start();
  for (;;) {
    s.ThrowIfEnded();
    if (s.reader.HasKey()) {
      const DecodedKey key = s.reader.TakeKey();
      if (key.source == DecodedKey::kPasteStart) ++s.pastes;
      if (s.Accepts(console, key, pasteAccepted)) {
        s.lastKeyPaste = key.source == DecodedKey::kPasted ? s.pastes : 0;
        return key.word;
      }
      continue;
    }
    // A burst of keys is worked off before the screen goes out.
    if (!s.InputWaiting()) s.Present(console);
    const DWORD waitMs = s.ReaderWaitMs();
    HANDLE handles[2] = {s.in, gWake};
    const DWORD ready = WaitForMultipleObjects(2, handles, FALSE, waitMs);
    if (ready == WAIT_OBJECT_0) {
      s.ReadEvents(console);
    } else if (ready == WAIT_TIMEOUT) {
      if (s.reader.QuietLimitMs() >= 0 && s.ReaderWaitMs() == 0) s.reader.Timeout();
    } else if (ready != WAIT_OBJECT_0 + 1) {
      throw EndSignal{kEndHangUp};
    }
  }
}

std::uint32_t ConsoleBackend::PasteOfLastKey() const { return state_->lastKeyPaste; }

// The console's own tone, at the pitch asked; the time is kept whether or
// not the call waits for the tone to end (Wine's rings the bell and
// returns at once).
void ConsoleBackend::Tone(const Console& console, int hertz, int milliseconds) {
  State& s = *state_;
  s.Present(console);
  const Clock::time_point start = Clock::now();
  const int pitch = hertz < 37 ? 37 : hertz > 32767 ? 32767 : hertz;
  Beep(static_cast<DWORD>(pitch), static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds));
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (spent < milliseconds) s.Wait(console, milliseconds - static_cast<int>(spent));
  s.ThrowIfEnded();
}

void ConsoleBackend::Pause(const Console& console, int milliseconds) {
  State& s = *state_;
  s.Present(console);
  s.Wait(console, milliseconds);
}

void ConsoleBackend::Present(const Console& console) { state_->Present(console); }

bool ConsoleBackend::CanRun(std::string& reason) {
  if (!state_->Handles()) {
    reason = "nimbrel: standard input and output must be a console";
    return false;
  }
  return true;
}

void ConsoleBackend::Close(const Console& console) {
  State& s = *state_;
  if (s.closed) return;
  const bool started = s.started;
  const bool unusable = s.started && !s.running;
  const bool vt = s.vt;
  // As cells, what the program wrote since the last frame goes in first.
  if (started && !unusable && !vt) s.PresentCells(console);
  s.Stop();
  s.closed = true;
  // A console it could not take is left as it was.
  if (unusable) return;
  // What the program wrote last stays in the console, as on the PC: in VT
  // mode its own screen is put away, so the text is written again; as
  // cells it is still there, and the cursor goes to the row below it.
  const std::string text = ConsoleLeftoverText(console);
  std::fflush(stdout);
  if (!started || vt) {
    if (!started) s.Handles();
    s.WriteOut(text);
    return;
  }
  int lines = 0;
  for (char ch : text) lines += ch == '\n';
  if (lines < s.rows) {
    SetConsoleCursorPosition(s.out, COORD{s.originX, static_cast<SHORT>(s.originY + lines)});
  } else {
    SetConsoleCursorPosition(s.out, COORD{s.originX, static_cast<SHORT>(s.originY + s.rows - 1)});
    s.WriteOut("\n");
  }
}

}  // namespace nimbrel
