// A client of the root task, started by its test build: every case prints
// "vum-client: <case>: ok" or what it saw instead.
#include <stdio.h>
#include <string.h>
#include <string>
#include "ipc/clients.h"
#include "qb/ops.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

using namespace Tavo;

namespace {

std::string failure;

void check(bool ok, char const *what, long got)
{
  if (!ok && failure.empty())
    {
      char b[160];
      snprintf(b, sizeof(b), "%s (got %ld)", what, got);
      failure = b;
    }
}
#define CHECK_EQ(a, b) do { auto const v_ = (a); check(v_ == (b), #a " == " #b, long(v_)); } while (0)

void verdict(char const *name)
{
  printf("vum-client: %s: %s\n", name, failure.empty() ? "ok" : failure.c_str());
  failure.clear();
}

// Slots of this client, handed out upwards from the environment's first free one.
qb_cap_sel_t next_slot;
qb_cap_sel_t slot()
{
  qb_cap_sel_t s = next_slot;
  next_slot += 0x1000;
  return s;
}

struct Slots : Slot_alloc
{
  qb_cap_sel_t alloc() override { return slot(); }
  void free(qb_cap_sel_t) override {}
} slots;

// Where dataspaces are mapped in this task (it has no region map).
qb_addr_t next_window = 0x20000000;

// Maps one page of ds at offset and answers its address (0 on failure, *err set).
char *map_page(qb_cap_sel_t ds, qb_umword_t offset, unsigned flags, int *err, unsigned order = 12)
{
  qb_addr_t const w = next_window;
  next_window += 0x400000;
  unsigned o = order;
  *err = Dataspace::map_region(ds, offset, &o, flags, w);
  return *err < 0 ? nullptr : reinterpret_cast<char *>(uintptr_t(w));
}

long create(qb_cap_sel_t factory, qb_cap_sel_t target, std::initializer_list<qb_umword_t> words)
{
  qb_utcb_t *u = qb_utcb();
  unsigned n = 0;
  for (qb_umword_t w : words)
    u->mr[n++] = w;
  u->buf_desc = 0;
  u->br[0] = target | QB_RCV_BUF_SINGLE_CAP;
  return qb_reply_result(qb_invoke(qb_msg_tag(QB_PROTO_FACTORY, n, 0, 0), factory | QB_OP_CALL), u);
}

long raw_call(qb_cap_sel_t obj, int proto, std::initializer_list<qb_umword_t> words)
{
  qb_utcb_t *u = qb_utcb();
  unsigned n = 0;
  for (qb_umword_t w : words)
    u->mr[n++] = w;
  u->buf_desc = 0;
  u->br[0] = 0;
  return qb_reply_result(qb_invoke(qb_msg_tag(proto, n, 0, 0), obj | QB_OP_CALL), u);
}

void write_log(qb_cap_sel_t log, char const *text)
{
  qb_utcb_t *u = qb_utcb();
  unsigned const n = unsigned(strlen(text));
  u->mr[0] = 0;
  u->mr[1] = n;
  memcpy(&u->mr[2], text, n);
  qb_invoke(qb_msg_tag(QB_PROTO_LOG, 2 + (n + 3) / 4, 0, 0), log | QB_OP_SEND);
}

qb_umword_t const i4 = 0x40001, s4 = 0x40081;

void rom_files()
{
  long f = resolve_path_cap(env(), slots, "rom/hello.txt", 13, 0);
  check(f > 0, "rom/hello.txt resolved", f);
  if (f > 0)
    {
      CHECK_EQ(Dataspace::info(qb_cap_sel_t(f)), 33u);
      int err;
      char *p = map_page(qb_cap_sel_t(f), 0, 0, &err);
      check(p && !memcmp(p, "Hello from the boot file system.\n", 33), "file bytes", err);
    }
  long d = resolve_path_cap(env(), slots, "rom/.dirinfo", 12, 0);
  int err = 0;
  char *p = d > 0 ? map_page(qb_cap_sel_t(d), 0, 0, &err) : nullptr;
  check(p && strstr(p, "9:hello.txt\n"), ".dirinfo lists hello.txt", err);
  CHECK_EQ(resolve_path_cap(env(), slots, "rom/nope", 8, 0), -2);
  verdict("rom");
}

void own_name_space(qb_cap_sel_t rom)
{
  qb_cap_sel_t ns = slot();
  CHECK_EQ(create(Mem_alloc_cap, ns, { 0x4001 }), 0);
  qb_cap_sel_t const log = Log_cap;
  CHECK_EQ(Namespace::register_obj(ns, 5, "a", 1, log | 7), 0);
  CHECK_EQ(Namespace::register_obj(ns, 5, "a", 1, log | 7), -17);
  CHECK_EQ(Namespace::register_obj(ns, 0x205, "a", 1, log | 7), 0);
  CHECK_EQ(Namespace::register_obj(ns, 5, "a/b", 3, log | 7), -22);
  CHECK_EQ(Namespace::register_obj(ns, 5, "later", 5, QB_INVALID_CAP), 0);
  CHECK_EQ(Namespace::query_timeout(ns, "later", slot(), 30), -11);
  // A rest that leaves no room for the capability in the reply.
  CHECK_EQ(Namespace::register_obj(ns, 5, "n", 1, log | 7), 0);
  std::string rest = "n/" + std::string(237, 'x');
  qb_umword_t item[2];
  CHECK_EQ(Namespace::query(ns, rest.data(), unsigned(rest.size()), slot() | 0xa, nullptr, nullptr, nullptr, item),
           -1002);
  CHECK_EQ(Namespace::unlink(ns, "a", 1), 0);
  CHECK_EQ(Namespace::unlink(ns, "a", 1), -2);
  CHECK_EQ(Namespace::unlink(rom, "hello.txt", 9), -13);
  verdict("name space");
}

void page_wise()
{
  qb_cap_sel_t ds = slot();
  CHECK_EQ(Mem_alloc::alloc(Mem_alloc_cap, 0x10000, ds), 0);
  int err;
  char *p = map_page(ds, 0x3000, 2, &err);
  check(p && p[0] == 0 && p[4095] == 0, "zero on first touch", err);
  if (p)
    memcpy(p, "written", 8);
  CHECK_EQ(Dataspace::allocate(ds, 0, 0x10000), 0);
  CHECK_EQ(Dataspace::allocate(ds, 0x10000, 1), -34);
  check(!map_page(ds, 0x10000, 0, &err) && err == -34, "map past the end", err);
  check(!map_page(ds, 0x12000, 0, &err) && err == -34, "map past the end again", err);
  long f = resolve_path_cap(env(), slots, "rom/hello.txt", 13, 0);
  CHECK_EQ(Dataspace::copy_in(ds, 0x1000, qb_cap_sel_t(f) | 7, 0, 0x1000), 0);
  char *c = map_page(ds, 0x1000, 0, &err);
  check(c && !memcmp(c, "Hello from", 10), "copy_in shares the file's page", err);
  char *w = map_page(ds, 0x1000, 2, &err);
  if (w)
    w[0] = 'J';
  char *again = map_page(qb_cap_sel_t(f), 0, 0, &err);
  check(again && again[0] == 'H', "a write copies instead of changing the file", err);
  CHECK_EQ(Dataspace::clear(ds, 0x3000, 0x1000), 0);
  char *cl = map_page(ds, 0x3000, 0, &err);
  check(cl && cl[0] == 0, "clear", err);
  CHECK_EQ(Dataspace::copy_in(ds, 0, Log_cap | 7, 0, 16), -22);
  // A read-only capability of the same dataspace refuses a write mapping.
  qb_cap_sel_t ro = slot();
  qb_utcb_t *u = qb_utcb();
  u->mr[0] = QB_TASK_OP_MAP;
  u->mr[1] = ro;
  u->mr[2] = qb_fpage_obj(ds, 0, QB_CAP_RIGHT_R).raw;
  u->mr[3] = QB_MAP_ITEM_MAP;
  u->mr[4] = qb_fpage_obj(Task_cap, 0, QB_CAP_RIGHTS_RWS).raw;
  qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 1, 0), Task_cap | QB_OP_CALL);
  check(!map_page(ro, 0x2000, 2, &err) && err == -1, "write map through a read-only capability", err);
  check(map_page(ro, 0x2000, 0, &err) != nullptr, "read map through a read-only capability", err);
  qb_cap_sel_t big = slot();
  CHECK_EQ(Mem_alloc::alloc(Mem_alloc_cap, 0x10000, big, 1, 16), 0);
  unsigned order = 16;
  qb_addr_t win = 0x30000000;
  CHECK_EQ(Dataspace::map_region(big, 0, &order, 0, win), 0);
  CHECK_EQ(order, 16u);
  verdict("dataspace");
}

void child_allocator()
{
  qb_umword_t before[5], after[5];
  auto figures = [](qb_umword_t *out) {
    raw_call(Mem_alloc_cap, TAVO_PROTO_MEM_ALLOC, { 0 });
    memcpy(out, qb_utcb()->mr, 20);
  };
  figures(before);
  qb_cap_sel_t child = slot();
  CHECK_EQ(create(Mem_alloc_cap, child, { qb_umword_t(-15), i4, 0x10000 }), 0);
  qb_cap_sel_t a = slot(), b = slot();
  CHECK_EQ(Mem_alloc::alloc(child, 0xc000, a, 1), 0);
  CHECK_EQ(Mem_alloc::alloc(child, 0x8000, b, 1), -12);
  CHECK_EQ(create(Mem_alloc_cap, slot(), { qb_umword_t(-15), i4, 0 }), -22);
  CHECK_EQ(create(child, slot(), { 0x4004 }), -19);
  CHECK_EQ(create(child, slot(), { 0x4000, s4, 0x1000, i4, 1, i4, 31 }), -22);
  // Dropping the child's capabilities ends it with everything it made.
  qb_utcb_t *u = qb_utcb();
  for (qb_cap_sel_t c : { a, child })
    {
      u->mr[0] = QB_TASK_OP_UNMAP;
      u->mr[1] = QB_UNMAP_SELF;
      u->mr[2] = qb_fpage_obj(c, 0, 0xf).raw;
      qb_invoke(qb_msg_tag(QB_PROTO_TASK, 3, 0, 0), Task_cap | QB_OP_CALL);
    }
  qb_sleep(20);
  figures(after);
  CHECK_EQ(after[1], before[1]);
  CHECK_EQ(after[3], before[3]);
  verdict("allocator");
}

void logs()
{
  qb_cap_sel_t l = slot();
  qb_umword_t w[4];
  memcpy(w, "client2\0", 8);
  CHECK_EQ(create(Mem_alloc_cap, l, { qb_umword_t(-13), 0x80002, w[0], w[1], 0x20002, 'G' }), 0);
  write_log(l, "hi\n");
  qb_cap_sel_t a = slot(), b = slot(), t = slot();
  create(Mem_alloc_cap, a, { qb_umword_t(-13), 0x20002, 'A', 0 });
  create(Mem_alloc_cap, b, { qb_umword_t(-13), 0x20002, 'B', 0 });
  write_log(a, "abc");
  write_log(b, "x\n");
  write_log(a, "d\n");
  memcpy(w, "twelve_chars", 12);
  create(Mem_alloc_cap, t, { qb_umword_t(-13), 0xd0002, w[0], w[1], w[2], 0 });
  write_log(t, "cut\n");
  CHECK_EQ(raw_call(l, QB_PROTO_LOG, { 1, 0 }), -38);
  CHECK_EQ(raw_call(l, QB_PROTO_LOG, { 0 }), -22);
  CHECK_EQ(create(Mem_alloc_cap, slot(), { qb_umword_t(-13), 0x2 }), -22);
  verdict("log");
}

void malformed(qb_cap_sel_t rom)
{
  qb_cap_sel_t ds = slot();
  Mem_alloc::alloc(Mem_alloc_cap, 0x1000, ds);
  struct { qb_cap_sel_t obj; int proto; } const servers[] = {
    { rom, TAVO_PROTO_NAMESPACE }, { ds, TAVO_PROTO_DATASPACE }, { Mem_alloc_cap, TAVO_PROTO_MEM_ALLOC },
  };
  for (auto const &s : servers)
    {
      CHECK_EQ(raw_call(s.obj, s.proto, {}), -1001);
      CHECK_EQ(raw_call(s.obj, 0x4007, { 0 }), -39);
      CHECK_EQ(raw_call(s.obj, s.proto, { 77 }), -38);
    }
  CHECK_EQ(raw_call(rom, TAVO_PROTO_NAMESPACE, { 0, 40 }), -1001);
  qb_cap_sel_t log = slot();
  qb_umword_t tag = 'l';
  create(Mem_alloc_cap, log, { qb_umword_t(-13), 0x20002, tag });
  CHECK_EQ(raw_call(log, QB_PROTO_LOG, {}), -22);
  CHECK_EQ(raw_call(log, 0x4007, { 0 }), -39);
  CHECK_EQ(raw_call(log, QB_PROTO_LOG, { 5, 0 }), -38);
  CHECK_EQ(create(Mem_alloc_cap, slot(), { 0x4000, 0x80081 }), -1001);
  // An exception message gets no answer: the call's receive phase times out.
  qb_utcb_t *u = qb_utcb();
  qb_msg_tag_t t = qb_invoke(qb_msg_tag(QB_PROTO_EXCEPTION, 0, 0, 0), rom | QB_OP_CALL, qb_sleep_timeout(20000));
  check(qb_msg_tag_has_error(t) && qb_utcb_error_code(u) == QB_IPC_RETIMEOUT, "-5 unanswered", long(t.raw));
  CHECK_EQ(Dataspace::info(ds), 0x1000u);
  verdict("servers");
}

} // namespace

int main()
{
  next_slot = qb_cap_sel(env()->first_free_cap);
  printf("vum-client: start\n");
  long rom = resolve_path_cap(env(), slots, "rom", 3, 0);
  rom_files();
  own_name_space(qb_cap_sel_t(rom));
  page_wise();
  child_allocator();
  logs();
  malformed(qb_cap_sel_t(rom));
  printf("vum-client: done\n");
  return 0;
}
