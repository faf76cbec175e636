#include <string>
#include <vector>
#include "platform/debugger_entry.h"
#include "debugger_entry_fake.h"
#include "fakes/fakes.h"

std::vector<Debugger_entry_call> debugger_entries;

extern "C" {
void entry_enter_debugger(char const *reason)
{ debugger_entries.push_back({Entry::Dbg_reason, reason, 0, true, Fake::cpu.irqs_off}); }
void entry_enter_debugger_text(char const *t, size_t n)
{ debugger_entries.push_back({Entry::Dbg_text, std::string(t, n)}); }
void entry_enter_debugger_command(char const *c, size_t n)
{ debugger_entries.push_back({Entry::Dbg_command, std::string(c, n), n, c[n] == 0, Fake::cpu.irqs_off}); }
void entry_enter_debugger_ipi() { debugger_entries.push_back({Entry::Dbg_ipi, ""}); }
}
