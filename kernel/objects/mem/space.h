#pragma once
// The space part of a task: its page tables and its capability table. A context
// bound to a task points at this part; the task object is built around it. The
// page tables are a base rather than a member so that a task class can answer the
// memory-space questions itself (the root pager's identity space).
#include "objects/mem/mem_space.h"
#include "objects/mem/ku_mem.h"
#include "objects/caps/obj_space.h"

class Context;

class Space : public Mem_space
{
public:
  explicit Space(Memory_quota *q) : Mem_space(q), _obj(q, this) {}
  // The kernel's own space over its page directory.
  Space(Memory_quota *q, Ptab::Desc *kernel_dir, Kernel_space_tag t)
  : Mem_space(q, kernel_dir, t), _obj(q, this) {}

  Mem_space &mem_space() { return *this; }
  Mem_space const &mem_space() const { return *this; }
  Obj_space &obj_space() { return _obj; }
  Obj_space const &obj_space() const { return _obj; }

  // The kernel-user memory region that holds [user, user + len), or null. The
  // objects placed there (UTCBs, vCPU states) are word aligned; an unaligned or
  // wrapping range names none.
  Ku_mem *find_ku_mem(Address user, size_t len) const
  {
    if ((user & 7) || (len && user + len - 1 < user))
      return nullptr;
    for (Ku_mem *k = __atomic_load_n(&_ku_mem, __ATOMIC_ACQUIRE); k; k = k->next)
      if (k->covers(user, len))
        return k;
    return nullptr;
  }
  // Records are pushed at the head and never reordered.
  void add_ku_mem(Ku_mem *k)
  {
    k->next = __atomic_load_n(&_ku_mem, __ATOMIC_RELAXED);
    while (!__atomic_compare_exchange_n(&_ku_mem, &k->next, k, true, __ATOMIC_RELEASE,
                                        __ATOMIC_RELAXED))
      ;
  }
  // The newest region first (the debugger's task view).
  Ku_mem const *ku_mem_list() const { return __atomic_load_n(&_ku_mem, __ATOMIC_ACQUIRE); }
  // Takes the whole list (the task's destruction, when nobody adds any more).
  Ku_mem *take_ku_mem_list() { return __atomic_exchange_n(&_ku_mem, nullptr, __ATOMIC_ACQ_REL); }

  // Set once the virtual GIC CPU interface is mapped into the space.
  bool vgicc_mapped() const { return _vgicc_mapped; }
  void set_vgicc_mapped() { _vgicc_mapped = true; }

  // The task's reference count: the threads bound to it hold one each.
  void inc_ref() { __atomic_add_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL); }
  bool dec_ref() { return __atomic_sub_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL) == 0; }
  Mword ref_cnt() const { return _ref_cnt; }
  // Drops a reference; the last one deletes the task built around the space.
  void put_ref()
  {
    if (dec_ref() && release)
      release(this);
  }
  // Installed by the task layer: deletes the task whose space part this is.
  static void (*release)(Space *s);

  // What the space supports: the mapping code maps and unmaps a kind only in
  // spaces that have its flag; kernel-user memory needs Caps_ku_mem. Every user
  // task has all of them, the kernel's own task none.
  enum : uint8_t { Caps_mem = 0x1, Caps_obj = 0x2, Caps_ku_mem = 0x8, Caps_all = 0xf };
  uint8_t caps() const { return _caps; }
  void set_caps(uint8_t c) { _caps = c; }

  // The space a context runs in; null for the kernel's own.
  static Space *of(Context const *c);

private:
  Obj_space _obj;
  Ku_mem *_ku_mem = nullptr;
  Mword _ref_cnt = 0;
  uint8_t _caps = 0;
  bool _vgicc_mapped = false;
};
