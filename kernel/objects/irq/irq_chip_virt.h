#pragma once
// The chip of the threads' IRQ slots: each slot (a word in the thread holding an
// IRQ object, or null) is a pin of this chip, named by the slot's address. A
// thread has two: the deletion IRQ, raised when an IPC gate bound to the thread
// is deleted, and the vGIC notification IRQ. Slots hold no hardware, so every
// chip operation is empty; binding and unbinding only move the object between
// the slot and the global soft chip.
#include "platform/irq/irq_chip_soft.h"

class Thread;

class Irq_chip_virt : public Irq_chip_soft
{
public:
  enum class Slot { Deletion, Virq_notify };

  // Binds irq to slot when the slot is empty: irq leaves its current chip, takes
  // this chip with the slot as its pin and the edge handler. False, with irq left
  // as it was, when the slot holds an object already.
  static bool alloc(Irq_base **slot, Irq_base *irq);
  // Empties slot, sending its object back to the global soft chip; an empty slot
  // is left alone.
  static void free(Irq_base **slot);

  // Empties the object's slot, if it still holds the object.
  void unbind(Irq_base *irq) override;
  char const *chip_type() const override { return "Virt"; }

  static Irq_chip_virt *chip();
  // Builds the one instance (the constructor table does it at boot; tests call it).
  static void construct();

  // The slots of a kernel thread.
  static Irq_base **thread_slot(Thread *t, Slot s);
  // A dying thread's slots both let go of their objects.
  static void free_thread_slots(Thread *t);
};
