// Room for rows that are written whole as soon as they are made: a row made
// without a value (resize, emplace_back with no arguments) is default-
// initialised, so a row type without initialisers of its own is left as the
// memory holds it, where std::allocator would clear every row first. A fresh
// analysis makes the rows of all its lines at once and then writes each
// (FreshAnalysisMBps).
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
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

}  // namespace kvalto::internal
