#include "objects/services/vlog.h"
#include "objects/irq/icu.h"
#include "objects/boot/initial_kobjects.h"
#include "objects/base/kobject_helper.h"
#include "platform/console/kout.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"
#include "platform/vkey/vkey.h"

KOBJECT_DEFINE_TYPE(Vlog, KOBJECT_BASE(Vlog, Kobject));

static_assert(sizeof(Vlog) == 64, "object part, soft chip, three flag words");

namespace {

Static_object<Vlog> kernel_log_obj;

enum : Mword { Input_initial = Vlog::Icrnl, Output_initial = Vlog::Onlcr, Local_initial = Vlog::Echo };

using Kobject_invoke::error;
using Kobject_invoke::ok;

} // namespace

Vlog::Vlog() : _i_flags(Input_initial), _o_flags(Output_initial), _l_flags(Local_initial)
{
  Vkey::set_irq(_chip.bound_slot());
  Vkey::set_echo(Vkey::Echo_lf);
  Initial_kobjects::register_obj(this, Initial_kobjects::Log);
}

Vlog *Vlog::kernel_log() { return kernel_log_obj.get(); }

void Vlog::invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb)
{
  Kobject_invoke::invoke(obj_ref, f, utcb,
                         [this, rights](qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out, bool have_reply) {
                           return handle_op(rights, tag, in, out, have_reply);
                         });
}

qb_msg_tag_t Vlog::handle_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                             bool have_reply)
{
  int label = qb_msg_tag_label(tag);
  if (label != QB_PROTO_LOG && label != QB_PROTO_ICU)
    return error(QB_EBADPROTO);
  if (qb_msg_tag_words(tag) == 0)
    return error(QB_EMSGTOOSHORT);
  if (label == QB_PROTO_LOG)
    return vcon_op(rights, in, out, have_reply);
  return icu_op(tag, in, out);
}

// --- console protocol -------------------------------------------------------------

qb_msg_tag_t Vlog::vcon_op(Mword rights, qb_utcb_t *in, qb_utcb_t *out, bool have_reply)
{
  // The high half of a read's word 0 is its length: the operation is the low half.
  switch (in->mr[0] & 0xffff)
    {
    case Op_write:
      write(in);
      return Kobject_invoke::no_reply();
    case Op_read:
      if (!have_reply)
        return ok();
      if (!(rights & QB_CAP_RIGHT_W))
        return error(QB_EPERM);
      return read(in, out);
    case Op_set_attr:
      return set_attr(in);
    case Op_get_attr:
      return have_reply ? get_attr(out) : ok();
    default:
      return error(QB_ENOSYS);
    }
}

void Vlog::write(qb_utcb_t const *in)
{
  Mword len = in->mr[1];
  if (len == 0 || len > Max_write)
    return;
  auto const *text = reinterpret_cast<unsigned char const *>(&in->mr[2]);
  for (Mword i = 0; i < len; ++i)
    {
      unsigned char c = text[i];
      if (c == '\r')
        {
          if (_o_flags & Ocrnl)
            c = '\n';
          else if (_o_flags & Drop_cr)
            continue;
        }
      // One output-lock hold per character: other CPUs' log lines may interleave.
      kputchar(c);
    }
}

qb_msg_tag_t Vlog::read(qb_utcb_t *in, qb_utcb_t *out)
{
  Mword max = in->mr[0] >> 16;
  if (max > Max_read)
    max = Max_read;
  auto *buf = reinterpret_cast<unsigned char *>(&out->mr[1]);
  Mword count = 0;
  Mword ran_empty = 0;
  for (;;)
    {
      int k = Vkey::get();
      if (k < 0)
        {
          ran_empty = Read_ran_empty;
          break;
        }
      if (count == max)
        break;
      Vkey::clear();
      unsigned char c = static_cast<unsigned char>(k);
      if (c == '\n' && (_i_flags & Inlcr))
        c = '\r';
      if (c == '\r')
        {
          if (_i_flags & Igncr)
            continue;
          if (_i_flags & Icrnl)
            c = '\n';
        }
      buf[count++] = c;
    }
  out->mr[0] = count | ran_empty;
  // The characters are already in the caller's registers: the tag counts no words.
  return ok();
}

qb_msg_tag_t Vlog::set_attr(qb_utcb_t const *in)
{
  _i_flags = in->mr[1];
  _o_flags = in->mr[2] | Onlcr;
  _l_flags = in->mr[3];
  Vkey::Echo e = Vkey::Echo_none;
  if (_l_flags & Echo)
    e = (in->mr[2] & Ocrnl) ? Vkey::Echo_lf : Vkey::Echo_cr;
  Vkey::set_echo(e);
  return ok();
}

qb_msg_tag_t Vlog::get_attr(qb_utcb_t *out)
{
  out->mr[1] = _i_flags;
  out->mr[2] = _o_flags;
  out->mr[3] = _l_flags;
  return ok(4);
}

// --- interrupt-controller protocol ---------------------------------------------------

qb_msg_tag_t Vlog::icu_op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out)
{
  // Bound or not, nothing raises the IRQ while the key ring is not fed by input
  // interrupts: say so to whoever relies on it.
  if (in->mr[0] == Op_bind && !Vkey::receive_enabled())
    kputs("\n\033[31mKERNEL\033[m: Warning: Without -esc / -serial_esc, Vlog will not generate input events!");
  return Icu_proto::Soft_pin<Kernel_icu_env>::op(_chip, tag, in, out);
}

KERNEL_INIT(INIT_PRIO_KERNEL_LOG) { kernel_log_obj.construct(); }
