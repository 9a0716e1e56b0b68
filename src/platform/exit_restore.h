// The display a backend has set up (a terminal's line modes, a console's
// modes and cursor), given back on the ways out that skip the backend's own
// close: exit() and an uncaught exception. One backend at a time.
#pragma once

namespace nimbrel {

// From now on stop(active) runs, once, at exit and at std::terminate.
void ExitRestoreWatch(void* active, void (*stop)(void*));
// active has given its display back: nothing is left to do for it.
void ExitRestoreForget(const void* active);
// Gives the watched display back now (a fault handler's first step).
void ExitRestoreNow();

}  // namespace nimbrel
