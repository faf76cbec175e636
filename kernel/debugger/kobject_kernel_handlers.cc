// The object browser's handlers of the kernel's small kinds (factories, IPC gates,
// interrupt objects) and the interrupt module "R".
#include "debugger/kobject_kernel_handlers.h"
#include "core/thread.h"
#include "debugger/kobject_handler.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "objects/base/factory.h"
#include "objects/base/kobject.h"
#include "objects/ipc/ipc_gate.h"
#include "objects/irq/irq_kinds.h"
#include "objects/irq/irq_object.h"
#include "platform/irq/irq_chip_gen.h"
#include "platform/irq/irq_mgr.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;

// The debug id of the kernel object at p, 0 for none.
Mword id_of(void const *p)
{
  Kobject_debug_entry *e = p ? Kobject_debug_entry::find_by_address(Address(p)) : nullptr;
  return e ? e->dbg_id() : 0;
}

template<typename T> T *as(Kobject_debug_entry *o) { return kobject_cast<T>(Kobject::from_dbg(o)); }

// Use and limit of a factory's quota.
class Factory_handler : public Telv_kobject_handler
{
public:
  Factory_handler() : Telv_kobject_handler(&Factory::type_info) {}
  void print_summary(String_buffer &b, Kobject_debug_entry *o, bool) override
  {
    if (Factory *f = as<Factory>(o))
      b.printf(" c=%lu l=%lu", ul(f->current()), ul(f->limit()));
  }
  bool describe(Telv_kobject_info *r, Kobject_debug_entry *o) override
  {
    Factory *f = as<Factory>(o);
    if (!f)
      return false;
    r->set_kind(7);
    r->put(24, f->current());
    r->put(32, f->limit());
    return true;
  }
  bool print_details(Kobject_debug_entry *, int) override { return true; }
};

// A gate's label (a label with a low bit set stands out) and its bound thread.
class Gate_handler : public Telv_kobject_handler
{
public:
  Gate_handler() : Telv_kobject_handler(&Ipc_gate::type_info) {}
  void print_summary(String_buffer &b, Kobject_debug_entry *o, bool) override
  {
    if (Ipc_gate *g = as<Ipc_gate>(o))
      b.printf(" L=%s%08lx\033[0m D=%lx", (g->label() & 3) ? "\033[36;1m" : "", ul(g->label()),
               ul(id_of(g->thread())));
  }
  bool describe(Telv_kobject_info *r, Kobject_debug_entry *o) override
  {
    Ipc_gate *g = as<Ipc_gate>(o);
    if (!g)
      return false;
    r->set_kind(4);
    r->put(24, g->label());
    r->put(32, id_of(g->thread()));
    return true;
  }
  Kobject_debug_entry *linked_object(Kobject_debug_entry *o) override
  {
    Ipc_gate *g = as<Ipc_gate>(o);
    Kobject_debug_entry *t = g && g->thread()
                             ? Kobject_debug_entry::find_by_address(Address(g->thread()))
                             : nullptr;
    return t ? t : o;
  }
  bool print_details(Kobject_debug_entry *, int) override { return true; }
};

// Every interrupt object: pin, chip and flags; an IRQ sender's label, thread and
// queued bit; a semaphore's count.
class Irq_handler : public Telv_kobject_handler
{
public:
  Irq_handler() : Telv_kobject_handler(&Irq::type_info) {}
  void print_summary(String_buffer &b, Kobject_debug_entry *o, bool) override
  {
    Irq *irq = as<Irq>(o);
    if (!irq)
      return;
    b.printf(" I=%3lx %s F=%lx", ul(irq->pin()), irq->chip()->chip_type(), ul(irq->flags()));
    Irq_kinds::Sender_state s;
    Smword count;
    if (Irq_kinds::sender_state(Kobject::from_dbg(o), &s))
      b.printf(" L=%lx T=%lx Q=%d", ul(s.label), ul(id_of(s.thread)), int(s.queued));
    else if (Irq_kinds::semaphore_count(Kobject::from_dbg(o), &count))
      b.printf(" Q=%ld", long(count));
  }
  bool describe(Telv_kobject_info *r, Kobject_debug_entry *o) override
  {
    Irq *irq = as<Irq>(o);
    Irq_kinds::Sender_state s;
    Smword count;
    if (!irq)
      return false;
    bool sender = Irq_kinds::sender_state(Kobject::from_dbg(o), &s);
    if (!sender && !Irq_kinds::semaphore_count(Kobject::from_dbg(o), &count))
      return false;
    r->set_kind(sender ? 5 : 6);
    r->put_text(24, irq->chip()->chip_type(), 10);
    r->put(34, irq->flags(), 2);
    r->put(36, irq->pin(), 4);
    if (sender)
      {
        r->put(40, s.label);
        r->put(48, id_of(s.thread));
        r->put(56, s.queued);
      }
    else
      r->put(40, Unsigned64(Signed64(count)));
    return true;
  }
  Kobject_debug_entry *linked_object(Kobject_debug_entry *o) override
  {
    Irq_kinds::Sender_state s;
    Kobject_debug_entry *t = Irq_kinds::sender_state(Kobject::from_dbg(o), &s) && s.thread
                             ? Kobject_debug_entry::find_by_address(Address(s.thread))
                             : nullptr;
    return t ? t : o;
  }
  bool print_details(Kobject_debug_entry *, int) override { return true; }
};

// "R": "Rl" lists the interrupts that have an object bound to their pin.
class Irq_module : public Telv_module
{
public:
  Irq_module() : Telv_module("INFO") {}
  int action(int, void *&, char const *&, int &) override
  {
    if (letter != 'l')
      return Done;
    Telv::putchar('\n');
    Irq_mgr *m = Irq_mgr::mgr;
    for (Mword i = 0; m && i < m->nr_irqs(); ++i)
      {
        Irq_mgr::Chip_pin cp = m->chip(i);
        if (cp.chip && cp.chip->irq(cp.pin))
          Telv::printf("IRQ %02lx/%02lu\n", ul(i), ul(i));
      }
    return Done;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

  static char letter;

private:
  static Cmd const table[1];
};

char Irq_module::letter;
Telv_module::Cmd const Irq_module::table[1] = {
  { 0, "R", "irq", " [l]ist/[a]ttach: %c", "R{l}\tlist IRQ threads", &Irq_module::letter },
};

bool keep_irqs(Kobject_debug_entry const *o) { return Telv_kobject::is_a(o, &Irq::type_info); }

Static_object<Factory_handler> factory_handler;
Static_object<Gate_handler> gate_handler;
Static_object<Irq_handler> irq_handler;
Static_object<Irq_module> irq_module;
Telv_object_filter irq_filter{ "[IRQs]", keep_irqs };

} // namespace

void Telv_kobject_kernel_handlers::init(Telv_kobject_registry &r)
{
  factory_handler.construct();
  gate_handler.construct();
  r.add(factory_handler.get());
  r.add(gate_handler.get());
}

void Telv_kobject_kernel_handlers::init_irq_module(Telv_kobject_registry &r)
{
  irq_module.construct();
  irq_handler.construct();
  r.add(irq_handler.get());
  r.add_filter(&irq_filter);
}
