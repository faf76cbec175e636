#include "loader/env_app_model.h"
#include <string.h>
#include "ipc/clients.h"
#include "qb/err.h"
#include "sys/counting_cap_alloc.h"
#include "sys/exceptions.h"

namespace Ldr {

namespace {


qb_cap_sel_t new_slot(char const *what)
{
  qb_cap_sel_t const s = Tavo::Util::cap_alloc().alloc();
  if (qb_cap_is_invalid(s))
    Qb::throw_error(-QB_ENOMEM, what);
  return s;
}

// The stack dataspace in a window of the own region map.
class Stack_window final : public Stack_backing
{
public:
  Stack_window(qb_cap_sel_t rm, qb_cap_sel_t ds) : _rm(rm), _ds(ds) {}

  long allocate(qb_umword_t offset, qb_umword_t size) override
  { return Tavo::Dataspace::allocate(_ds, offset, size); }

  void release(void *window) override
  {
    qb_cap_sel_t client;
    if (window)
      Tavo::Rm::detach(_rm, qb_addr_t(uintptr_t(window)), 1, &client, Tavo::Task_cap, 2);
    Tavo::Util::cap_alloc().release(_ds, Tavo::Task_cap);
    delete this;
  }

private:
  qb_cap_sel_t _rm;
  qb_cap_sel_t _ds;
};

} // namespace

void Env_app_model::take_ref(qb_cap_sel_t c)
{
  Tavo::Util::cap_alloc().take(c);
}

void Env_app_model::release_ref(qb_cap_sel_t c)
{
  Tavo::Util::cap_alloc().release(c, Tavo::Task_cap);
}

Remote_stack *Env_app_model::alloc_app_stack(qb_umword_t size, qb_cap_sel_t *ds)
{
  qb_cap_sel_t const s = new_slot("allocate stack capability");
  int r = Tavo::Mem_alloc::alloc(_own->mem_alloc, long(size), s);
  if (r < 0)
    {
      Tavo::Util::cap_alloc().free(s);
      Qb::throw_error(r, "allocate stack");
    }
  qb_addr_t window = 0;
  r = Tavo::Rm::attach_named(_own->rm, &window, size, Search_addr | Readable | Writable, s | QB_CAP_RIGHTS_RWS, 0,
                             12, QB_INVALID_CAP, "[stack-window]", 0);
  auto *backing = new Stack_window(_own->rm, s);
  if (r < 0)
    {
      backing->release(nullptr);
      Qb::throw_error(r, "attaching stack vma");
    }
  *ds = s;
  return new Remote_stack(*backing, reinterpret_cast<char *>(uintptr_t(window)), size,
                          prog_info.stack_top);
}

void Env_app_model::get_task_caps(Remote_app_std_caps *out)
{
  *out = _std_caps;
  if (qb_cap_is_invalid(out->task))
    out->task = new_slot("allocate task capability");
  if (qb_cap_is_invalid(out->thread))
    out->thread = new_slot("allocate thread capability");
  if (qb_cap_is_invalid(out->factory))
    out->factory = _own->factory;
  if (qb_cap_is_invalid(out->scheduler))
    out->scheduler = _own->scheduler;
  if (qb_cap_is_invalid(out->log))
    out->log = _own->log;
  if (qb_cap_is_invalid(out->mem_alloc))
    out->mem_alloc = _own->mem_alloc;
  if (qb_cap_is_invalid(out->kip_ds))
    out->kip_ds = Tavo::Kip_ds_cap;
}

} // namespace Ldr
