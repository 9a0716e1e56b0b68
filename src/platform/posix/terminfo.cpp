#include "platform/posix/terminfo.h"
#include "platform/terminal/cap_expand.h"

// term.h wants curses.h's types; nothing of curses itself is called.
#include <curses.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

namespace {

// Where the terminfo library looks for an entry, in its order: $TERMINFO,
// ~/.terminfo, then $TERMINFO_DIRS (an empty part standing for the system's
// directories), or the system's directories alone.
std::vector<std::string> SearchPath() {
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  std::vector<std::string> dirs;
  if (const char* own = std::getenv("TERMINFO"); own != nullptr && *own != '\0') {
    dirs.emplace_back(own);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    dirs.push_back(std::string(home) + "/.terminfo");
  }
  const char* list = std::getenv("TERMINFO_DIRS");
  if (list == nullptr) {
    dirs.insert(dirs.end(), system.begin(), system.end());
    return dirs;
  }
  std::string rest = list;
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    if (dir.empty()) {
      dirs.insert(dirs.end(), system.begin(), system.end());
    } else {
      dirs.push_back(dir);
    }
    if (colon == std::string::npos) break;
    rest.erase(0, colon + 1);
  }
  return dirs;
}

// 0 when the file can be opened and read to its end, else the errno.
int ReadError(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  char buffer[4096];
  int error = 0;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    break;
  }
  close(fd);
  return error;
}

}  // namespace

int TerminfoEntryError(const std::string& name, std::string& path) {
  if (name.empty() || name.find('/') != std::string::npos) return 0;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
  for (const std::string& dir : SearchPath()) {
    // Entries go under their first letter, or its hexadecimal code.
    for (const std::string& sub : {std::string(1, name[0]), std::string(hex)}) {
      path = dir + "/" + sub + "/" + name;
      // Only a file that is there counts: a directory on the path that
      // can't be searched hides nothing the library could have read.
      struct stat info;
      if (stat(path.c_str(), &info) != 0) continue;
      return ReadError(path);
    }
  }
  path.clear();
  return 0;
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

}  // namespace nimbrel
