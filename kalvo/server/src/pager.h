#pragma once
// The root pager's server: page faults of its clients, the root-pager protocol (RAM
// ranges, I/O memory, free blocks, the kernel info page, a usage dump), new gates to
// itself through the factory protocol, and the meta protocol. One thread serves all.
#include "mem_man.h"
#include "qb/abi.h"

namespace Qb { class Basic_ostream; }

namespace Kalvo {

// Codes of the root-pager protocol: word 0 = 0xffffff00 | code, bits 4-7 decide.
enum Kalvo_request : Mword
{
  Map_ram = 0x60,
  Map_iomem = 0x70,
  Map_iomem_cached = 0x80,
  Map_free_page = 0x90,
  Map_kip = 0xa0,
  Debug_dump = 0xc0,
};

class Pager
{
public:
  enum : Mword
  {
    First_gate_slot = 0xc000,        // slot 12
    Gate_slot_limit = 0x1000000,     // slot 4096
  };

  Pager(Mem_man *ram, Mem_man *io, Node_pool *pool, Qb::Basic_ostream *out, Mword kip)
  : _ram(ram), _io(io), _pool(pool), _out(out), _kip(kip)
  {}

  // Serves one received message (tag, label word, words in u): answers the reply tag
  // and leaves the reply's words and items in u.
  qb_msg_tag_t dispatch(qb_msg_tag_t tag, Mword label, qb_utcb_t *u);

  // Waits for messages on every gate and serves them, for good.
  [[noreturn]] void loop();

  void dump_all() const;
  Mword next_gate() const { return _next_gate; }

private:
  qb_msg_tag_t page_fault(Mword client, qb_utcb_t *u);
  qb_msg_tag_t request(qb_msg_tag_t tag, Mword client, qb_utcb_t *u);
  qb_msg_tag_t map_range(Mword code, Mword client, qb_utcb_t *u);
  qb_msg_tag_t map_free_page(Mword client, qb_utcb_t *u);
  qb_msg_tag_t create_gate(qb_msg_tag_t tag, Mword label, qb_utcb_t *u);
  qb_msg_tag_t meta(qb_msg_tag_t tag, qb_utcb_t *u);

  Mem_man *_ram;
  Mem_man *_io;
  Node_pool *_pool;
  Qb::Basic_ostream *_out;
  Mword _kip;
  Mword _next_gate = First_gate_slot;
};

} // namespace Kalvo
