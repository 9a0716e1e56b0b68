/*
 * Keeps the first signal number in a flag that a handler can write, and later turns it into an
 * EndSignal exception from ordinary code.
 */
#include "platform/end_signal.h"

#include <csignal>
#include <exception>

#include "platform/backend.h"

namespace nimbrel {
namespace {

volatile std::sig_atomic_t gNoted = 0;

}  // namespace

void NoteEndSignal(int number) {
  if (gNoted == 0) gNoted = number;
}

int NotedEndSignal() { return gNoted; }

void GiveWayToEndSignal() {
  const int number = gNoted;
  if (number == 0 || std::uncaught_exceptions() > 0 || std::current_exception() != nullptr) {
    return;
  }
  throw EndSignal{number};
}

}  // namespace nimbrel
