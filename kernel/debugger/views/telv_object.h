#pragma once
// The debugger object: how user programs print on the kernel console, enter the
// debugger, name objects and record images for its views, and write trace records.
// One static object, initial kernel object 5.
#include "objects/base/kobject.h"

class Telv_object : public Kobject
{
  KOBJECT_TYPE
  KOBJECT_STATIC_DELETE("WARNING: tried to delete kernel Telv object.")

public:
  Telv_object();
  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;
};
