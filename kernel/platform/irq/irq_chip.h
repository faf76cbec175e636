#pragma once
// The interface of every interrupt chip, and the trigger-mode word of set_mode.
#include "platform/types.h"

class Irq_base;

// Trigger-mode word: bit 0 asks for a change (without it set_mode changes nothing);
// bits 1-3 select the trigger.
struct Irq_mode
{
  enum : Mword
  {
    Set = 0x1,
    Trigger_mask = 0xe,
    Edge_rising = 0x0, Level_high = 0x2, Edge_falling = 0x4, Level_low = 0x6,
    Edge_both = 0x8,   // and above: not every chip can do these
  };

  static bool changes(Mword mode) { return mode & Set; }
  static Mword trigger(Mword mode) { return mode & Trigger_mask; }
  static bool is_edge(Mword mode) { return trigger(mode) == Edge_rising || trigger(mode) == Edge_falling; }
};

class Irq_chip
{
public:
  virtual void mask(Mword pin) = 0;
  virtual void mask_irq(Irq_base *irq, Mword pin) { (void)irq; mask(pin); }
  virtual void unmask(Mword pin) = 0;
  virtual void unmask_irq(Irq_base *irq, Mword pin) { (void)irq; unmask(pin); }
  virtual void ack(Mword pin) = 0;
  virtual void mask_and_ack(Mword pin) = 0;
  // 0, or a negative error number.
  virtual int set_mode(Mword pin, Mword mode) = 0;
  virtual int set_mode_irq(Irq_base *irq, Mword pin, Mword mode) { (void)irq; return set_mode(pin, mode); }
  virtual bool is_edge_triggered(Mword pin) const = 0;
  // The CPU the pin should be routed to; -1 leaves the routing as it is.
  virtual int target_cpu(Mword pin) const { (void)pin; return 0; }
  virtual bool set_cpu(Mword pin, unsigned cpu) = 0;
  virtual void unbind(Irq_base *irq) = 0;
  virtual ~Irq_chip() = default;
  virtual char const *chip_type() const = 0;
};
