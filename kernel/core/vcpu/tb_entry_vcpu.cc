#include "core/vcpu/tb_entry_vcpu.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/irq/tb_entry_irq.h"

namespace {
Trace_print_formatter const vcpu_formatter(Tb_entry_vcpu::print);

typedef unsigned long ul;
ul word(Tb_entry const &e, unsigned offset) { return ul(e.at<Mword>(offset)); }

ul shown_id(Mword ctx)
{
  Mword id;
  if (Tb_entry_irq::debug_id_of && Tb_entry_irq::debug_id_of(reinterpret_cast<void const *>(ctx), &id))
    return ul(id);
  return ul(ctx);
}
} // namespace

Telv_log_event vcpu_log_event = { "VCPU events\0vcpu", nullptr, &vcpu_formatter };

void Tb_entry_vcpu::log(Mword type, Values const &v)
{
  Tb_entry *e = Telv_tbuf::new_entry(type, v.pc);
  e->at<Mword>(State) = v.state;
  e->at<Mword>(Pc) = v.pc;
  e->at<Mword>(Sp_or_pfa) = v.sp_or_pfa;
  e->at<Mword>(Task) = v.task_id;
  e->at<Mword>(Err) = v.err;
  e->at<uint8_t>(Kind_byte) = v.kind;
  e->at<uint8_t>(Class_byte) = v.kind == Exception ? uint8_t(v.err >> 26) : 0;
  e->commit();
}

void Tb_entry_vcpu::print(String_buffer &buf, Tb_entry const &e)
{
  switch (e.at<uint8_t>(Kind_byte))
    {
    case Resume:
    case Fpu_resume:
      buf.printf("%sret pc=%lx sp=%lx state=%lx task=D:%lx",
                 e.at<uint8_t>(Kind_byte) == Fpu_resume ? "f" : "", word(e, Pc), word(e, Sp_or_pfa),
                 word(e, State), word(e, Task));
      break;
    case Ipc:
      buf.printf("ipc from D:%lx task=D:%lx sp=%lx", shown_id(e.at<Mword>(Pc)), word(e, State),
                 word(e, Sp_or_pfa));
      break;
    case Exception:
      buf.printf("exc #%x err=%lx pc=%lx sp=%lx state=%lx task=D:%lx", unsigned(e.at<uint8_t>(Class_byte)),
                 word(e, Err), word(e, Pc), word(e, Sp_or_pfa), word(e, State), word(e, Task));
      break;
    case Page_fault:
      buf.printf("pf  pc=%lx pfa=%lx err=%lx state=%lx task=D:%lx", word(e, Pc), word(e, Sp_or_pfa),
                 word(e, Err), word(e, State), word(e, Task));
      break;
    default:
      buf.printf("vcpu: unknown");
      break;
    }
}
