#include "base/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace tovik {

void PreferHugePages(void* data, size_t size) {
  if (size < kHugePageWorthy) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end <= begin) return;
  // A hint the kernel may refuse (huge pages off): the buffer then works as before.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void PrepareForFilling(void* data, size_t size) {
  PreferHugePages(data, size);
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  // Before Linux 5.14 the call is unknown (EINVAL) and the filling faults the pages in itself.
  ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void* AllocateForFilling(size_t size) {
  if (size < kFilledInHugePages) return std::malloc(size);
  // Aligned and rounded to huge pages, so no part of it is left to small pages.
  const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
  void* data = std::aligned_alloc(kHugePage, rounded);
  if (data) PreferHugePages(data, rounded);
  return data;
}

}  // namespace tovik
