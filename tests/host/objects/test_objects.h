#pragma once
// A small family of kernel-object classes for the tests, shaped like the real
// ones: a plain object, one derived from it, one with a non-object part in front
// (as the factory puts its quota first) and one with a second interface behind
// it (as the IPC gate carries its control interface).
#include <string>
#include "object_fakes.h"
#include "objects/base/kobject.h"

struct Syscall_frame {};

// Records what the deletion protocol does to it; put answers keep_alive's negation.
class Test_obj : public Kobject
{
  KOBJECT_TYPE
public:
  explicit Test_obj(std::string name = "obj") : name(std::move(name)) {}
  ~Test_obj() override { Fake_obj::events.push_back("dtor " + name); }

  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}

  void destroy(Kobject **&reap_tail) override
  {
    Fake_obj::events.push_back("destroy " + name);
    if (on_destroy)
      on_destroy->initiate_deletion(reap_tail);
    Kobject::destroy(reap_tail);
  }

  bool put() override
  {
    Fake_obj::events.push_back("put " + name);
    return !keep_alive;
  }

  static void *operator new(size_t n) { return ::operator new(n); }
  static void operator delete(void *p)
  {
    Fake_obj::events.push_back("free");
    ::operator delete(p);
  }

  std::string name;
  Kobject *on_destroy = nullptr;   // deletion this object's destroy starts
  bool keep_alive = false;
  int payload[4] = {};
};

class Test_derived : public Test_obj
{
  KOBJECT_TYPE
public:
  int more[3] = {};
};

// Some polymorphic part before the object, as a quota would be.
struct Test_prefix
{
  virtual ~Test_prefix() = default;
  Mword words[3] = {};
};

class Test_prefixed : public Test_prefix, public Kobject
{
  KOBJECT_TYPE
public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}
};

// The second interface of a two-interface object.
class Test_ctl : public Kobject_iface
{
public:
  static Kobject_type_info const type_info;
};

class Test_plain : public Kobject
{
public:
  static Kobject_type_info const type_info;
};

class Test_two_iface : public Test_plain, public Test_ctl
{
  KOBJECT_TYPE
public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}
  Kobject_map_root *map_root() override { return Kobject::map_root(); }
  Kobject_debug_entry *dbg_info() const override { return Kobject::dbg_info(); }
  void initiate_deletion(Kobject **&t) override { Kobject::initiate_deletion(t); }
  Kobject_iface *plain() { return static_cast<Test_plain *>(this); }
  Kobject_iface *ctl() { return static_cast<Test_ctl *>(this); }
};

// A statically allocated object: deleting it must only warn.
class Test_static : public Kobject
{
  KOBJECT_TYPE
  KOBJECT_STATIC_DELETE("WARNING: tried to delete kernel Vlog object.")
public:
  void invoke(Mword, Mword, Syscall_frame *, qb_utcb_t *) override {}
};

// Casts o to T the way capability checks do.
template<typename T>
T *cap_cast(Kobject_iface *o)
{
  Kobject_dyn_type d = o->dyn_type();
  Mword held = reinterpret_cast<Mword>(o);
  Mword r;
  if (!kobject_dyn_cast(d.type, &T::type_info, held - reinterpret_cast<Mword>(d.start), &r))
    return nullptr;
  return reinterpret_cast<T *>(held - r);
}
