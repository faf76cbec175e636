// The system-call fuzzer: started by the kernel as the root task, next to the real
// root pager. Its command line gives the seed (seed=), the number of operations
// (ops=) and from which operation on each one is printed (trace=). The seed is
// printed first; every few thousand operations a health check destroys everything
// the fuzzer made and checks that a call/reply round trip works, that the memory
// quota of its factory is back where it started and that the root pager answers.
// The last line is "fuzz: N operations, F kernel faults, quota delta D".
#include "fuzz.h"
#include "cstr.h"
#include "objects.h"
#include "print.h"
#include "qb/boot_info.h"
#include "qb/kip.h"
#include "workers.h"

namespace Fuzz {

State st;
unsigned shadow_next;      // shadow slots used since the last health check
int format(char *buf, size_t size, char const *fmt, ...);

namespace {

enum : Mword
{
  Default_seed = 0x5eed,
  Default_ops = 20000,
  Progress_every = 1000,
  Quota_limit = 0x100000,
  Factory_overhead = 60,
  Main_prio = 100,
  Ring = 128,
  Line = 100,
  Req_prefix = 0xffffff00,
  Map_free = 0x90,
  Map_kip = 0xa0,
};

char ring[Ring][Line];
unsigned ring_next;      // notes written so far

// --- the command line -----------------------------------------------------------------

bool parse_number(char const *s, uint64_t *v)
{
  uint64_t n = 0;
  unsigned base = 10;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    {
      base = 16;
      s += 2;
    }
  bool any = false;
  for (; *s && *s != ' '; ++s, any = true)
    {
      unsigned d;
      if (*s >= '0' && *s <= '9')
        d = unsigned(*s - '0');
      else if (base == 16 && *s >= 'a' && *s <= 'f')
        d = unsigned(*s - 'a' + 10);
      else if (base == 16 && *s >= 'A' && *s <= 'F')
        d = unsigned(*s - 'A' + 10);
      else
        return false;
      n = n * base + d;
    }
  *v = n;
  return any;
}

bool starts(char const *s, char const *w) { for (; *w; ++s, ++w) if (*s != *w) return false; return true; }

void parse_cmdline(char const *c)
{
  for (char const *p = c; p && *p;)
    {
      while (*p == ' ')
        ++p;
      uint64_t v;
      if (starts(p, "seed=") && parse_number(p + 5, &v))
        st.seed = v;
      else if (starts(p, "ops=") && parse_number(p + 4, &v))
        st.ops_total = Mword(v);
      else if (starts(p, "health=") && parse_number(p + 7, &v) && v)
        st.health_every = Mword(v);
      else if (starts(p, "running=") && parse_number(p + 8, &v))
        {
          st.running_threads_ok = v != 0;
          st.exregs_running_ok = v != 0;
          st.worker_kinds_from = v ? 0 : 3;
          if (v)
            st.op_mask |= Mword(1) << 3;
          else
            st.op_mask &= ~(Mword(1) << 3);
        }
      else if (starts(p, "no_phase=") && parse_number(p + 9, &v))
        st.no_phase_ok = v != 0;
      else if (starts(p, "workers=") && parse_number(p + 8, &v))
        st.worker_kinds_from = unsigned(v);
      else if (starts(p, "kinds=") && parse_number(p + 6, &v))
        st.op_mask = Mword(v);
      else if (starts(p, "trace=") && parse_number(p + 6, &v))
        st.trace_from = Mword(v);
      while (*p && *p != ' ')
        ++p;
    }
}

// The root task's command line, from the boot information the kernel info page names.
char const *root_cmdline(Mword kip)
{
  Qb::Kip const *k = reinterpret_cast<Qb::Kip const *>(kip);
  auto const *bi = reinterpret_cast<Qb::Boot_info const *>(Mword(k->user_ptr));
  if (!bi)
    return nullptr;
  auto const *mods = reinterpret_cast<Qb::Boot_module const *>(Mword(bi->mods));
  for (uint64_t i = 0; i < bi->mods_count; ++i)
    if (mods[i].type() == Qb::Boot_module::Root_task)
      return reinterpret_cast<char const *>(Mword(mods[i].cmdline));
  return nullptr;
}

// --- the root pager at start ----------------------------------------------------------

// A request whose answer lands at the address it names; the mapped flexpage word.
Mword pager_map(Mword code, Mword word1)
{
  qb_utcb_t *u = Rt::utcb();
  clear_buffers(u);
  u->mr[0] = Req_prefix | code;
  u->mr[1] = word1;
  u->br[0] = QB_RCV_BUF_MAP;
  u->br[1] = QB_FPAGE_WHOLE_SPACE | QB_FPAGE_RWX;
  Rt::Result r = Rt::call(sel(S_kalvo), Rt::tag(QB_PROTO_KALVO, 2));
  clear_buffers(u);
  if (Rt::result_code(r) < 0 || !qb_msg_tag_items(qb_msg_tag_from_raw(r.tag)))
    return 0;
  return u->mr[0];
}

// --- quota --------------------------------------------------------------------------

int make_factory(Mword slot, Mword limit)
{ return Rt::create_factory(sel(S_factory), slot, limit); }

void delete_slot(Mword slot)
{ Rt::task_unmap(sel(S_task), qb_fpage_obj(slot, 0, 0xf), 0xc0000000); }

// What the fuzz factory can still give, to within one factory's overhead: child
// factories of falling sizes are made until none fits, then deleted again.
Mword quota_available()
{
  Mword total = 0;
  unsigned used = 0;
  for (int k = 30; k >= 0 && used < Fuzz_count; --k)
    {
      Mword limit = Mword(1) << k;
      if (make_factory(fuzz_sel(used), limit) == 0)
        {
          total += limit + Factory_overhead;
          ++used;
          ++k;        // the same size may fit again
        }
    }
  Rt::task_unmap(sel(S_task), qb_fpage_obj(fuzz_sel(0), Fuzz_order, 0xf), 0xc0000000);
  return total;
}

// True when everything the fuzz factory gave is back: a child factory of its whole
// limit fits. Deletions finish after a grace period, so it is asked a few times.
bool quota_back()
{
  for (unsigned tries = 0; tries < 200; ++tries)
    {
      int rr = make_factory(sel(S_probe), st.quota_limit - Factory_overhead);
      if (rr == 0)
        {
          delete_slot(sel(S_probe));
          return true;
        }
      Rt::sleep_us(5000);
    }
  return false;
}

// --- health -------------------------------------------------------------------------

bool round_trip()
{
  qb_utcb_t *u = Rt::utcb();
  for (unsigned tries = 0; tries < 5; ++tries)
    {
      clear_buffers(u);
      u->mr[0] = Echo_magic;
      u->mr[1] = st.ops;
      Rt::Result r = Rt::call(sel(S_echo_gate), Rt::tag(0, 2), 0,
                              Rt::timeouts(qb_timeout_from_us(1000000), qb_timeout_from_us(1000000)));
      if (!r.failed() && r.proto() == 0 && r.words() == 2 && u->mr[0] == ~Mword(Echo_magic)
          && u->mr[1] == st.ops)
        return true;
    }
  fault("the call/reply round trip through the echo gate failed");
  return false;
}

void destroy_everything()
{
  Rt::task_unmap(sel(S_task), qb_fpage_obj(fuzz_sel(0), Fuzz_order, 0xf), 0xc0000000);
  Rt::task_unmap(sel(S_task), qb_fpage_obj(sel(Shadow_first), Shadow_order, 0xf), 0xc0000000);
  set_kind_range(0, Fuzz_count, Empty);
  shadow_next = 0;
}

void health_check()
{
  note("health check");
  round_trip();
  destroy_everything();
  if (quota_back())
    st.quota_delta = 0;
  else
    {
      st.quota_delta = long(st.quota_limit) - long(quota_available());
      int small = make_factory(sel(S_probe), 1);
      delete_slot(sel(S_probe));
      fault("the fuzz factory's quota did not come back: about %ld bytes are missing (a small factory: %d)",
            st.quota_delta, small);
    }
  pager_answers();
}

void progress_line()
{
  Rt::print("fuzz: %lu operations, %lu kernel faults\n", st.ops, st.faults);
}

bool setup()
{
  Mword kip = pager_map(Map_kip, 0) & QB_FPAGE_ADDR_MASK;
  if (!kip || reinterpret_cast<Qb::Kip const *>(kip)->magic != Qb::Kip::Magic)
    {
      Rt::print("fuzz: FAIL no kernel info page from the root pager\n");
      return false;
    }
  st.seed = Default_seed;
  st.ops_total = Default_ops;
  parse_cmdline(root_cmdline(kip));
  st.rng = Rng(st.seed);
  use_rng(&st.rng);
  Rt::print("fuzz: seed 0x%llx, %lu operations\n", (unsigned long long)st.seed, st.ops_total);
  pager_learn_kip(kip);

  qb_sched_param_t p{ 0, 1, Main_prio, 0 };
  qb_scheduler_run_thread(sel(S_sched), sel(S_main), p);

  Mword scratch = pager_map(Map_free, qb_fpage_mem(0, Scratch_order, 0).raw);
  if (!scratch)
    {
      Rt::print("fuzz: FAIL no scratch memory from the root pager\n");
      return false;
    }
  st.scratch = scratch & QB_FPAGE_ADDR_MASK;
  pager_check_grant(4, st.scratch, Scratch_order, true, true);

  st.quota_limit = Quota_limit;
  if (Rt::create_factory(sel(S_root_factory), sel(S_factory), st.quota_limit) != 0
      || !start_service_threads(st.seed))
    {
      Rt::print("fuzz: FAIL could not set up the fuzz factory and the service threads\n");
      return false;
    }
  return true;
}

} // namespace

void shadow(unsigned index)
{
  if (shadow_next >= Shadow_count)
    return;
  Rt::task_map(sel(S_task), sel(S_task), qb_fpage_obj(fuzz_sel(index), 0, 0xf),
               qb_map_item_ctl(sel(Shadow_first + shadow_next), 0));
  ++shadow_next;
}

bool shadow_full() { return shadow_next + 8 >= Shadow_count; }

int format(char *buf, size_t size, char const *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = Rt::vformat(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

void note(char const *fmt, ...)
{
  char *line = ring[ring_next++ % Ring];
  int n = format(line, 16, "#%lu ", st.ops);
  if (n > 15)
    n = 15;
  va_list ap;
  va_start(ap, fmt);
  Rt::vformat(line + n, Line - n, fmt, ap);
  va_end(ap);
  if (st.ops >= st.trace_from)
    Rt::print("fuzz: %s\n", line);
}

void dump_recent(char const *why)
{
  Rt::print("fuzz: %s at operation %lu of seed 0x%llx; the last operations:\n", why, st.ops,
            (unsigned long long)st.seed);
  for (unsigned i = 0; i < Ring; ++i)
    {
      char const *line = ring[(ring_next + i) % Ring];
      if (line[0])
        Rt::print("fuzz:   %s\n", line);
    }
  Rt::print("fuzz: replay with seed=0x%llx ops=%lu trace=%lu\n", (unsigned long long)st.seed, st.ops + 1,
            st.ops > Ring ? st.ops - Ring : 0);
}

void fault(char const *fmt, ...)
{
  char text[200];
  va_list ap;
  va_start(ap, fmt);
  Rt::vformat(text, sizeof(text), fmt, ap);
  va_end(ap);
  ++st.faults;
  Rt::print("fuzz: FAIL %s\n", text);
  dump_recent("fault");
}

} // namespace Fuzz

int main()
{
  using namespace Fuzz;
  if (!setup())
    return 0;
  health_check();
  for (st.ops = 0; st.ops < st.ops_total; ++st.ops)
    {
      st.progress = st.ops;
      random_operation();
      if ((st.ops + 1) % st.health_every == 0 || shadow_full())
        health_check();
      if ((st.ops + 1) % Progress_every == 0)
        progress_line();
    }
  health_check();
  Rt::print("fuzz: %lu operations, %lu kernel faults, quota delta %ld\n", st.ops, st.faults, st.quota_delta);
  st.finished = true;
  Rt::print("fuzz: done\n");
  return 0;
}
