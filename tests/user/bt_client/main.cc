// Started next to the backtrace service, in place of a crashed program whose runtime
// would report the fault: three nested calls, the innermost takes the registers a fault
// there would leave and sends them to the service with the two gates it reads the task
// through; then it serves the service's memory reads (the runtime's remote-access
// object) and region queries (over the root task's map) until it is told to end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "backtrace_request.h"
#include "ipc/server.h"
#include "qb/err.h"
#include "qb/protocols.h"
#include "remote_access.h"
#include "sys/env.h"
#include "sys/invoke.h"

namespace {

enum : qb_umword_t { Rm_find = 2, Rm_get_regions = 5, Rm_get_info = 7 };

qb_msg_tag_t answer(int label) { return qb_msg_tag(label, 0, 0, 0); }

qb_msg_tag_t call_rm(unsigned words)
{
  qb_utcb_t *u = qb_utcb();
  u->buf_desc = 0;
  u->br[0] = 0;
  return qb_invoke(qb_msg_tag(TAVO_PROTO_RM, words, 0, 0), (Tavo::env()->rm & QB_CAP_MASK) | QB_OP_CALL);
}

// The region of the root task's map that holds addr: start and end, or false.
bool region_of(qb_umword_t addr, qb_umword_t *start, qb_umword_t *end)
{
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = Rm_get_regions;
  u->mr[1] = addr;
  qb_msg_tag_t const t = call_rm(2);
  if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) <= 0 || qb_msg_tag_words(t) < 2)
    return false;
  *start = u->mr[0];
  *end = u->mr[1];
  return *start <= addr && addr <= *end;
}

class Own_memory : public Tavo::Remote_memory
{
public:
  int fault_in(uint32_t addr) override
  {
    qb_umword_t s, e;
    return region_of(addr, &s, &e) ? 0 : -QB_ENOMEM;
  }
  uint8_t byte(uint32_t addr) override { return *reinterpret_cast<uint8_t const volatile *>(uintptr_t(addr)); }
};

class Remote_access_obj : public Qb::Epiface, Tavo::Remote_access_host
{
public:
  Remote_access_obj() : _ra(_mem, *this) {}

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u) override
  {
    Tavo::Remote_access_reply const r = _ra.dispatch(int(qb_msg_tag_label(tag)), u->mr, qb_msg_tag_words(tag),
                                                    2 * qb_msg_tag_items(tag));
    if (!r.send)
      return answer(-QB_ENOREPLY);
    u->mr[0] = r.mr[0];
    u->mr[1] = r.mr[1];
    return qb_msg_tag(r.label, r.words, 0, 0);
  }

  void print(char const *line) override { printf("bt-client: %s", line); }

  void exit(int value) override
  {
    printf("bt-client: told to end with %d\n", value);
    fflush(stdout);
    ::exit(value);
  }

private:
  Own_memory _mem;
  Tavo::Remote_access _ra;
};

// find and get_info as the in-task map answers them, from the root task's map.
class Region_map_obj : public Qb::Epiface
{
public:
  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t, qb_utcb_t *u) override
  {
    unsigned const words = qb_msg_tag_words(tag);
    if (qb_msg_tag_label(tag) != TAVO_PROTO_RM)
      return answer(-QB_EBADPROTO);
    if (words < 2)
      return answer(-QB_EMSGTOOSHORT);
    switch (u->mr[0])
      {
      case Rm_find:
        {
          qb_umword_t start, end;
          if (!region_of(u->mr[1], &start, &end))
            return answer(-QB_ENOENT);
          u->mr[0] = start;
          u->mr[1] = end + 1 - start;
          u->mr[2] = 0;
          u->mr[3] = 0;
          u->mr[4] = 0;
          u->mr[5] = 0;
          u->mr[6] = QB_INVALID_CAP;
          return qb_msg_tag(0, 7, 0, 0);
        }
      case Rm_get_info:
        {
          qb_msg_tag_t const t = call_rm(2);
          if (qb_msg_tag_has_error(t))
            return answer(-QB_EIO);
          return qb_msg_tag(qb_msg_tag_label(t), qb_msg_tag_words(t), 0, 0);
        }
      default:
        return answer(-QB_ENOSYS);
      }
  }
};

Tavo::Util::Registry_server *server;
Remote_access_obj remote_access;
Region_map_obj region_map;
// Keeps the compiler from taking the innermost call for one that never returns.
bool volatile serving = true;

// A backtrace request of `words` words with the first `items` of the built request's
// items; the service's answer as the runtime reads it.
int send_request(Tavo::Backtrace_request const &req, unsigned words, unsigned items)
{
  qb_utcb_t *u = qb_utcb();
  memcpy(u->mr, req.mr, words * sizeof(u->mr[0]));
  memcpy(&u->mr[words], &req.mr[Tavo::Backtrace_request::Words], 2 * items * sizeof(u->mr[0]));
  u->buf_desc = 0;
  u->br[0] = 0;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(TAVO_PROTO_DBG_EVENTS, words, items, 0),
                                   (Tavo::env()->dbg_events & QB_CAP_MASK) | QB_OP_CALL);
  return Tavo::backtrace_request_result(qb_msg_tag_has_error(t) ? int(qb_utcb_error_code(u)) : 0,
                                        qb_msg_tag_label(t), qb_msg_tag_items(t));
}

// Requests the service must refuse without queueing anything; then the real one.
int request_backtrace(Tavo::Exc_regs const &regs)
{
  qb_cap_sel_t const ra = server->registry()->register_obj(&remote_access);
  qb_cap_sel_t const rm = server->registry()->register_obj(&region_map);
  Tavo::Backtrace_request req;
  if (int const e = req.build(regs, ra, rm))
    return e;
  enum : unsigned { Words = Tavo::Backtrace_request::Words, Items = Tavo::Backtrace_request::Items };
  printf("bt-client: one item: %d\n", send_request(req, Words, 1));
  printf("bt-client: 22 words: %d\n", send_request(req, Words - 1, Items));
  // The service's own gate reaches it as a name of its own, not as a capability.
  Tavo::Backtrace_request local;
  local.build(regs, Tavo::env()->dbg_events, rm);
  printf("bt-client: local capability: %d\n", send_request(local, Words, Items));
  req.mr[0] = 1;
  printf("bt-client: opcode 1: %d\n", send_request(req, Words, Items));
  req.mr[0] = 0;
  return send_request(req, Words, Items);
}

[[gnu::noinline]] int crash_here(int depth)
{
  Tavo::Exc_regs regs{};
  asm volatile("mov %0, sp\n\t"
               "mov %1, lr\n\t"
               "adr %2, 1f\n"
               "1:\n\t"
               : "=r"(regs.sp), "=r"(regs.ulr), "=r"(regs.ip));
#ifdef __thumb__
  regs.cpsr = 0x30;
#else
  regs.cpsr = 0x10;
#endif
  regs.pfa = 0;
  int const r = request_backtrace(regs);
  printf("bt-client: backtrace requested: %d\n", r);
  fflush(stdout);
  if (serving)
    server->loop();
  return depth + r;
}

[[gnu::noinline]] int level2(int depth) { return crash_here(depth + 1) + 1; }
[[gnu::noinline]] int level1(int depth) { return level2(depth + 1) + 1; }

} // namespace

int main()
{
  Tavo::Env const *e = Tavo::env();
  static Qb::Counting_cap_alloc_iface slots;
  static Tavo::Util::Registry_server loop(e->main_thread, e->factory, &slots);
  server = &loop;
  if (qb_cap_is_invalid(e->dbg_events))
    {
      printf("bt-client: no debug-event capability\n");
      return 1;
    }
  int const r = level1(0);
  printf("bt-client: not ended (%d)\n", r);
  return r;
}
