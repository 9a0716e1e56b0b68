#include "platform/terminal/terminfo.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace nimbrel {
namespace {

SCREEN* gScreen = nullptr;

}  // namespace

bool TerminfoLoad(const char* name, int fd, int& error) {
  error = 0;
  return setupterm(name, fd, &error) == OK;
}

void TerminfoUnload() {
  if (cur_term == nullptr) return;
  del_curterm(cur_term);
  cur_term = nullptr;
}

std::string TerminfoString(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

int TerminfoNumber(const char* name) {
  const int value = tigetnum(name);
  return value >= 0 ? value : -1;
}

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

std::string TerminfoExpand(const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  const char* s = tiparm(cap.c_str(), a, b);
  return s != nullptr ? s : "";
}

bool CursesStart() {
  gScreen = newterm(nullptr, stdout, stdin);
  if (gScreen == nullptr) return false;
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // the key decoder reads the raw bytes itself
  intrflush(stdscr, FALSE);
  typeahead(-1);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  // Enter must arrive as 13 and bytes must keep their eighth bit, whatever
  // the terminal's settings were.
  struct termios modes;
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    def_prog_mode();
  }
  // Curses' own set-up (on the Linux console: character set, scroll
  // region, pen, insert mode, margins) waits in its buffer until something
  // flushes it; it goes out now, and curses writes nothing more until it
  // ends.
  refresh();
  return true;
}

void CursesEnd() {
  if (gScreen == nullptr) return;
  endwin();
  delscreen(gScreen);
  gScreen = nullptr;
}

void CursesResize(int rows, int cols) { resizeterm(rows, cols); }
int CursesRows() { return LINES; }
int CursesColumns() { return COLS; }

}  // namespace nimbrel
