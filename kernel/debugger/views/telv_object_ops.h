#pragma once
// The request decoding of the debugger object, apart from the kernel: what a call's
// tag and words ask for, the rights each request needs, and the reply. The kernel
// side (telv_object.cc) supplies the environment: the console, the debugger entry,
// the trace buffer, the caller's capability table and the per-object operations.
#include "debugger/tb_entry.h"
#include "qb/abi.h"
#include "platform/types.h"

class Kobject_iface;

class Telv_object_env
{
public:
  struct Cap
  {
    Kobject_iface *obj;
    Mword rights;
  };

  virtual void enter(char const *reason) = 0;
  virtual void enter_text(char const *text, size_t len) = 0;
  virtual void run_commands(char const *text, size_t len) = 0;
  virtual void put(char const *text, size_t len) = 0;
  // A new trace-buffer entry of the type with the caller's pc, context and CPU.
  virtual Tb_entry *new_entry(unsigned type) = 0;
  virtual void clear_tbuf() = 0;
  virtual void kmem_dump() = 0;
  // The caller's capability at index; false for an empty slot.
  virtual bool lookup(Mword index, Cap *c) = 0;
  // An object operation (word 0 already its low byte) on the named object; the
  // reply tag, -38 when nobody takes it.
  virtual qb_msg_tag_t object_op(Mword op, Cap const &c, Mword rights, qb_msg_tag_t tag,
                                 qb_utcb_t *in, qb_utcb_t *out) = 0;

protected:
  ~Telv_object_env() = default;
};

namespace Telv_object_ops {

enum : Mword
{
  Op_set_name = 0x100, Op_get_id = 0x101, Op_id_of_address = 0x102, Op_find_event = 0x103,
  Op_switch_event = 0x104, Op_get_name = 0x105, Op_event_names = 0x106, Op_image_info = 0x107,
  Op_object_dump = 0x110,
  Op_tbuf_text = 0x201, Op_tbuf_clear = 0x202, Op_tbuf_dump = 0x203, Op_tbuf_regs = 0x204,
  Op_tbuf_bin = 0x205,
  Op_kmem_usage = 0x500,
  Ke_text_max = 23, Ke_reg_text_max = 11, Ke_bin_max = 23, Ke_bin_count_max = 30,
  Cap_index_limit = 0x40000,
};

// One request of a caller holding the debugger capability with `rights` (its W and
// S bits). in is the caller's UTCB, out where reply words go.
qb_msg_tag_t handle(Telv_object_env &env, Mword rights, qb_msg_tag_t tag, qb_utcb_t *in,
                    qb_utcb_t *out);

// Whether a command string a user sends may run: no reboot and no console options.
bool command_string_allowed(char const *text, size_t len);

} // namespace Telv_object_ops
