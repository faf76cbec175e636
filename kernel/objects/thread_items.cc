// The typed items of a message: each map item is paired with a receive buffer of
// its kind in the receiver's buffer registers, rewritten as the receiver will see
// it, and handed to the mapping code, which maps (or grants) the flexpage into the
// receiver's task or into the task a buffer names.
#include "core/thread.h"
#include "objects/kobject_reap_list.h"
#include "objects/map_util.h"
#include "objects/space.h"
#include "objects/task.h"
#include "platform/init_calls.h"
#include "platform/init_order.h"
#include "platform/proc.h"
#include "qb/ipc_error.h"

namespace {

enum : Mword
{
  Item_map = 0x8,
  Item_grant = 0x2,
  Item_compound = 0x1,
  Buf_more = 0x1,          // a task-selector word follows the window
  Buf_local_ids = 0x4,     // accept local ids and own selectors
  Buf_single_cap = 0xa,    // the control word names one receive slot itself
  Rcv_nothing_mapped = 0x2,
  Rcv_own_selector = 0x6,
  Rcv_local_id = 0x4,
  Error_word = QB_UTCB_ERROR_WORD - QB_UTCB_BR_WORD,   // buffer index of the error word
};

// One receive buffer of a kind as the cursor holds it.
struct Rcv_cursor
{
  unsigned index = 0;      // buffer register of the control word
  Mword ctl = 0;           // 0: no (further) buffer
  qb_fpage_t window{ 0 };
  Mword task_sel = 0;
  unsigned words = 0;      // buffer registers it takes

  void read(qb_utcb_t const *u, unsigned i)
  {
    index = i;
    ctl = 0;
    if (i >= Error_word)
      return;
    Mword c = u->br[i];
    if (!c)
      return;
    if ((c & Buf_single_cap) == Buf_single_cap)
      {
        // The control word itself is the window: one slot at its index.
        ctl = c;
        window = qb_fpage_from_raw((c & QB_FPAGE_ADDR_MASK) | QB_FPAGE_OBJ);
        task_sel = 0;
        words = 1;
        return;
      }
    words = (c & Buf_more) ? 3 : 2;
    if (i + words > Error_word)
      return;
    ctl = c;
    window = qb_fpage_from_raw(u->br[i + 1]);
    task_sel = (c & Buf_more) ? u->br[i + 2] : 0;
  }
  bool usable() const { return ctl & Item_map; }
  void next(qb_utcb_t const *u) { read(u, index + words); }
};

// The task a buffer maps into: the receiver's own, or the one its task selector
// names in the receiver's table (with W); null when the selector is bad.
Space *target_task(Thread *receiver, Rcv_cursor const &c, bool *bad)
{
  *bad = false;
  Space *own = Space::of(receiver);
  if (!(c.ctl & Buf_more) || (c.ctl & Buf_single_cap) == Buf_single_cap)
    return own;
  Mword sel = c.task_sel;
  if ((sel & QB_CAP_INVALID_BIT) || !own)
    {
      *bad = true;
      return nullptr;
    }
  Obj_space::Cap cap = own->obj_space().lookup(sel >> QB_CAP_SHIFT);
  Task *t = (cap.rights & QB_CAP_RIGHT_W) ? Task::from_kobject(cap.obj) : nullptr;
  if (!t)
    *bad = true;
  return t;
}

bool overflow(Thread *snd, Thread *rcv)
{
  snd->utcb()->error = QB_IPC_SEMSGOVERFLOW;
  rcv->utcb()->error = QB_IPC_REMSGOVERFLOW;
  return false;
}

bool transfer_items(qb_msg_tag_t tag, Thread *snd, Thread *rcv, Mword rights, Kobject_reap_list &reap)
{
  qb_utcb_t *su = snd->utcb();
  qb_utcb_t *ru = rcv->utcb();
  Rcv_cursor cur[3];
  cur[0].read(ru, qb_buf_desc_mem(ru->buf_desc));
  cur[1].read(ru, qb_buf_desc_io(ru->buf_desc));
  cur[2].read(ru, qb_buf_desc_obj(ru->buf_desc));

  unsigned n = qb_msg_tag_words(tag);
  unsigned items = qb_msg_tag_items(tag);
  Space *snd_space = Space::of(snd);
  for (unsigned i = 0; i < items; ++i)
    {
      unsigned w = n + 2 * i;
      if (w + 1 >= QB_MSG_DATA_WORDS)
        return overflow(snd, rcv);
      Mword ctl = su->mr[w];
      qb_fpage_t fp = qb_fpage_from_raw(su->mr[w + 1]);
      if (!ctl)
        {
          ru->mr[w] = 0;
          continue;
        }
      if (!(ctl & Item_map))
        return overflow(snd, rcv);
      unsigned kind = qb_fpage_type(fp) >> 4;
      if (kind == 0)
        return overflow(snd, rcv);
      Rcv_cursor &c = cur[kind - 1];
      if (!c.usable())
        return overflow(snd, rcv);

      ru->mr[w] = (ctl & ~Mword(0xff6)) | (fp.raw & 0xff0);
      if (kind == 3 && !(rights & QB_CAP_RIGHT_S))
        fp.raw &= ~Mword(QB_CAP_RIGHT_S);

      bool done = false;
      if (kind == 3 && (c.ctl & Buf_local_ids) && snd_space)
        {
          if (snd_space == Space::of(rcv))
            {
              ru->mr[w] |= Rcv_own_selector;
              ru->mr[w + 1] = fp.raw;
              done = true;
            }
          else
            {
              Obj_space::Cap cap = snd_space->obj_space().lookup(qb_fpage_index(fp));
              if (cap.obj && cap.obj->is_local(Space::of(rcv)))
                {
                  ru->mr[w] |= Rcv_local_id;
                  ru->mr[w + 1] = cap.obj->local_id() | (qb_fpage_rights(fp) & cap.rights & 3);
                  done = true;
                }
            }
        }

      if (!done)
        {
          bool bad;
          Space *to = target_task(rcv, c, &bad);
          if (bad || !to || !snd_space)
            return overflow(snd, rcv);
          to->inc_ref();
          Map_result r;
          {
            // The target task stays alive by the reference and is not torn down
            // under the mapping by the existence lock.
            Task::Existence_guard g(Task::from_space(to));
            if (!g.valid())
              {
                to->put_ref();
                return overflow(snd, rcv);
              }
            Proc::Status s = Proc::cli_save();
            Proc::sti();
            r = fpage_map(snd_space, fp, to, c.window, ctl, reap.tail());
            Proc::cli();
            Proc::sti_restore(s);
          }
          if (r.nothing_mapped())
            ru->mr[w] |= Rcv_nothing_mapped;
          to->put_ref();
          if (r.error())
            {
              su->error = r.error();
              ru->error = r.error() + 1;
              return false;
            }
        }
      if (!(ctl & Item_compound))
        c.next(ru);
    }
  return true;
}

bool transfer_items_hook(qb_msg_tag_t tag, Thread *snd, Thread *rcv, Mword rights)
{
  Kobject_reap_list reap;
  bool ok = transfer_items(tag, snd, rcv, rights, reap);
  if (!reap.empty())
    {
      Proc::Status s = Proc::cli_save();
      Proc::sti();
      reap.del();
      Proc::cli();
      Proc::sti_restore(s);
    }
  return ok;
}

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 4) { Thread::transfer_items = transfer_items_hook; }
