#pragma once
// The kernel log object: user programs write to and read from the kernel console
// through it. It speaks the console protocol (label -13: write, read, set and get
// the terminal attributes) and, as a one-pin interrupt controller, the ICU protocol
// (label -1), through which a user binds an IRQ object that is raised when typed
// input arrives in an empty key ring.
//
// There is exactly one, built by the constructor table and entered as initial
// kernel object 0; it is never freed.
#include "objects/base/kobject.h"
#include "platform/irq/irq_chip_soft.h"
#include "qb/abi.h"

class Vlog : public Kobject
{
  KOBJECT_TYPE
  KOBJECT_STATIC_DELETE("WARNING: tried to delete kernel Vlog object.")

public:
  // Terminal flags, with the values of the POSIX flags of the same names.
  enum Input_flag : Mword { Inlcr = 0x40, Igncr = 0x80, Icrnl = 0x100 };
  enum Output_flag : Mword { Onlcr = 0x4, Ocrnl = 0x8, Drop_cr = 0x20 };
  enum Local_flag : Mword { Echo = 0x8 };

  enum : Mword
  {
    Max_write = 244,               // bytes from byte 8: the rest of 63 words
    Max_read = 248,                // bytes from byte 4
    Read_ran_empty = 0x80000000,   // in the count word of a read
  };

  enum Vcon_op : Mword { Op_write = 0, Op_read = 1, Op_set_attr = 2, Op_get_attr = 3 };
  enum Icu_op : Mword
  {
    Op_bind = 0, Op_unbind = 1, Op_info = 2, Op_msi_info = 3, Op_unmask = 4, Op_mask = 5,
    Op_set_mode = 6,
  };

  Vlog();

  void invoke(Mword obj_ref, Mword rights, Syscall_frame *f, qb_utcb_t *utcb) override;

  // One request: in is the caller's UTCB, out where reply words go (the same UTCB
  // when the caller receives, else a scratch area: have_reply false).
  qb_msg_tag_t handle_op(Mword rights, qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out,
                         bool have_reply);

  Mword input_flags() const { return _i_flags; }
  Mword output_flags() const { return _o_flags; }
  Mword local_flags() const { return _l_flags; }

  // The one kernel log object, built by the constructor table.
  static Vlog *kernel_log();

private:
  qb_msg_tag_t vcon_op(Mword rights, qb_utcb_t *in, qb_utcb_t *out, bool have_reply);
  qb_msg_tag_t icu_op(qb_msg_tag_t tag, qb_utcb_t *in, qb_utcb_t *out);

  void write(qb_utcb_t const *in);
  qb_msg_tag_t read(qb_utcb_t *in, qb_utcb_t *out);
  qb_msg_tag_t set_attr(qb_utcb_t const *in);
  qb_msg_tag_t get_attr(qb_utcb_t *out);

  // Pin 0: the IRQ object bound to the key ring's input events.
  Irq_chip_soft_embedded _chip;
  Mword _i_flags;
  Mword _o_flags;
  Mword _l_flags;
};
