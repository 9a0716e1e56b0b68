#include "platform/posix/tty_modes.h"

#include <sys/ioctl.h>

#include <cerrno>

namespace nimbrel {
namespace {

int SetModes(int fd, const struct termios& modes) {
  int result;
  do {
    result = tcsetattr(fd, TCSADRAIN, &modes);
  } while (result != 0 && errno == EINTR);
  return result;
}

}  // namespace

bool TtyEnterRaw(int fd, struct termios& saved) {
  int result;
  do {
    result = tcgetattr(fd, &saved);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return false;
  struct termios raw = saved;
  raw.c_lflag &= ~(ICANON | ISIG | IEXTEN | ECHO | ECHONL);
  raw.c_iflag &= ~(BRKINT | PARMRK | ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF);
  // No output processing: the frame writer sends exactly the bytes the
  // terminal is to get (it steps down with a line feed where cud1 is one,
  // pads by itself, writes no tab), and the driver need not look at every
  // byte of every frame for the ones it would change.
  raw.c_oflag &= ~OPOST;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return SetModes(fd, raw) == 0;
}

void TtyRestore(int fd, const struct termios& saved) { SetModes(fd, saved); }

bool TtySize(int fd, int& rows, int& columns) {
  struct winsize size {};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) return false;
  rows = size.ws_row;
  columns = size.ws_col;
  return true;
}

}  // namespace nimbrel
