#pragma once
// Storage for a kernel singleton that is constructed explicitly, at its place in the
// start-up order, instead of by a C++ static constructor whose order nobody controls.
#include <new>
#include "platform/kassert.h"

template<typename T>
class Static_object
{
public:
  // Constant-initialised (zeroed storage in .bss), so it needs no C++ constructor.
  constexpr Static_object() = default;

  template<typename... Args>
  T *construct(Args &&...args)
  {
    kassert(!_constructed);
    _constructed = true;
    return new (_storage) T(static_cast<Args &&>(args)...);
  }

  T *get()
  {
    kassert(_constructed);
    return reinterpret_cast<T *>(_storage);
  }

  T *operator->() { return get(); }
  bool constructed() const { return _constructed; }

private:
  alignas(T) unsigned char _storage[sizeof(T)] = {};
  bool _constructed = false;
};
