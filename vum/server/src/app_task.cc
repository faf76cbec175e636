#include "app_task.h"
#include "alloc.h"
#include "debug.h"
#include "object_pool.h"
#include "qb/err.h"
#include "qb/protocols.h"

namespace Vum {

App_task::App_task(Allocator &alloc, void const *kip)
{
  auto *rm = new (alloc.heap()) Region_map(kip);
  Object_pool::get().register_client_object(rm, &alloc);
  _rm.set(rm);
}

void App_task::release_cap(qb_cap_sel_t &sel)
{
  if (qb_cap_is_invalid(sel))
    return;
  Object_pool::unmap_cap(sel, 0xc0000002);
  Cap_alloc &caps = Object_pool::get().cap_alloc();
  if (caps.owns(sel))
    caps.free(sel & QB_CAP_MASK);
  sel = QB_INVALID_CAP;
}

App_task::~App_task()
{
  if (Region_map *rm = _rm.get())
    {
      _rm.reset();
      delete rm;
    }
  release_cap(thread_cap);
  release_cap(task_cap);
}

qb_msg_tag_t App_task::dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u)
{
  int const proto = qb_msg_tag_label(tag);
  unsigned const words = qb_msg_tag_words(tag), items = qb_msg_tag_items(tag);
  if (proto == QB_PROTO_META)
    return meta_reply(tag, u, TAVO_PROTO_PARENT, "N4Tavo6ParentE");
  if (proto != TAVO_PROTO_PARENT)
    return err_reply(-QB_EBADPROTO);
  if (!words || words + 2 * items > 63)
    return err_reply(-QB_EMSGTOOSHORT);
  if (u->mr[0] != Op_signal)
    return err_reply(-QB_ENOSYS);
  if (words < 3)
    return err_reply(-QB_EMSGTOOSHORT);
  if (u->mr[1] != Sig_exit)
    return err_reply(0);
  qb_umword_t const value = u->mr[2];
  if (value)
    out_printf("VUM: task %lx exited with %lu\n", static_cast<unsigned long>(uintptr_t(this)),
               static_cast<unsigned long>(value));
  // The exiting thread is gone with its task: nobody waits for a reply.
  delete this;
  return err_reply(-QB_ENOREPLY);
}

} // namespace Vum
