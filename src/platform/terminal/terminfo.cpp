/*
 * Wraps the terminfo library's global current entry, which a load must set before any lookup, and
 * folds the library's failure values into one per type.
 */
#include "platform/terminal/terminfo.h"

// term.h wants curses.h's types; nothing of curses itself is called.
#include <curses.h>
#include <term.h>

namespace nimbrel {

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
  // A pointer of -1 marks a name that is no string capability.
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

int TerminfoNumber(const char* name) {
  const int value = tigetnum(name);
  // -2, a name that is no numeric capability, becomes -1 too.
  return value >= 0 ? value : -1;
}

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

std::string TerminfoExpand(const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  const char* s = tiparm(cap.c_str(), a, b);
  // Copied, since the library reuses its buffer.
  return s != nullptr ? s : "";
}

}  // namespace nimbrel
