// The end signals (SIGTERM, SIGHUP, SIGINT) as the program notes them, for
// every wait of the program to act on: the terminal's key reads and pauses,
// and the calls of the file services that a signal interrupts. (The POSIX
// terminal notes them; on Windows no file call is interrupted, and none is
// noted here.)
#pragma once

namespace nimbrel {

// Notes an end signal; the first one noted is the one that counts. Safe in
// a signal handler.
void NoteEndSignal(int number);
// The end signal noted, 0 when none.
int NotedEndSignal();

// For a system call that a signal interrupted (EINTR) and that would be
// made again: with an end signal noted, the program ends instead, as at any
// other moment (EndSignal: the lines rescued, status 128 + N), rather than
// going back to a wait that may last (a lease being broken, a FIFO, a
// network or FUSE file system). Not while the program is already on its
// way out (an exception unwinding, or one being handled): the way out's
// own writes, the rescue file's among them, must get through.
void GiveWayToEndSignal();

}  // namespace nimbrel
