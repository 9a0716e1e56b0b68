// The floors under the start-up and session figures, static programs that
// do what the terminal makes any program do and nothing else:
// - alone, it writes one line where the program's prompt goes and waits:
//   the time from exec to its output is what fork, exec and the
//   pseudo-terminal cost on this machine;
// - given a file's name (as the program is), it also answers each key as
//   the program's list does, with the system calls the program makes for a
//   key (a look for more input, a wait, one read, one write of a frame of
//   about the program's size), and ends on Esc and "n": its CPU time is
//   what the kernel's share of a session costs.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr char kPrompt[] = "\x1b[25;1HEnter Command";

bool Put(const char* bytes, std::size_t length) {
  return write(STDOUT_FILENO, bytes, length) == static_cast<ssize_t>(length);
}

int Session() {
  struct termios shell {};
  if (tcgetattr(STDIN_FILENO, &shell) != 0) return 1;
  struct termios raw = shell;
  cfmakeraw(&raw);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
  // A line's frame and a page's, about the sizes the program sends.
  static char line[120], page[1450], screen[1800];
  std::memset(line, 'x', sizeof line);
  std::memset(page, 'x', sizeof page);
  std::memset(screen, 'x', sizeof screen);
  std::memcpy(screen + sizeof screen - (sizeof kPrompt - 1), kPrompt, sizeof kPrompt - 1);
  bool ok = Put(screen, sizeof screen);
  bool asked = false;
  char keys[256];
  while (ok) {
    struct pollfd in = {STDIN_FILENO, POLLIN, 0};
    poll(&in, 1, 0);
    poll(&in, 1, -1);
    const ssize_t n = read(STDIN_FILENO, keys, sizeof keys);
    if (n <= 0) break;
    if (asked && keys[0] == 'n') break;
    asked = n == 1 && keys[0] == '\x1b';
    const bool pageKey = n >= 4 && keys[2] == '6';
    ok = asked ? Put(line, 40) : pageKey ? Put(page, sizeof page) : Put(line, sizeof line);
  }
  tcsetattr(STDIN_FILENO, TCSADRAIN, &shell);
  return 0;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) return Session();
  if (!Put(kPrompt, sizeof kPrompt - 1)) return 1;
  char ch;
  while (read(STDIN_FILENO, &ch, 1) == 1) {
  }
  return 0;
}
