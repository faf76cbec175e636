#pragma once
// A kernel virtual interrupt: an interrupt the kernel raises for an extended vCPU
// through the virtual GIC (the virtual timer, an IRQ sender bound to a vCPU). It
// sits in at most one of its context's two lists: in a list register, or waiting
// for one.
#include "platform/types.h"

class Vgic_link
{
public:
  Vgic_link() : next(this), prev(this) {}
  Vgic_link(Vgic_link const &) = delete;
  Vgic_link &operator=(Vgic_link const &) = delete;

  bool linked() const { return next != this; }
  void unlink()
  {
    prev->next = next;
    next->prev = prev;
    next = prev = this;
  }

  Vgic_link *next;
  Vgic_link *prev;
};

class Vgic_irq : public Vgic_link
{
public:
  enum : Mword
  {
    Vid = 0x1f,                 // the virtual timer's virtual interrupt number
    Via_vgic = 1u << 16,        // delivered through the virtual GIC (else by upcall)
    Enabled = 1u << 17,
    Pending = 1u << 18,
    Active = 1u << 19,
    Descriptor_clear = 0x007fffe0,   // bits 5-22 are no part of the descriptor
  };

  virtual ~Vgic_irq() = default;
  // The interrupt went into a list register.
  virtual void injected() {}
  // The guest completed it.
  virtual void eoi() { flags &= ~(Pending | Active); }
  // What inject puts into the list register.
  virtual Mword descriptor() const { return flags & ~Mword(Descriptor_clear); }

  unsigned char lr = 0;       // list register number + 1 while in one
  unsigned char queued = 0;   // raised again while in a list register
  Mword flags = 0;
};

// A circular list of kernel virtual interrupts with its head in the context.
class Vgic_list
{
public:
  bool empty() const { return !_head.linked(); }
  Vgic_irq *first() const { return empty() ? nullptr : static_cast<Vgic_irq *>(_head.next); }
  void append(Vgic_irq *i)
  {
    i->prev = _head.prev;
    i->next = &_head;
    _head.prev->next = i;
    _head.prev = i;
  }
  // Behind every interrupt of the same or a higher priority (a lower value).
  void insert_by_priority(Vgic_irq *i, Mword descriptor)
  {
    Vgic_link *l = _head.next;
    while (l != &_head && priority(static_cast<Vgic_irq *>(l)->descriptor()) <= priority(descriptor))
      l = l->next;
    i->next = l;
    i->prev = l->prev;
    l->prev->next = i;
    l->prev = i;
  }
  static Mword priority(Mword descriptor) { return (descriptor >> 24) & 0x1f; }

  bool contains(Vgic_irq const *i) const
  {
    for (Vgic_link const *l = _head.next; l != &_head; l = l->next)
      if (l == i)
        return true;
    return false;
  }

  template<typename F>
  void for_each_safe(F f)
  {
    for (Vgic_link *l = _head.next, *n; l != &_head; l = n)
      {
        n = l->next;
        f(static_cast<Vgic_irq *>(l));
      }
  }

private:
  Vgic_link _head;
};
