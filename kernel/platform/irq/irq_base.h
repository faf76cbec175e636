#pragma once
// The chip side of every interrupt object: which chip and pin it is bound to, the
// handler the pin's interrupt calls, and whether its owner wants the pin enabled.
#include "platform/byte_spin_lock.h"
#include "platform/types.h"

class Irq_chip;

class Irq_base
{
public:
  // Called as handler(object, 0) when the pin fires.
  typedef void (*Hit_func)(Irq_base *irq, Mword arg);

  enum Flag : Mword { F_enabled = 0x1 };

  // Unbound: the global soft chip, pin 0, masked.
  explicit Irq_base(Hit_func hit);

  // Lets the object choose its hit handler for the pin's trigger mode.
  virtual void switch_mode(bool is_edge) = 0;
  virtual ~Irq_base() = default;

  void hit() { _hit(this, 0); }
  Hit_func hit_func() const { return _hit; }
  void set_hit_func(Hit_func hit) { _hit = hit; }

  Irq_chip *chip() const { return _chip; }
  Mword pin() const { return _pin; }
  bool enabled() const { return __atomic_load_n(&_flags, __ATOMIC_RELAXED) & F_enabled; }
  Mword flags() const { return __atomic_load_n(&_flags, __ATOMIC_RELAXED); }

  // Records a binding; the chip's alloc (or an embedded soft chip's owner) calls it.
  void set_binding(Irq_chip *chip, Mword pin) { _chip = chip; _pin = pin; }
  // Back to the global soft chip, pin 0.
  void unbind_to_soft();

  // Set or clear the enabled flag. The flag changes by compare-and-swap, so that of
  // several callers only the one that changed it reaches the chip.
  void unmask();
  void mask();

  // For handlers of level-triggered pins: masks and acknowledges the pin when the
  // object was enabled (acknowledges it otherwise); unmask() enables it again.
  void mask_and_ack();

  // The object's own lock; callers that change the binding hold it around the chip
  // calls.
  Proc::Status lock() { return _lock.lock(); }
  void unlock(Proc::Status s) { _lock.unlock(s); }
  Byte_spin_lock &spin_lock() { return _lock; }

private:
  Hit_func _hit;
  Irq_chip *_chip;
  Mword _pin;
  Mword _flags;
  Byte_spin_lock _lock;
};
