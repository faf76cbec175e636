// Thread attributes and the priority that a scheduling policy gives a new thread.
#include <errno.h>

#include "internal.h"

namespace {

constexpr int Default_priority = 2;
constexpr int Max_priority = 255;
constexpr size_t Page = 4096;
constexpr size_t Max_stack = 0x200000 - Page;
constexpr size_t Min_stack = 0x4000;

}  // namespace

int pt_priority_for_policy(int policy, int asked, int manager_policy) {
  switch (policy) {
  case 0:
    return Default_priority;
  case 2: {
    // Round-robin threads sit 64 above the asked priority; the kernel knows 0-255 only.
    int p = asked + 64;
    return p > Max_priority ? Max_priority : p;
  }
  case 5:
    return 1;
  case 6:
    return asked;
  default:
    if (policy < 0)
      return manager_policy <= 3 ? -1 : Default_priority;
    return -1;
  }
}


int pt_attr_init(Pt_attr *attr) {
  *attr = Pt_attr{};
  attr->__guardsize = Page;
  attr->__stacksize = Max_stack;
  attr->__cpu_set[0] = 0xff000000;
  attr->__cpu_set[1] = 1;
  return 0;
}

int pt_attr_destroy(Pt_attr *) { return 0; }

int pt_attr_setdetachstate(Pt_attr *attr, int state) {
  if (state != PT_CREATE_JOINABLE && state != PT_CREATE_DETACHED)
    return EINVAL;
  attr->__detachstate = state;
  return 0;
}

int pt_attr_getdetachstate(const Pt_attr *attr, int *state) {
  *state = attr->__detachstate;
  return 0;
}

int pt_attr_setschedparam(Pt_attr *attr, const Pt_sched_param *param) {
  if (param->sched_priority < 1 || param->sched_priority > Max_priority)
    return EINVAL;
  attr->__schedpriority = param->sched_priority;
  return 0;
}

int pt_attr_getschedparam(const Pt_attr *attr, Pt_sched_param *param) {
  param->sched_priority = attr->__schedpriority;
  return 0;
}

int pt_attr_setschedpolicy(Pt_attr *attr, int policy) {
  if (policy != 0 && policy != 1 && policy != 2 && policy != 6)
    return EINVAL;
  attr->__schedpolicy = policy;
  return 0;
}

int pt_attr_getschedpolicy(const Pt_attr *attr, int *policy) {
  *policy = attr->__schedpolicy;
  return 0;
}

int pt_attr_setinheritsched(Pt_attr *attr, int inherit) {
  if (inherit != 0 && inherit != 1)
    return EINVAL;
  attr->__inheritsched = inherit;
  return 0;
}

int pt_attr_setstacksize(Pt_attr *attr, size_t size) {
  if (size < Min_stack || size > Max_stack)
    return EINVAL;
  attr->__stacksize = size;
  return 0;
}

int pt_attr_getstacksize(const Pt_attr *attr, size_t *size) {
  *size = attr->__stacksize;
  return 0;
}

