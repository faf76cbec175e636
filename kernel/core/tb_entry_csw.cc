#include "core/tb_entry_csw.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/irq/tb_entry_irq.h"

namespace {
Trace_print_formatter const csw_formatter(Tb_entry_csw::print);

Mword shown_id(Mword ctx)
{
  Mword id;
  // The kernel-object layer's lookup, shared by every kernel event's formatter.
  if (Tb_entry_irq::debug_id_of && Tb_entry_irq::debug_id_of(reinterpret_cast<void const *>(ctx), &id))
    return id;
  return ctx;
}
}

Telv_log_event csw_log_event = { "Context switch\0csw", nullptr, &csw_formatter };

void Tb_entry_csw::log(Mword type, Values const &v)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, v.kernel_ip);
  e->ctx = v.src;
  e->payload[Dst] = v.dst;
  e->payload[Dst_orig] = v.dst_orig;
  e->payload[Lock_cnt] = Mword(v.lock_cnt);
  e->payload[Kernel_ip] = v.kernel_ip;
  e->payload[User_pc] = v.user_pc;
  e->payload[Space] = v.space;
  e->payload[Sched_owner] = v.sched_owner;
  e->payload8[0] = uint8_t(v.prio);
  e->commit();
}

void Tb_entry_csw::print(String_buffer &buf, Tb_entry const &e)
{
  Mword owner = e.payload[Sched_owner];
  if (owner && owner != e.ctx)
    buf.printf("(%lx)", shown_id(owner));
  Mword dst = e.payload[Dst];
  buf.printf(" ==> %lx ", shown_id(dst));
  buf.printf("(");
  if (e.payload[Dst_orig] != dst)
    buf.printf("want %lx", shown_id(e.payload[Dst_orig]));
  if (Smword lck = Smword(e.payload[Lock_cnt]))
    buf.printf("%slck %ld", e.payload[Dst_orig] != dst ? " " : "", lck);
  buf.printf(") ");
  buf.printf(" krnl %08lx @ %08lx", e.payload[Kernel_ip], e.payload[User_pc]);
}
