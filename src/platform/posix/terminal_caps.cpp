#include "platform/posix/terminal_caps.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/terminfo.h"
#include "platform/terminal/cap_expand.h"

namespace nimbrel {
namespace {

// The line's speed, or 0 where it is not a terminal's or not a slow one.
int SlowBaud(int fd) {
  struct termios modes;
  if (tcgetattr(fd, &modes) != 0) return 0;
  static constexpr std::pair<speed_t, int> kSpeeds[] = {
      {B50, 50},     {B75, 75},     {B110, 110},  {B134, 134},   {B150, 150},
      {B200, 200},   {B300, 300},   {B600, 600},  {B1200, 1200}, {B1800, 1800},
      {B2400, 2400}, {B4800, 4800}, {B9600, 9600}};
  const speed_t speed = cfgetospeed(&modes);
  for (auto [code, baud] : kSpeeds) {
    if (code == speed) return baud;
  }
  return 0;
}

// A line feed that the terminal driver turns into CR LF also moves to the
// row's start: then it is no step down.
bool LineFeedReturns(int fd) {
  struct termios modes;
  return tcgetattr(fd, &modes) == 0 && (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
}

Padding CurrentPadding() {
  Padding padding;
  padding.baud = SlowBaud(STDOUT_FILENO);
  padding.needed = padding.baud > 0 && !TerminfoFlag("xon");
  padding.noPadChar = TerminfoFlag("npc");
  const std::string pad = TerminfoString("pad");
  if (!pad.empty()) padding.padChar = pad[0];
  return padding;
}

// "$<" digits, an optional tenth, then '*' and '/' in any order, ">": the
// tenths of a millisecond, and where the padding ends (npos: not padding).
std::pair<int, std::size_t> ReadPadding(std::string_view cap, std::size_t open) {
  std::size_t i = open + 2;
  int tenths = 0;
  bool digits = false;
  while (i < cap.size() && cap[i] >= '0' && cap[i] <= '9') {
    tenths = std::min(tenths * 10 + (cap[i++] - '0'), 100000);
    digits = true;
  }
  tenths *= 10;
  if (i < cap.size() && cap[i] == '.') {
    ++i;
    if (i < cap.size() && cap[i] >= '0' && cap[i] <= '9') tenths += cap[i] - '0';
    while (i < cap.size() && cap[i] >= '0' && cap[i] <= '9') ++i;
  }
  while (i < cap.size() && (cap[i] == '*' || cap[i] == '/')) ++i;
  if (!digits || i >= cap.size() || cap[i] != '>') return {0, std::string_view::npos};
  return {tenths, i + 1};
}

// The entry's colours, where it can set both of them.
int EntryColors() {
  const int colors = TerminfoNumber("colors");
  return colors > 0 && !TerminfoString("setaf").empty() && !TerminfoString("setab").empty() ? colors
                                                                                            : 0;
}

bool DirectColorSettled(std::string_view colorTerm) {
  return TerminfoFlag("RGB") || TerminfoNumber("RGB") > 0 || colorTerm == "truecolor" ||
         colorTerm == "24bit";
}

bool LinuxConsole(std::string_view term) { return term == "linux" || term.starts_with("linux-"); }

}  // namespace

bool ColorQueryWanted(std::string_view term, std::string_view colorTerm) {
  return EntryColors() >= 8 && !DirectColorSettled(colorTerm) && !LinuxConsole(term);
}

std::string Padded(std::string_view cap, const Padding& padding) {
  std::string out;
  out.reserve(cap.size());
  std::size_t at = 0;
  while (at < cap.size()) {
    const std::size_t open = cap.find("$<", at);
    if (open == std::string_view::npos) break;
    const auto [tenths, end] = ReadPadding(cap, open);
    if (end == std::string_view::npos) {
      // Not padding after all: the text stays.
      out.append(cap.substr(at, open + 2 - at));
      at = open + 2;
      continue;
    }
    out.append(cap.substr(at, open - at));
    // '*' scales the time by the lines affected: one, for every string the
    // writer sends. '/' (padding even with xon/xoff) counts as any other:
    // a line that fast or that stops the sender needs no pad characters.
    if (padding.needed && !padding.noPadChar && padding.baud > 0) {
      // A character takes ten bits on the line.
      const long chars = (static_cast<long>(tenths) * padding.baud + 99999) / 100000;
      out.append(static_cast<std::size_t>(chars), padding.padChar);
    }
    at = end;
  }
  out.append(cap.substr(at));
  return out;
}

TerminalCaps CurrentTerminalCaps(std::string_view term, std::string_view colorTerm) {
  TerminalCaps caps;
  caps.padding = CurrentPadding();
  const Padding& padding = caps.padding;
  // The strings used as they stand go out padded; the parameterised ones
  // are padded as they are expanded.
  auto plain = [&](const char* name) { return Padded(TerminfoString(name), padding); };
  caps.cursorAddress = TerminfoString("cup");
  caps.columnAddress = TerminfoString("hpa");
  caps.rowAddress = TerminfoString("vpa");
  caps.cursorRight = TerminfoString("cuf");
  caps.setForeground = TerminfoString("setaf");
  caps.setBackground = TerminfoString("setab");
  caps.scrollRegion = TerminfoString("csr");
  caps.scrollUp = TerminfoString("indn");
  caps.scrollDown = TerminfoString("rin");
  caps.cursorRight1 = plain("cuf1");
  caps.cursorDown1 = plain("cud1");
  caps.cursorUp1 = plain("cuu1");
  caps.cursorLeft1 = plain("cub1");
  if (caps.cursorDown1 == "\n" && LineFeedReturns(STDOUT_FILENO)) caps.cursorDown1.clear();
  caps.carriageReturn = plain("cr");
  caps.clearScreen = plain("clear");
  caps.clearToEol = plain("el");
  caps.resetAttributes = plain("sgr0");
  caps.bold = plain("bold");
  caps.blink = plain("blink");
  caps.reverse = plain("rev");
  caps.scrollUp1 = plain("ind");
  caps.scrollDown1 = plain("ri");
  caps.cursorHidden = plain("civis");
  caps.cursorNormal = plain("cnorm");
  caps.audibleBell = plain("bel");
  caps.enterScreen = plain("smcup");
  caps.exitScreen = plain("rmcup");
  caps.enableCharset = plain("enacs");
  caps.insertOff = plain("rmir");
  caps.autoMarginsOn = plain("smam");
  caps.insertCharacter = plain("ich1");
  caps.insertCharacters = TerminfoString("ich");
  caps.insertOn = plain("smir");
  caps.autoMarginsOff = plain("rmam");
  caps.keypadLocal = plain("rmkx");
  caps.colors = EntryColors();
  caps.directColor = caps.colors >= 8 && DirectColorSettled(colorTerm);
  caps.tunableBell = LinuxConsole(term);
  caps.backColorErase = TerminfoFlag("bce");
  caps.autoMargins = TerminfoFlag("am");
  caps.lateWrap = TerminfoFlag("xenl");
  return caps;
}

}  // namespace nimbrel
