// Windows' heap keeps what is freed for the next allocation by itself, and
// offers no call that maps a fresh allocation's pages ahead of their first
// write (PrefetchVirtualMemory reads file-backed pages in; a fresh
// allocation's pages are demand-zero), so both services leave the memory
// to the system here.
#include "platform/memory.h"

namespace nimbrel {

void MapForWriting(void* start, std::size_t size) {
  (void)start;
  (void)size;
}

void KeepFreedMemory() {}

}  // namespace nimbrel
