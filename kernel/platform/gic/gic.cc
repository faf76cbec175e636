#include "platform/gic/gic.h"
#include "platform/gic/gic_regs.h"
#include "platform/console/kout.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_entry.h"
#include "platform/irq/tb_entry_irq.h"
#include "platform/kassert.h"
#include "platform/uart/register_block.h"
#include "debugger/log_event.h"

Gic *Gic::gic_chip;
Gic *Gic::ipi_chip;

namespace {

// The per-pin operations run with interrupts masked on the calling CPU; the pin
// state they change is not guarded otherwise.
inline void assert_cpu_locked()
{
  if (!Proc::irqs_disabled())
    assert_fail("cpu_lock.test()", __FILE__, __LINE__, __builtin_return_address(0));
}

inline Mword bit(Mword pin) { return Mword(1) << (pin % 32); }
inline Mword word_reg(Mword base, Mword pin) { return base + 4 * (pin / 32); }

} // namespace

Mword Gic::set_up()
{
  _dist.write32(Gicd::Ctlr, 0);
  Mword n = ((_dist.read32(Gicd::Typer) & 0x1f) + 1) * 32;

  if (n > Nr_ppis_and_sgis)
    {
      // Shared interrupts start level-triggered, at one priority, disabled, group 0.
      for (Mword i = Nr_ppis_and_sgis; i < n; i += 16)
        _dist.write32(Gicd::Icfgr + i / 4, 0);
      for (Mword i = Nr_ppis_and_sgis; i < n; i += 4)
        _dist.write32(Gicd::Ipriorityr + i, 0xa0a0a0a0);
      for (Mword i = Nr_ppis_and_sgis; i < n; i += 32)
        _dist.write32(word_reg(Gicd::Icenabler, i), 0xffffffff);
      for (Mword i = Nr_ppis_and_sgis; i < n; i += 32)
        _dist.write32(word_reg(Gicd::Igroupr, i), 0);
    }

  _dist.write32(Gicd::Ctlr, 1);

  // Every shared interrupt goes to the boot CPU: its own target byte, read from the
  // banked first target word, repeated.
  Mword t = _dist.read32(Gicd::Itargetsr);
  for (Mword i = Nr_ppis_and_sgis; i < n; i += 4)
    _dist.write32(Gicd::Itargetsr + i, t);

  gic_chip = this;
  Irq_entry::set_handler(irq_entry);
  kprintf("GIC: Number of IRQs available at this GIC: %d\n", int(n));
  init_pins(n);

  init_distributor_cpu(0);
  init_cpu_interface();
  return n;
}

void Gic::init_ap(unsigned cpu, bool resume)
{
  if (!resume)
    init_distributor_cpu(cpu);
  init_cpu_interface();
}

void Gic::init_distributor_cpu(unsigned cpu)
{
  kassert(cpu < Max_cpus);
  _dist.write32(Gicd::Icenabler, 0xffffffff);
  _dist.write32(Gicd::Isenabler, Sgis_enabled);
  _dist.write32(Gicd::Igroupr, 0);
  _dist.write32(Gicd::Icpendr, 0xffffffff);
  _dist.write32(Gicd::Icactiver, 0xffffffff);
  for (Mword r = 0; r < 4; ++r)
    _dist.write32(Gicd::Cpendsgir + 4 * r, 0xffffffff);
  for (Mword r = 0; r < 8; ++r)
    _dist.write32(Gicd::Ipriorityr + 4 * r, 0xa0a0a0a0);

  Mword t = _dist.read32(Gicd::Itargetsr) & 0x00ff0000;
  // A GIC with one CPU interface reads its target registers as zero, which as an SGI
  // target list reaches nobody. The CPU interface number is then the CPU number.
  if (!t && cpu < 8)
    t = Mword(1) << (16 + cpu);
  _targets[cpu] = t;
}

void Gic::init_cpu_interface()
{
  _cpu.write32(Gicc::Ctlr, 1);
  _cpu.write32(Gicc::Pmr, Pmr_value);
}

void Gic::cpu_deinit(unsigned cpu)
{
  move_irqs(cpu, 0);
  _cpu.write32(Gicc::Ctlr, 0);
}

void Gic::move_irqs(unsigned from, unsigned to)
{
  Mword from_byte = (_targets[from] >> 16) & 0xff;
  for (Mword pin = 0; pin < nr_pins(); ++pin)
    if (_dist.read8(Gicd::Itargetsr + pin) == from_byte)
      set_cpu(pin, to);
}

void Gic::mask(Mword pin)
{
  assert_cpu_locked();
  _dist.write32(word_reg(Gicd::Icenabler, pin), bit(pin));
}

void Gic::unmask(Mword pin)
{
  assert_cpu_locked();
  _dist.write32(word_reg(Gicd::Isenabler, pin), bit(pin));
}

void Gic::ack(Mword pin)
{
  _cpu.write32(Gicc::Eoir, pin);
}

void Gic::mask_and_ack(Mword pin)
{
  assert_cpu_locked();
  _dist.write32(word_reg(Gicd::Icenabler, pin), bit(pin));
  _cpu.write32(Gicc::Eoir, pin);
}

int Gic::set_mode(Mword pin, Mword mode)
{
  if (!Irq_mode::changes(mode))
    return 0;
  if (pin < Nr_sgis || Irq_mode::trigger(mode) > Irq_mode::Level_low)
    return Einval;

  Mword field = Irq_mode::is_edge(mode) ? 2 : 0;
  Mword reg = Gicd::Icfgr + 4 * (pin / 16);
  Mword shift = 2 * (pin % 16);

  Byte_spin_guard g(_dist_lock);
  Mword v = _dist.read32(reg);
  _dist.write32(reg, (v & ~(Mword(3) << shift)) | (field << shift));
  return 0;
}

bool Gic::is_edge_triggered(Mword pin) const
{
  if (pin < Nr_sgis)
    return false;
  Mword v = _dist.read32(Gicd::Icfgr + 4 * (pin / 16));
  return (v >> (2 * (pin % 16))) & 2;
}

bool Gic::set_cpu(Mword pin, unsigned cpu)
{
  if (cpu >= Max_cpus)
    return false;
  _dist.write8(Gicd::Itargetsr + pin, uint8_t(_targets[cpu] >> 16));
  return true;
}

bool Gic::alloc(Irq_base *irq, Mword pin, bool init)
{
  if (pin < Nr_ppis_and_sgis && irq->chip() == this && irq->pin() == pin)
    return true;
  return Irq_chip_gen::alloc(irq, pin, init);
}

void Gic::send_sgi(Mword value)
{
  _dist.write32(Gicd::Sgir, value);
}

void Gic::softint_cpu(unsigned cpu, Mword sgi)
{
  kassert(cpu < Max_cpus);
  send_sgi(sgi | _targets[cpu]);
}

void Gic::softint_bcast(Mword sgi) { send_sgi(sgi | Gicd::Sgir_all_but_self); }
void Gic::softint_mask(Mword sgi, Mword targets) { send_sgi(sgi | targets); }

void Gic::set_priority(Mword pin, unsigned priority)
{
  _dist.write8(Gicd::Ipriorityr + pin, uint8_t(priority));
}

unsigned Gic::get_priority(Mword pin) const { return _dist.read8(Gicd::Ipriorityr + pin); }
Mword Gic::get_pmr() const { return _cpu.read32(Gicc::Pmr); }
void Gic::set_pmr(Mword pmr) { _cpu.write32(Gicc::Pmr, pmr); }

Mword Gic::acknowledge()
{
  Mword v = _cpu.read32(Gicc::Iar);
  Mword id = v & Id_mask;
  if (id < Nr_sgis)
    _cpu.write32(Gicc::Eoir, v);
  return id;
}

void Gic::set_pending(Mword pin)
{
  _dist.write32(word_reg(Gicd::Ispendr, pin), bit(pin));
}

void Gic::irq_entry()
{
  gic_chip->handle_irq();
}

void Gic::handle_irq()
{
  Mword v = _cpu.read32(Gicc::Iar);
  Mword id = v & Id_mask;
  if (id >= First_spurious)
    return;

  // An SGI ends at once (the value keeps the sender's CPU id), so that a new one can
  // arrive while its handler runs.
  bool ended = id < Nr_sgis;
  if (ended)
    _cpu.write32(Gicc::Eoir, v);

  Irq_base *obj = irq(id);
  if (!obj)
    {
      // Nobody wants it: end it (once) and drop it.
      if (!ended)
        _cpu.write32(Gicc::Eoir, id);
      return;
    }

  if (Mword type = TELV_LOG_SITE_TYPE(irq_trigger_log_event))
    Tb_entry_irq::log(type, obj, reinterpret_cast<Mword>(__builtin_return_address(0)));

  // Ids from 16 on are ended by the handler, through ack or mask_and_ack.
  obj->hit();
}

void Gic_mgr::set_up()
{
  _gic.set_up();
  Gic::ipi_chip = &_gic;
  mgr = this;
}

namespace Pic {
void init_ap(unsigned cpu, bool resume) { Gic::ipi_chip->init_ap(cpu, resume); }
}
