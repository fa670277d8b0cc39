// Large buffers that are about to be filled: each first touch of a fresh 4 KiB page is a fault,
// and on virtual machines a fault costs about as much as filling the page, so a photo's buffers
// spend more time faulting than being written. Transparent huge pages make that one fault per
// 2 MiB.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

namespace tovik {

inline constexpr size_t kHugePage = size_t{2} << 20;
// Buffers smaller than this are left alone: they hold less than two huge pages.
inline constexpr size_t kHugePageWorthy = 2 * kHugePage;
// AllocateForFilling makes buffers from this size on of whole huge pages: rounding one up wastes
// less than a huge page of a buffer that would otherwise fault hundreds of small ones.
inline constexpr size_t kFilledInHugePages = kHugePage;

// Asks the kernel for huge pages in the whole 2 MiB pages inside [data, data + size) when the
// buffer is large enough; only the pages not yet touched get them. A hint: contents are kept and
// a refusal changes nothing.
void PreferHugePages(void* data, size_t size);

// For a buffer about to be filled from end to end: PreferHugePages, then the kernel faults in
// the whole pages of [data, data + size) in one call instead of one fault per page as the
// filling reaches them. Contents are kept; a kernel without the call leaves it to the faults.
void PrepareForFilling(void* data, size_t size);

// Uninitialised memory for a buffer to be filled, from malloc (release it with free): one of
// kFilledInHugePages or more is made of whole huge pages. Null when there is no memory.
void* AllocateForFilling(size_t size);

// AllocateForFilling's memory for a container, such as a string that a large file or stream is
// read into once.
template <typename T>
struct FillingAllocator {
  using value_type = T;
  FillingAllocator() = default;
  template <typename U>
  FillingAllocator(const FillingAllocator<U>&) {}  // NOLINT: converts as allocators must
  T* allocate(size_t n) {
    void* p = AllocateForFilling(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  friend bool operator==(const FillingAllocator&, const FillingAllocator&) { return true; }
};

// Bytes read once into AllocateForFilling's memory.
using FilledBytes = std::basic_string<char, std::char_traits<char>, FillingAllocator<char>>;

}  // namespace tovik
