// kvaltoc's operator new: blocks of LargeRooms::Smallest bytes and more
// from LargeRooms (huge pages, KvaltocVsCat), the rest from malloc as the
// standard library's own operator new takes them. Linked into kvaltoc's
// Release builds only: the sanitizer builds keep the standard operator new,
// whose checks would not see inside the rooms, and run the same tests over
// it.

#include "LargeRooms.h"

#include <cstdlib>
#include <new>

namespace {

constinit kvalto::cli::LargeRooms rooms;

void* allocate(std::size_t bytes) noexcept {
  if (void* block = rooms.take(bytes)) return block;
  return std::malloc(bytes ? bytes : 1);
}

void* allocateOrThrow(std::size_t bytes) {
  for (;;) {
    if (void* block = allocate(bytes)) return block;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void deallocate(void* block) noexcept {
  if (block && !rooms.give(block)) std::free(block);
}

}  // namespace

void* operator new(std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return allocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  try {
    return allocateOrThrow(bytes);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t bytes, const std::nothrow_t& tag) noexcept { return operator new(bytes, tag); }

void operator delete(void* block) noexcept { deallocate(block); }
void operator delete[](void* block) noexcept { deallocate(block); }
void operator delete(void* block, std::size_t) noexcept { deallocate(block); }
void operator delete[](void* block, std::size_t) noexcept { deallocate(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { deallocate(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { deallocate(block); }
