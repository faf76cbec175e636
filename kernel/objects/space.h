#pragma once
// The space part of a task: its page tables and its capability table. A context
// bound to a task points at this part; the task object is built around it.
#include "objects/mem_space.h"
#include "objects/obj_space.h"

class Context;

class Space
{
public:
  explicit Space(Memory_quota *q) : _mem(q), _obj(q, this) {}

  Mem_space &mem_space() { return _mem; }
  Obj_space &obj_space() { return _obj; }
  bool valid() const { return _mem.valid(); }

  // The space a context runs in; null for the kernel's own.
  static Space *of(Context const *c);

private:
  Mem_space _mem;
  Obj_space _obj;
};
