// Room for rows that are written whole as soon as they are made: a row made
// without a value (resize, emplace_back with no arguments) is left as the
// memory holds it, where std::allocator would clear every row first; a row
// type with initialisers of its own is left so too, when it is plain bytes
// (trivially copied and destroyed), since its first write sets every field.
// A fresh analysis makes the rows of all its lines at once and then writes
// each (FreshAnalysisMBps).
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kvalto::internal {

template <class T>
struct UnfilledRows : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnfilledRows<U>;
  };
  UnfilledRows() = default;
  template <class U>
  UnfilledRows(const UnfilledRows<U>&) noexcept {}

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    if constexpr (!(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>))
      ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace kvalto::internal
