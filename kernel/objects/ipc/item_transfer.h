#pragma once
// The walk over a message's typed items: each map item is paired with a receive
// buffer of its kind in the receiver's buffer registers, rewritten in the
// receiver's message registers as the receiver will see it, and handed to the
// mapping. What the walk needs of tasks and capabilities comes through Ops, so that
// the rules run on the host too:
//   bool same_task();                          sender and receiver share a task
//   bool local_id(Mword index, Mword fp_rights, Mword *word);
//       the sender's capability at index is local to the receiver's task: *word
//       gets its local name | the rights both the flexpage and the slot permit
//   Map_result map(Mword ctl, Mword task_sel, qb_fpage_t fp, qb_fpage_t window,
//                  Mword send_base, bool *bad_target);
//       maps into the receiver's task, or (ctl bit 0) into the task task_sel
//       names; *bad_target when that selector names no task with W.
#include "objects/mem/map_util.h"
#include "qb/fpage.h"
#include "qb/ipc_error.h"
#include "qb/msg_tag.h"
#include "qb/types.h"
#include "qb/utcb.h"

namespace Item_transfer {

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
        // The control word itself is the window: one slot at its index; bit 0
        // adds a task-selector word.
        words = (c & Buf_more) ? 2 : 1;
        if (i + words > Error_word)
          return;
        ctl = c;
        window = qb_fpage_from_raw((c & QB_FPAGE_ADDR_MASK) | QB_FPAGE_OBJ);
        task_sel = (c & Buf_more) ? u->br[i + 1] : 0;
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


inline bool overflow(qb_utcb_t *su, qb_utcb_t *ru)
{
  su->error = QB_IPC_SEMSGOVERFLOW;
  ru->error = QB_IPC_REMSGOVERFLOW;
  return false;
}

// False when an item failed: the codes are in both error words, the items before
// it stay mapped.
template<typename Ops>
bool transfer(qb_msg_tag_t tag, qb_utcb_t *su, qb_utcb_t *ru, Mword rights, Ops &ops)
{
  Rcv_cursor cur[3];
  cur[0].read(ru, qb_buf_desc_mem(ru->buf_desc));
  cur[1].read(ru, qb_buf_desc_io(ru->buf_desc));
  cur[2].read(ru, qb_buf_desc_obj(ru->buf_desc));

  unsigned n = qb_msg_tag_words(tag);
  unsigned items = qb_msg_tag_items(tag);
  for (unsigned i = 0; i < items; ++i)
    {
      unsigned w = n + 2 * i;
      if (w + 1 >= QB_MSG_DATA_WORDS)
        return overflow(su, ru);
      Mword ctl = su->mr[w];
      qb_fpage_t fp = qb_fpage_from_raw(su->mr[w + 1]);
      if (!ctl)
        {
          ru->mr[w] = 0;
          continue;
        }
      if (!(ctl & Item_map))
        return overflow(su, ru);
      unsigned kind = qb_fpage_type(fp) >> 4;
      if (kind == 0)
        return overflow(su, ru);
      Rcv_cursor &c = cur[kind - 1];
      if (!c.usable())
        return overflow(su, ru);

      ru->mr[w] = (ctl & ~Mword(0xff6)) | (fp.raw & 0xff0);
      // A capability passes S on only when the sender invoked with S.
      if (kind == 3 && !(rights & QB_CAP_RIGHT_S))
        fp.raw &= ~Mword(QB_CAP_RIGHT_S);

      bool done = false;
      if (kind == 3 && (c.ctl & Buf_local_ids))
        {
          Mword id;
          if (ops.same_task())
            {
              ru->mr[w] |= Rcv_own_selector;
              ru->mr[w + 1] = fp.raw;
              done = true;
            }
          else if (ops.local_id(qb_fpage_index(fp), qb_fpage_rights(fp), &id))
            {
              ru->mr[w] |= Rcv_local_id;
              ru->mr[w + 1] = id;
              done = true;
            }
        }
      if (!done)
        {
          bool bad = false;
          Map_result r = ops.map(c.ctl, c.task_sel, fp, c.window, ctl, &bad);
          if (bad)
            return overflow(su, ru);
          if (r.nothing_mapped())
            ru->mr[w] |= Rcv_nothing_mapped;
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

}
