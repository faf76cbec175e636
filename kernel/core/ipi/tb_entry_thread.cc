#include "core/ipi/tb_entry_thread.h"
#include "debugger/string_buffer.h"
#include "debugger/trace_formatter.h"
#include "platform/libc/kformat.h"
#include "platform/per_cpu/current_cpu.h"

namespace {

template<int (*Print)(Tb_entry const *, char *, size_t)>
void print_into(String_buffer &buf, Tb_entry const &e)
{
  char text[80];
  Print(&e, text, sizeof(text));
  buf.printf("%s", text);
}

Trace_print_formatter const pf_invalid_formatter(print_into<Tb_entry_pf_invalid::print>);
Trace_print_formatter const exc_invalid_formatter(print_into<Tb_entry_exc_invalid::print>);

} // namespace

Telv_log_event pf_invalid_log_event = { "Page fault invalid pager\0ipfh", nullptr, &pf_invalid_formatter };
Telv_log_event exc_invalid_log_event = { "Exception invalid handler\0ieh", nullptr, &exc_invalid_formatter };

namespace {

Tb_entry *start_entry(Mword type, Mword ctx, Mword ip)
{
  return Telv_tbuf::new_entry(type, ip, current_cpu().value(), ctx);
}

} // namespace

void Tb_entry_pf_invalid::log(Mword type, Mword ctx, Mword ip, Mword pfa, Mword cap_idx, Mword err)
{
  Tb_entry *e = start_entry(type, ctx, ip);
  e->payload[0] = pfa;
  e->payload[1] = cap_idx;
  e->payload[2] = err;
  e->commit();
}

int Tb_entry_pf_invalid::print(Tb_entry const *e, char *buf, size_t size)
{
  return ksnprintf(buf, size, "InvCap C:%lx pfa=%lx err=%lx", static_cast<unsigned long>(e->payload[1]),
                   static_cast<unsigned long>(e->payload[0]), static_cast<unsigned long>(e->payload[2]));
}

void Tb_entry_exc_invalid::log(Mword type, Mword ctx, Mword ip, Mword cap_idx)
{
  Tb_entry *e = start_entry(type, ctx, ip);
  e->payload[0] = cap_idx;
  e->commit();
}

int Tb_entry_exc_invalid::print(Tb_entry const *e, char *buf, size_t size)
{
  return ksnprintf(buf, size, "InvCap C:%lx", static_cast<unsigned long>(e->payload[0]));
}
