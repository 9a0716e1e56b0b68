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
#include "platform/windows/console_state.h"
#include "platform/windows/key_table.h"

namespace nimbrel {
namespace {

constexpr std::string_view kBracketedPasteOn = "\x1b[?2004h";
constexpr std::string_view kBracketedPasteOff = "\x1b[?2004l";

// Wine's console takes the VT mode but shows the sequences as text.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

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
  return GetMode(in, &inMode) && GetMode(out, &outMode);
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
       SetMode(out, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                        ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
  if (!vt || !SetMode(in, kInput | ENABLE_VIRTUAL_TERMINAL_INPUT)) SetMode(in, kInput);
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
  // The input mode as found: without the extended flag, QuickEdit and
  // insert mode would stay off as taking the console left them.
  SetMode(in, static_cast<DWORD>(RestoredInputMode(inMode)));
  SetMode(out, outMode);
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
  const std::wstring wide = WideForConsole(utf8);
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

bool ConsoleBackend::State::InputWaiting() {
  DWORD count = 0;
  return GetNumberOfConsoleInputEvents(in, &count) && count > 0;
}

// Whether a typed key already waits: in the reader, or among the console's
// events (one read's worth is taken in to see; the rest stays for the key
// loop).
bool ConsoleBackend::State::KeyWaiting(const Console& console) {
  if (!reader.HasTypedKey() && InputWaiting()) ReadEvents(console);
  return reader.HasTypedKey();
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

// In VT mode the terminal's bell, which Windows Terminal and an SSH client
// sound where the operator is; as cells the console's own tone, at the
// pitch asked. The time is kept whether or not the call waits for the tone
// to end (Wine's rings the bell and returns at once). A tone while a typed
// key already waits is left out: keys held at an end of the list would
// otherwise queue behind the tones' time without bound.
void ConsoleBackend::Tone(const Console& console, int hertz, int milliseconds) {
  State& s = *state_;
  s.ThrowIfEnded();
  if (s.started && s.KeyWaiting(console)) return;
  s.Present(console);
  const State::Clock::time_point start = State::Clock::now();
  if (s.vt) {
    std::string bell;
    s.writer->Tone(hertz, milliseconds, bell);
    s.WriteOut(bell);
  } else {
    const int pitch = hertz < 37 ? 37 : hertz > 32767 ? 32767 : hertz;
    Beep(static_cast<DWORD>(pitch), static_cast<DWORD>(milliseconds < 0 ? 0 : milliseconds));
  }
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(State::Clock::now() - start).count();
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
