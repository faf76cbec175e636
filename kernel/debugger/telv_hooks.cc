#include "debugger/telv_hooks.h"

namespace {

template<typename T> void append(T **head, T *h)
{
  for (T **p = head; ; p = &(*p)->next)
    {
      if (*p == h)
        return;
      if (!*p)
        {
          h->next = nullptr;
          *p = h;
          return;
        }
    }
}

Telv_hook *enter_hooks, *leave_hooks;
Telv_prompt_hook *prompt_hooks;

void run(Telv_hook *h)
{
  for (; h; h = h->next)
    h->fn();
}

unsigned boot_cpu() { return 0; }

} // namespace

namespace Telv {

Address probe_address;
unsigned (*this_cpu)() = boot_cpu;

void add_enter_hook(Telv_hook *h) { append(&enter_hooks, h); }
void add_leave_hook(Telv_hook *h) { append(&leave_hooks, h); }
void add_prompt_hook(Telv_prompt_hook *h) { append(&prompt_hooks, h); }
void run_enter_hooks() { run(enter_hooks); }
void run_leave_hooks() { run(leave_hooks); }

void run_prompt_hooks()
{
  for (Telv_prompt_hook *h = prompt_hooks; h; h = h->next)
    h->print();
}

bool take_probe(Mword *pc)
{
  if (!probe_address || *pc != probe_address)
    return false;
  *pc += 4;
  probe_address = 0;
  return true;
}

bool run_on_cpu(unsigned cpu, Cpu_call fn, void *arg, bool)
{
  if (cpu != this_cpu())
    return false;
  fn(arg, cpu);
  return true;
}

} // namespace Telv
