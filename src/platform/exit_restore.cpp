/*
 * Holds one display pointer and its stop function, shared by the atexit and terminate hooks, which
 * are installed once, on the first watch.
 */
#include "platform/exit_restore.h"

#include <cstdlib>
#include <exception>

namespace nimbrel {
namespace {

void* gActive = nullptr;
void (*gStop)(void*) = nullptr;
bool gHandlersSet = false;
std::terminate_handler gPreviousTerminate = nullptr;

void RestoreOnTerminate() {
  ExitRestoreNow();
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

}  // namespace

void ExitRestoreWatch(void* active, void (*stop)(void*)) {
  gActive = active;
  gStop = stop;
  if (gHandlersSet) return;
  gHandlersSet = true;
  std::atexit(ExitRestoreNow);
  gPreviousTerminate = std::set_terminate(RestoreOnTerminate);
}

void ExitRestoreForget(const void* active) {
  if (gActive == active) gActive = nullptr;
}

// Clears the pointer before calling stop, so a second call, even one made from within stop, finds
// nothing to do.
void ExitRestoreNow() {
  void* active = gActive;
  gActive = nullptr;
  if (active != nullptr && gStop != nullptr) gStop(active);
}

}  // namespace nimbrel
