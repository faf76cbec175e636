#pragma once
// An interrupt object and a pin-array chip that record what the layer does to them.
#include <string>
#include <vector>
#include "fakes/fakes.h"
#include "platform/irq/irq_base.h"
#include "platform/irq/irq_chip_gen.h"

class Test_irq : public Irq_base
{
public:
  Test_irq() : Irq_base(count_hit) {}

  void switch_mode(bool is_edge) override { modes.push_back(is_edge); }

  static void count_hit(Irq_base *irq, Mword arg)
  {
    static_cast<Test_irq *>(irq)->hits.push_back(arg);
  }

  std::vector<bool> modes;
  std::vector<Mword> hits;
};

class Test_chip : public Irq_chip_gen
{
public:
  explicit Test_chip(Mword pins, uint64_t edge_pins = 0) : edge_pins(edge_pins) { init_pins(pins); }

  void mask(Mword pin) override { log("mask", pin); }
  void unmask(Mword pin) override { log("unmask", pin); }
  void ack(Mword pin) override { log("ack", pin); }
  void mask_and_ack(Mword pin) override { log("mask_and_ack", pin); }
  int set_mode(Mword pin, Mword mode) override
  {
    log("set_mode " + std::to_string(mode), pin);
    return 0;
  }
  bool is_edge_triggered(Mword pin) const override { return pin < 64 && (edge_pins >> pin & 1); }
  bool set_cpu(Mword pin, unsigned cpu) override
  {
    log("set_cpu " + std::to_string(cpu), pin);
    return true;
  }
  char const *chip_type() const override { return "Test"; }

  void log(std::string const &op, Mword pin)
  {
    calls.push_back(op + " " + std::to_string(pin));
    irqs_off_in_call.push_back(Fake::cpu.irqs_off);
  }

  uint64_t edge_pins;         // the first 64 pins; the others are level-triggered
  std::vector<std::string> calls;
  std::vector<bool> irqs_off_in_call;
};
