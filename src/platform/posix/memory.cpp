/*
 * Prepares memory ahead of use: one function has a buffer's pages mapped before they are written,
 * the other makes glibc's malloc hold on to freed memory.
 */
#include "platform/memory.h"

#include <cstdint>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace nimbrel {

void MapForWriting(void* start, std::size_t size) {
#if defined(__linux__)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older headers lack the name
#endif
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds inward to whole pages: with 0x1000-byte pages, start 0x1001 and size 0x3000 give 0x2000
  // to 0x4000.
  const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + page - 1) & ~(page - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(page - 1);
  // The result is ignored, as pages not mapped here are still mapped at their first write.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  (void)start;
  (void)size;
#endif
}

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // The static's initializer runs mallopt once, however often this is called.
  static const bool done = [] {
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    return true;
  }();
  (void)done;
#endif
}

}  // namespace nimbrel
