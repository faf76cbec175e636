#pragma once
// Counted references: file objects, mount nodes and file factories carry a 32-bit
// count; a holder adds one when it takes a reference and the last one to let go
// deletes the object. The count changes atomically: threads that write to the
// standard descriptors at once all take references to the one console stream.

namespace Tavo {
namespace Vfs {

class Counted
{
public:
  void add_ref() { __atomic_add_fetch(&_count, 1, __ATOMIC_RELAXED); }
  // Answers the count left; the caller deletes the object at 0.
  unsigned drop_ref() { return __atomic_sub_fetch(&_count, 1, __ATOMIC_ACQ_REL); }
  unsigned ref_count() const { return __atomic_load_n(&_count, __ATOMIC_RELAXED); }

protected:
  Counted() = default;
  virtual ~Counted() = default;

private:
  template<typename> friend class Ref;
  unsigned _count = 0;
};

// Holds one reference to a T derived from Counted.
template<typename T>
class Ref
{
public:
  Ref() = default;
  Ref(decltype(nullptr)) {}
  // Takes a new reference.
  explicit Ref(T *p) : _p(p) { if (_p) _p->add_ref(); }
  Ref(Ref const &o) : Ref(o._p) {}
  Ref(Ref &&o) : _p(o._p) { o._p = nullptr; }
  template<typename U>
  Ref(Ref<U> const &o) : Ref(static_cast<T *>(o.get())) {}
  ~Ref() { reset(); }

  Ref &operator=(Ref o)
  {
    T *p = o._p;
    o._p = _p;
    _p = p;
    return *this;
  }

  // Adopts a reference that the count already includes (a factory's answer).
  static Ref adopt(T *p)
  {
    Ref r;
    r._p = p;
    return r;
  }

  void reset()
  {
    T *p = _p;
    _p = nullptr;
    if (p && static_cast<Counted *>(p)->drop_ref() == 0)
      delete p;
  }

  T *get() const { return _p; }
  T *operator->() const { return _p; }
  T &operator*() const { return *_p; }
  explicit operator bool() const { return _p != nullptr; }
  bool operator==(Ref const &o) const { return _p == o._p; }

private:
  T *_p = nullptr;
};

} // namespace Vfs
} // namespace Tavo
