// The terminal line's own settings, kept apart from what is sent on it:
// the program's raw mode and the terminal's size.
#pragma once

#include <termios.h>

namespace nimbrel {

// Puts the terminal on fd in the program's mode, keeping the one it had in
// saved: every byte as it is typed (no line editing, no echo, no signal
// keys, no flow control; Enter as 13, the eighth bit kept), and a line
// feed written that stays a line feed.
bool TtyEnterRaw(int fd, struct termios& saved);
void TtyRestore(int fd, const struct termios& saved);

// The terminal's size in rows and columns; false where it does not say.
bool TtySize(int fd, int& rows, int& columns);

}  // namespace nimbrel
