// Large buffers that are about to be filled: each first touch of a fresh 4 KiB page is a fault,
// and on virtual machines a fault costs about as much as filling the page, so a photo's buffers
// spend more time faulting than being written. Transparent huge pages make that one fault per
// 2 MiB.
#pragma once

#include <cstddef>

namespace tovik {

inline constexpr size_t kHugePage = size_t{2} << 20;
// Buffers smaller than this are left alone: they hold less than two huge pages.
inline constexpr size_t kHugePageWorthy = 2 * kHugePage;

// Asks the kernel for huge pages in the whole 2 MiB pages inside [data, data + size) when the
// buffer is large enough; only the pages not yet touched get them. A hint: contents are kept and
// a refusal changes nothing.
void PreferHugePages(void* data, size_t size);

// For a buffer about to be filled from end to end: PreferHugePages, then the kernel faults in
// the whole pages of [data, data + size) in one call instead of one fault per page as the
// filling reaches them. Contents are kept; a kernel without the call leaves it to the faults.
void PrepareForFilling(void* data, size_t size);

// Uninitialised memory for a buffer to be filled, from malloc (release it with free): a large one
// is made of whole huge pages. Null when there is no memory.
void* AllocateForFilling(size_t size);

}  // namespace tovik
