// The floor under the start-up figure: a static program that writes one
// line where the program's prompt goes and waits. The time from exec to its
// output is what fork, exec and the pseudo-terminal cost on this machine.
#include <unistd.h>

int main() {
  static const char kPrompt[] = "\x1b[25;1HEnter Command";
  if (write(STDOUT_FILENO, kPrompt, sizeof kPrompt - 1) < 0) return 1;
  char ch;
  while (read(STDIN_FILENO, &ch, 1) == 1) {
  }
  return 0;
}
