#pragma once
// The space part of a task: its page tables and its capability table. A context
// bound to a task points at this part; the task object is built around it.
#include "objects/mem_space.h"
#include "objects/ku_mem.h"
#include "objects/obj_space.h"

class Context;

class Space
{
public:
  explicit Space(Memory_quota *q) : _mem(q), _obj(q, this) {}

  Mem_space &mem_space() { return _mem; }
  Obj_space &obj_space() { return _obj; }
  bool valid() const { return _mem.valid(); }

  // The kernel-user memory region that holds [user, user + len), or null.
  Ku_mem *find_ku_mem(Address user, size_t len) const
  {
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

  // The task's reference count: the threads bound to it hold one each.
  void inc_ref() { __atomic_add_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL); }
  bool dec_ref() { return __atomic_sub_fetch(&_ref_cnt, 1, __ATOMIC_ACQ_REL) == 0; }
  Mword ref_cnt() const { return _ref_cnt; }

  // The space a context runs in; null for the kernel's own.
  static Space *of(Context const *c);

private:
  Mem_space _mem;
  Obj_space _obj;
  Ku_mem *_ku_mem = nullptr;
  Mword _ref_cnt = 0;
};
