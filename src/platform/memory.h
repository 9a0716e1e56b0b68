// Thin wrappers over the host's memory services, for the line table's
// loading: the program allocates little, but what it allocates at start-up
// should cost one system call, not one page fault a page.
#pragma once

#include <cstddef>

namespace nimbrel {

// Maps the whole pages of a fresh allocation in one call, before they are
// written; without it each page faults in on its first write, some
// microseconds a page on a virtual machine. A kernel that refuses the
// advice leaves the pages to fault in as before.
void MapForWriting(void* start, std::size_t size);

// Keeps memory freed by one step for the next instead of handing it back
// to the system: the file's bytes are read once at start and formatted for
// the backup and for each save, each about the file's size. Idempotent.
void KeepFreedMemory();

}  // namespace nimbrel
