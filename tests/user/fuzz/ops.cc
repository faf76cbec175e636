// The operations of the system-call fuzzer: invocations of every kernel object it
// holds or creates, with random selectors, tags, words, typed items, buffers and
// timeouts, map and unmap of random flexpages, thread control and ex_regs, the cache
// call and deletion. A few forms are kept from what would break the fuzzer itself
// rather than the kernel (its own threads, slots and memory); the notes say which.
#include "fuzz.h"
#include "cstr.h"
#include "print.h"
#include "objects.h"
#include "workers.h"

namespace Fuzz {

namespace {

qb_utcb_t *u() { return Rt::utcb(); }

enum : Mword
{
  Task_map = 0,
  Task_unmap = 1,
  Task_cap_info = 2,
  Task_add_ku_mem = 3,
  Unmap_me_too = 0x80000000,
  Unmap_delete = 0x40000000,
  Abs_br_first = 50,        // absolute timeouts read their time from here on
  Buf_limit = 40,           // receive buffers lie below this register
  Max_prio = 99,            // the fuzzer's own threads run above
};

unsigned random_fuzz_index() { return rng().below(Fuzz_count); }

// A fuzz slot other than the fuzzer's own worker threads.
unsigned random_object_index() { return Own_workers + rng().below(Fuzz_count - Own_workers); }

// Capabilities that may travel anywhere: none lets the holder hurt the fuzzer's own
// threads, slots or memory, and none carries the delete right.
Mword const shareable[] = { sel(S_log), sel(S_kalvo), sel(S_sched), sel(S_factory) };

// A capability to name in an item: mostly fuzz slots, sometimes a shareable base
// capability, an empty slot or one out of range.
Mword item_cap_sel(unsigned *rights_mask)
{
  *rights_mask = 0xff;
  switch (rng().below(10))
    {
    case 0: *rights_mask = ~Mword(QB_CAP_RIGHT_D); return rng().pick(shareable);
    case 1: return sel(S_empty);
    case 2: return sel(0x40000 + rng().below(0x1000));
    default: return fuzz_sel(random_fuzz_index());
    }
}

qb_fpage_t random_obj_fpage()
{
  unsigned mask;
  Mword s = item_cap_sel(&mask);
  unsigned order = rng().chance(80) ? 0 : rng().below(8);
  // A flexpage of several slots stays inside the fuzz range: one around a base slot
  // would take the fuzzer's own capabilities (with the delete right) along.
  // (Destroying a task deletes what it holds with the delete right.)
  if (order)
    {
      if (order > Fuzz_order)
        order = Fuzz_order;
      s = fuzz_sel(random_fuzz_index() & ~((1u << order) - 1));
      mask = 0xff;
    }
  return qb_fpage_obj(s, order, rng().next() & mask & 0xf);
}

// Memory the fuzzer may hand out: its scratch block, the child-code page, or parts.
qb_fpage_t random_mem_fpage()
{
  Mword rights = rng().below(16);
  if (rng().chance(25))
    return qb_fpage_mem(Mword(fuzz_child_spin), 12, rights);
  unsigned order = 12 + rng().below(Scratch_order - 12 + 2);
  Mword off = (rng().next() << 12) & ((Mword(1) << Scratch_order) - 1);
  off &= ~((Mword(1) << (order < 32 ? order : 31)) - 1);
  return qb_fpage_mem(st.scratch + off, order, rights);
}

qb_fpage_t random_fpage()
{
  switch (rng().below(6))
    {
    case 0: return random_obj_fpage();
    case 1: return random_mem_fpage();
    case 2: return qb_fpage_io(rng().below(0x10000), rng().below(20));
    case 3: return qb_fpage_from_raw(rng().next() & ~Mword(0x30));   // kind 0
    default: return rng().chance(50) ? random_obj_fpage() : random_mem_fpage();
    }
}

// A map item's control word: a random send base and flags.
Mword random_map_ctl()
{
  Mword base = rng().chance(50) ? (rng().next() & QB_MAP_ITEM_SEND_BASE_MASK)
                                : fuzz_sel(random_fuzz_index());
  Mword flags = rng().below(8) & (QB_MAP_ITEM_GRANT | QB_MAP_ITEM_COMPOUND);
  if (rng().chance(5))
    return rng().next() & ~Mword(QB_MAP_ITEM_SEND_BASE_MASK);   // void or malformed
  return base | QB_MAP_ITEM_MAP | flags | (rng().below(16) << 4);
}

// A grant moves the capability away from the fuzzer: only fuzz slots may go.
Mword no_base_grant(Mword ctl, qb_fpage_t fp)
{
  if (qb_fpage_type(fp) == QB_FPAGE_OBJ && qb_fpage_index(fp) < Fuzz_first)
    ctl &= ~Mword(QB_MAP_ITEM_GRANT);
  return ctl;
}

// Fills words [from, from + 2 * n) with typed items: every item the tag names, as
// the kernel reads them all. Words left from earlier calls or random ones would
// otherwise send whatever they name: a large object flexpage over the base slots
// gave the fuzzer's own task (with the delete right) or a shadow away to a fuzz slot
// or a child task, and its deletion destroyed the fuzzer or left a task for good.
void put_items(unsigned from, unsigned n)
{
  for (unsigned i = 0; i < n && from + 2 * i + 1 < QB_UTCB_MR_WORDS; ++i)
    {
      qb_fpage_t fp = random_fpage();
      u()->mr[from + 2 * i] = no_base_grant(random_map_ctl(), fp);
      u()->mr[from + 2 * i + 1] = fp.raw;
    }
}

void random_words(unsigned from, unsigned to)
{
  for (unsigned i = from; i < to && i < QB_UTCB_MR_WORDS; ++i)
    {
      switch (rng().below(4))
        {
        case 0: u()->mr[i] = rng().below(32); break;
        case 1: u()->mr[i] = fuzz_sel(random_fuzz_index()); break;
        default: u()->mr[i] = rng().next(); break;
        }
    }
}

// A tag with up to 63 words and items, or counts past the message registers.
Mword random_tag(int label, unsigned *words, unsigned *items)
{
  unsigned w = rng().chance(70) ? rng().below(8) : rng().below(64);
  unsigned n = rng().chance(70) ? rng().below(2) : rng().below(64);
  unsigned flags = rng().chance(80) ? 0 : (rng().next() & (QB_MSG_TAG_FLAGS_MASK & ~QB_MSG_TAG_ERROR));
  *words = w;
  *items = n;
  return qb_msg_tag(label, w, n, flags).raw;
}

int const labels[] = { QB_PROTO_IRQ, QB_PROTO_PAGE_FAULT, QB_PROTO_KALVO, QB_PROTO_IO_PAGE_FAULT,
                       QB_PROTO_KOBJECT, QB_PROTO_TASK, QB_PROTO_THREAD, QB_PROTO_LOG,
                       QB_PROTO_SCHEDULER, QB_PROTO_FACTORY, QB_PROTO_PLAIN_TASK,
                       QB_PROTO_IRQ_SENDER, QB_PROTO_SEMAPHORE, QB_PROTO_META, 0, 1, -3, -30 };

// The protocol an object of this kind speaks, most of the time.
int label_for(Kind k)
{
  if (rng().chance(15))
    return rng().chance(50) ? rng().pick(labels) : int(int16_t(rng().next()));
  switch (k)
    {
    case Task: return QB_PROTO_TASK;
    case Child_thread:
    case Fresh_thread:
    case Own_thread: return rng().chance(60) ? QB_PROTO_THREAD : 0;
    case Gate: return rng().chance(50) ? QB_PROTO_KOBJECT : 0;
    case Irq_sender: return rng().pick((int const[]){ QB_PROTO_IRQ, QB_PROTO_KOBJECT, QB_PROTO_IRQ_SENDER });
    case Semaphore: return rng().pick((int const[]){ QB_PROTO_IRQ, QB_PROTO_SEMAPHORE });
    case Factory: return QB_PROTO_FACTORY;
    case Pager_gate: return rng().pick((int const[]){ QB_PROTO_KALVO, QB_PROTO_META, QB_PROTO_FACTORY });
    default: return rng().pick(labels);
    }
}

Mword op_word(int label)
{
  Mword high = rng().chance(80) ? 0 : (rng().next() & 0xffff0000);
  switch (label)
    {
    case QB_PROTO_THREAD: return rng().pick((Mword const[]){ 0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 9 }) | high;
    case QB_PROTO_TASK: return rng().below(20);
    case QB_PROTO_KOBJECT: return rng().pick((Mword const[]){ 0x10, 0x11, 0x12, 0, 1 });
    case QB_PROTO_IRQ: return rng().below(8) | high;
    case QB_PROTO_IRQ_SENDER: return rng().below(4) | high;
    case QB_PROTO_SEMAPHORE: return rng().below(3) | high;
    case QB_PROTO_SCHEDULER: return rng().below(5);
    case QB_PROTO_LOG: return rng().below(5) | high;
    case QB_PROTO_FACTORY:
      return Mword(rng().pick((int const[]){ 0, QB_PROTO_TASK, QB_PROTO_THREAD, QB_PROTO_FACTORY,
                                              QB_PROTO_PLAIN_TASK, QB_PROTO_IRQ_SENDER,
                                              QB_PROTO_SEMAPHORE, QB_PROTO_KOBJECT, -25, -26, 7 }));
    default: return rng().chance(50) ? rng().below(16) : rng().next();
    }
}

Mword const op_bits[] = { QB_OP_CALL, QB_OP_CALL, QB_OP_CALL, QB_OP_SEND, QB_OP_RECEIVE, QB_OP_WAIT,
                          QB_OP_REPLY_AND_WAIT, QB_OP_REPLY_ONLY, 0 };
// Forms with neither a send nor a receive phase, answered with an IPC error.
Mword const no_phase_bits[] = { QB_OP_OPEN_WAIT, QB_OP_REPLY, QB_OP_REPLY | QB_OP_OPEN_WAIT };

struct Target
{
  Mword sel;
  Kind kind;
  int index;      // fuzz slot index, or -1
};

Target random_target()
{
  switch (rng().below(12))
    {
    case 0:
      return { rng().pick((Mword const[]){ sel(S_log), sel(S_icu), sel(S_sched), sel(S_kalvo),
                                           sel(S_echo), sel(S_echo_gate), sel(S_sink), sel(S_factory),
                                           sel(S_root_factory), sel(S_main), sel(S_task) }),
               Unknown, -1 };
    case 1: return { sel(S_empty), Empty, -1 };
    case 2: return { sel(0x40000 + rng().below(0x3ffff)), Empty, -1 };
    case 3: return { QB_INVALID_CAP, Unknown, -1 };
    default:
      {
        unsigned i = random_fuzz_index();
        return { fuzz_sel(i), st.kind[i], int(i) };
      }
    }
}

bool random_pc_allowed(Kind k) { return k == Child_thread || k == Fresh_thread; }

Mword own_entry_ip(unsigned *worker)
{
  *worker = st.worker_kinds_from + rng().below(Worker_kinds - st.worker_kinds_from);
  return Mword(worker_entry(*worker));
}

// Rewrites a message that would break the fuzzer rather than test the kernel.
void make_safe(Target const &t, int label, unsigned words)
{
  qb_utcb_t *m = u();
  Mword s = t.sel & QB_CAP_MASK;
  bool base = t.index < 0;
  if (label == QB_PROTO_THREAD && !random_pc_allowed(t.kind))
    {
      Mword op = m->mr[0] & 0xffff;
      if (op == 0 || op == 6 || op == 5 || op == 8)
        m->mr[0] = 3;                            // consumed time instead of control
      else if (op == 1)
        {
          // ex_regs on threads of this task: keep ip and sp, cancel at most.
          m->mr[0] = 1 | (rng().chance(50) ? 0x10000 : 0);
          m->mr[1] = ~Mword(0);
          m->mr[2] = ~Mword(0);
          if (t.kind == Own_thread && st.exregs_running_ok && words >= 3)
            {
              unsigned w;
              m->mr[1] = own_entry_ip(&w);
              m->mr[2] = worker_stack_top(unsigned(t.index));
            }
        }
    }
  if (base && s == sel(S_task) && label == QB_PROTO_TASK)
    m->mr[0] = Task_cap_info;                    // the dedicated own-task operations do more
  if (base && s == sel(S_icu) && label == QB_PROTO_PLATFORM_CTL && m->mr[0] == 1)
    m->mr[0] = 2;                                // no reboot
  if (base && s == sel(S_log) && label == QB_PROTO_LOG)
    {
      Mword op = m->mr[0] & 0xffff;
      if (op == 2)
        m->mr[0] = 3;                            // the console's modes stay
      if (op == 0)
        for (unsigned i = 2; i < QB_UTCB_MR_WORDS; ++i)
          m->mr[i] = 0x2e2e2e2e;                 // printable text only
    }
  if (base && s == sel(S_echo_gate) && label == QB_PROTO_KOBJECT && m->mr[0] == 0x10)
    m->mr[0] = 0x11;                             // the health check's gate stays bound
  if (label == QB_PROTO_SCHEDULER && (m->mr[0] == 1))
    {
      m->mr[3] = 1 + m->mr[3] % Max_prio;
      if (m->mr[4] && m->mr[4] < 1000)
        m->mr[4] = 1000;
    }
}

void ensure_no_phase_ok(Mword *ops)
{
  if (!st.no_phase_ok && (*ops == QB_OP_OPEN_WAIT || *ops == QB_OP_REPLY || *ops == (QB_OP_REPLY | QB_OP_OPEN_WAIT)))
    *ops = QB_OP_CALL;
}

// --- the operations -------------------------------------------------------------------

void random_invoke()
{
  Target t = random_target();
  int label = label_for(t.kind);
  // The root pager treats an exception message as its own end.
  if (label == QB_PROTO_EXCEPTION)
    label = QB_PROTO_PAGE_FAULT;
  unsigned words, items;
  Mword tg = random_tag(label, &words, &items);
  u()->mr[0] = op_word(label);
  random_words(1, words);
  unsigned data = words < QB_MSG_DATA_WORDS ? words : QB_MSG_DATA_WORDS;
  put_items(data, items);
  make_safe(t, label, words);
  Mword ops = rng().chance(3) ? rng().pick(no_phase_bits) : rng().pick(op_bits);
  ensure_no_phase_ok(&ops);
  random_buffers(u());
  // What a factory makes must be found again when everything is destroyed: one
  // capability buffer, whose slot is kept.
  int made_at = -1;
  if (label == QB_PROTO_FACTORY)
    {
      clear_buffers(u());
      made_at = int(random_object_index());
      u()->br[0] = qb_rcv_buffer_cap(fuzz_sel(unsigned(made_at)), 0);
    }
  Mword to = random_timeouts(u());
  Mword lbl = rng().chance(50) ? 0 : rng().next();
  note("invoke %08lx ops %lx tag %08lx w0 %08lx to %08lx", t.sel, ops, tg, u()->mr[0], to);
  Rt::Result r = Rt::invoke(tg, (t.sel & QB_CAP_MASK) | (t.sel & QB_CAP_INVALID_BIT) | ops, to, lbl);
  clear_buffers(u());
  // Whatever was sent to the fuzz slots through the buffers may have replaced them.
  if (!r.failed() && qb_msg_tag_items(qb_msg_tag_from_raw(r.tag)))
    {
      set_kind_range(0, Fuzz_count, Unknown);
      if (made_at >= 0)
        shadow(unsigned(made_at));
    }
}

void create_object()
{
  Mword factory = sel(S_factory);
  if (rng().chance(20))
    for (unsigned i = 0; i < 4; ++i)
      {
        unsigned j = random_object_index();
        if (st.kind[j] == Factory)
          factory = fuzz_sel(j);
      }
  unsigned slot = random_object_index();
  static int const kinds[] = { QB_PROTO_IPC_GATE, QB_PROTO_TASK, QB_PROTO_THREAD, QB_PROTO_FACTORY,
                               QB_PROTO_PLAIN_TASK, QB_PROTO_IRQ_SENDER, QB_PROTO_SEMAPHORE,
                               QB_PROTO_THREAD, QB_PROTO_TASK, -7 };
  int kind = rng().pick(kinds);
  qb_utcb_t *m = u();
  m->mr[0] = Mword(kind);
  unsigned words = 1, items = 0;
  switch (kind)
    {
    case QB_PROTO_IPC_GATE:
      m->mr[1] = rng().chance(80) ? 0 : qb_factory_arg(4, QB_FACTORY_ARG_UNSIGNED);
      m->mr[2] = rng().chance(70) ? (rng().next() & ~Mword(3)) : rng().next();
      words = 3;
      if (rng().chance(60))
        {
          m->mr[3] = qb_map_item_ctl(0, 0);
          m->mr[4] = random_obj_fpage().raw;
          items = 1;
        }
      break;
    case QB_PROTO_TASK:
    case QB_PROTO_PLAIN_TASK:
      m->mr[1] = rng().chance(80) ? 0 : rng().next();
      {
        unsigned order = rng().chance(80) ? 12 + rng().below(6) : rng().below(40);
        Mword addr = rng().chance(70) ? 0xb0000000 : (rng().next() & ~Mword(0xfff));
        m->mr[2] = rng().chance(90) ? qb_fpage_mem(addr, order, QB_FPAGE_RW).raw : rng().next();
      }
      words = rng().chance(90) ? 3 : rng().below(5);
      break;
    case QB_PROTO_FACTORY:
      m->mr[1] = 0;
      m->mr[2] = rng().chance(70) ? rng().below(0x20000) : rng().next();
      words = rng().chance(90) ? 3 : rng().below(5);
      break;
    default:
      words = rng().chance(90) ? 1 : rng().below(4);
      random_words(1, words);
      break;
    }
  m->buf_desc = 0;
  m->br[0] = rng().chance(95) ? qb_rcv_buffer_cap(fuzz_sel(slot), 0) : 0;
  m->br[1] = 0;
  note("create kind %d slot %x via %08lx words %u items %u", kind, Fuzz_first + slot, factory, words, items);
  Rt::Result r = Rt::call(factory, Rt::tag(QB_PROTO_FACTORY, words, items), 0,
                          Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
  m->br[0] = 0;
  if (r.failed() || r.proto() < 0)
    return;
  shadow(slot);
  switch (kind)
    {
    case QB_PROTO_IPC_GATE: st.kind[slot] = Gate; break;
    case QB_PROTO_TASK:
    case QB_PROTO_PLAIN_TASK: st.kind[slot] = Task; break;
    case QB_PROTO_THREAD: st.kind[slot] = Fresh_thread; break;
    case QB_PROTO_FACTORY: st.kind[slot] = Factory; break;
    case QB_PROTO_IRQ_SENDER: st.kind[slot] = Irq_sender; break;
    case QB_PROTO_SEMAPHORE: st.kind[slot] = Semaphore; break;
    default: st.kind[slot] = Unknown; break;
    }
}

int find_kind(Kind k, unsigned tries = 8)
{
  for (unsigned i = 0; i < tries; ++i)
    {
      unsigned j = random_object_index();
      if (st.kind[j] == k)
        return int(j);
    }
  return -1;
}

Mword random_handler()
{
  switch (rng().below(6))
    {
    case 0: return sel(S_empty);
    case 1: return QB_INVALID_CAP;
    case 2: return fuzz_sel(random_fuzz_index());
    default: return sel(S_sink);
    }
}

// A thread of a child task, started at random code, the child code page, or nowhere.
void start_child_thread()
{
  int t = find_kind(Fresh_thread);
  int task = find_kind(Task);
  if (t < 0 || task < 0)
    return;
  qb_utcb_t *m = u();
  Mword pager = random_handler(), exc = random_handler();
  Mword utcb_addr = rng().chance(80) ? 0xb0000000 + (rng().below(8) * QB_UTCB_SIZE) : rng().next();
  m->mr[0] = 0 | 0x10000 | 0x1000000 | 0x200000;
  m->mr[1] = pager & QB_CAP_MASK;
  m->mr[2] = exc & QB_CAP_MASK;
  m->mr[3] = 0;
  m->mr[4] = 0;
  m->mr[5] = utcb_addr;
  m->mr[6] = qb_map_item_ctl(0, 0);
  m->mr[7] = qb_fpage_obj(fuzz_sel(unsigned(task)), 0, QB_CAP_RIGHTS_RWS).raw;
  note("child thread %x in task %x pager %08lx exc %08lx utcb %08lx", Fuzz_first + t, Fuzz_first + task,
       pager, exc, utcb_addr);
  int r = Rt::result_code(Rt::call(fuzz_sel(unsigned(t)), Rt::tag(QB_PROTO_THREAD, 6, 1), 0,
                                   Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO)));
  if (r < 0)
    return;
  st.kind[t] = Child_thread;
  Mword ip;
  switch (rng().below(st.running_threads_ok ? 4 : 2) + (st.running_threads_ok ? 0 : 2))
    {
    case 0: ip = Mword(fuzz_child_spin); break;
    case 1: ip = Mword(fuzz_child_storm); break;
    case 2: ip = st.scratch + (rng().below(1u << Scratch_order) & ~3u); break;
    default: ip = rng().next(); break;
    }
  Mword sp = rng().chance(50) ? st.scratch + (1u << Scratch_order) : rng().next();
  // Give it its code, so that it runs instead of faulting at once.
  if (rng().chance(70))
    {
      m->mr[0] = Task_map;
      m->mr[1] = qb_map_item_ctl(Mword(fuzz_child_spin), 0);
      m->mr[2] = qb_fpage_mem(Mword(fuzz_child_spin), 12, QB_FPAGE_RX).raw;
      m->mr[3] = qb_map_item_ctl(0, 0);
      m->mr[4] = qb_fpage_obj(sel(S_task), 0, QB_CAP_RIGHTS_RWS).raw;
      Rt::call(fuzz_sel(unsigned(task)), Rt::tag(QB_PROTO_TASK, 3, 1), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
    }
  Rt::thread_ex_regs(fuzz_sel(unsigned(t)), ip, sp, rng().chance(10) ? 0x20000 : 0);
}

// One of the fuzzer's own worker threads in fuzz slots 0-3.
void start_own_worker()
{
  unsigned i = rng().below(Own_workers);
  Mword s = fuzz_sel(i);
  if (Rt::task_cap_valid(sel(S_task), s) == 1)
    return;
  unsigned w;
  Mword ip = own_entry_ip(&w);
  note("own worker %x kind %u", Fuzz_first + i, w);
  worker_prepare(i, w);
  if (Rt::create_thread(sel(S_factory), s) < 0)
    return;
  shadow(i);
  // A fault of this thread has nobody to go to.
  if (Rt::thread_control(s, sel(S_empty), sel(S_empty), sel(S_task), utcb_at(4 + i)) < 0)
    return;
  st.kind[i] = Own_thread;
  Rt::thread_ex_regs(s, ip, worker_stack_top(i));
}

// Task operations on a child task: map from the fuzzer (memory it may give away,
// capabilities it may share), map between children, unmap, capability information,
// kernel-user memory.
void child_task_op()
{
  int task = find_kind(Task);
  if (task < 0)
    return;
  qb_utcb_t *m = u();
  Mword dst = fuzz_sel(unsigned(task));
  unsigned words = 3, items = 0;
  switch (rng().below(5))
    {
    case 0:
    case 1:
      {
        bool from_self = rng().chance(70);
        int src = find_kind(Task);
        qb_fpage_t fp = from_self ? (rng().chance(50) ? random_mem_fpage() : random_obj_fpage()) : random_fpage();
        m->mr[0] = Task_map;
        m->mr[1] = no_base_grant(random_map_ctl(), fp);
        m->mr[2] = fp.raw;
        m->mr[3] = qb_map_item_ctl(0, 0);
        m->mr[4] = qb_fpage_obj(from_self || src < 0 ? sel(S_task) : fuzz_sel(unsigned(src)), 0,
                                QB_CAP_RIGHTS_RWS).raw;
        items = 1;
        break;
      }
    case 2:
      m->mr[0] = Task_unmap;
      m->mr[1] = rng().next() & 0xc000000f;
      words = 2 + rng().below(6);
      for (unsigned i = 2; i < words; ++i)
        m->mr[i] = random_fpage().raw;
      break;
    case 3:
      m->mr[0] = Task_cap_info;
      m->mr[1] = rng().next();
      m->mr[2] = fuzz_sel(random_fuzz_index());
      words = 2 + rng().below(2);
      break;
    default:
      m->mr[0] = Task_add_ku_mem;
      m->mr[1] = qb_fpage_mem(0xa0000000 + (rng().below(256) << 12), rng().below(20), QB_FPAGE_RW).raw;
      words = 2 + rng().below(2);
      break;
    }
  note("task op %lx on %x words %u w1 %08lx w2 %08lx w4 %08lx", m->mr[0], Fuzz_first + task, words, m->mr[1],
       m->mr[2], m->mr[4]);
  Rt::call(dst, Rt::tag(QB_PROTO_TASK, words, items), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
}

// The fuzzer's own task: capabilities mapped between fuzz slots, memory mapped into
// its receive window, and unmaps of both (never of its own image, base slots or UTCBs).
void own_task_op()
{
  qb_utcb_t *m = u();
  unsigned words = 3, items = 0;
  switch (rng().below(4))
    {
    case 0:
      {
        unsigned mask;
        Mword src = item_cap_sel(&mask);
        unsigned dst = random_object_index();
        m->mr[0] = Task_map;
        qb_fpage_t fp = qb_fpage_obj(src, 0, rng().next() & mask & 0xf);
        m->mr[1] = no_base_grant(qb_map_item_ctl(fuzz_sel(dst), rng().below(4) & QB_MAP_ITEM_GRANT)
                                   | (rng().below(16) << 4), fp);
        m->mr[2] = fp.raw;
        m->mr[3] = qb_map_item_ctl(0, 0);
        m->mr[4] = qb_fpage_obj(sel(S_task), 0, QB_CAP_RIGHTS_RWS).raw;
        items = 1;
        st.kind[dst] = Unknown;
        break;
      }
    case 1:
      m->mr[0] = Task_map;
      m->mr[1] = qb_map_item_ctl(Recv_window + (rng().next() & 0xfff000), rng().below(4) & QB_MAP_ITEM_GRANT);
      m->mr[2] = random_mem_fpage().raw;
      m->mr[3] = qb_map_item_ctl(0, 0);
      m->mr[4] = qb_fpage_obj(sel(S_task), 0, QB_CAP_RIGHTS_RWS).raw;
      items = 1;
      break;
    case 2:
      {
        unsigned order = rng().below(Fuzz_order + 1);
        unsigned first = random_fuzz_index() & ~((1u << order) - 1);
        m->mr[0] = Task_unmap;
        m->mr[1] = rng().next() & (Unmap_me_too | Unmap_delete);
        m->mr[2] = qb_fpage_obj(fuzz_sel(first), order, rng().chance(70) ? 0xf : rng().below(16)).raw;
        if (m->mr[1] & Unmap_me_too)
          set_kind_range(first, 1u << order, Empty);
        break;
      }
    default:
      m->mr[0] = Task_unmap;
      m->mr[1] = rng().next() & Unmap_me_too;
      m->mr[2] = (rng().chance(50) ? random_mem_fpage()
                                   : qb_fpage_mem(Recv_window + (rng().next() & 0xfff000),
                                                  12 + rng().below(Recv_window_order - 11), 0xf)).raw;
      break;
    }
  note("own task op %lx words %u w1 %08lx w2 %08lx", m->mr[0], words, m->mr[1], m->mr[2]);
  Rt::call(sel(S_task), Rt::tag(QB_PROTO_TASK, words, items), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
}

// Control and ex_regs on threads of child tasks with random values.
void child_thread_op()
{
  int t = find_kind(Child_thread);
  if (t < 0)
    t = find_kind(Fresh_thread);
  if (t < 0)
    return;
  qb_utcb_t *m = u();
  unsigned words = 3, items = 0;
  if (rng().chance(60))
    {
      m->mr[0] = 1 | (rng().next() & 0x3030000 & ~Mword(0x3000000)) ;
      m->mr[1] = rng().chance(50) ? ~Mword(0) : rng().next();
      m->mr[2] = rng().chance(50) ? ~Mword(0) : rng().next();
      if (rng().chance(5))
        m->mr[0] |= rng().next() & 0xfc000000;
    }
  else
    {
      m->mr[0] = rng().next() & (0x10000 | 0x1000000 | 0x400000);
      m->mr[1] = random_handler() & QB_CAP_MASK;
      m->mr[2] = random_handler() & QB_CAP_MASK;
      m->mr[3] = rng().next();
      m->mr[4] = rng().next();
      m->mr[5] = rng().next();
      words = 6;
      int task = find_kind(Task);
      if (task >= 0 && rng().chance(30))
        {
          m->mr[0] |= 0x200000;
          m->mr[6] = qb_map_item_ctl(0, 0);
          m->mr[7] = qb_fpage_obj(fuzz_sel(unsigned(task)), 0, QB_CAP_RIGHTS_RWS).raw;
          items = 1;
        }
    }
  note("child thread op %08lx on %x w1 %08lx w2 %08lx", m->mr[0], Fuzz_first + t, m->mr[1], m->mr[2]);
  Rt::call(fuzz_sel(unsigned(t)), Rt::tag(QB_PROTO_THREAD, words, items), 0,
           Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
}

// IRQ senders and semaphores: attach, detach, trigger, unmask, down, binding to the
// log's and the controller's pins.
void irq_op()
{
  int i = find_kind(rng().chance(50) ? Irq_sender : Semaphore);
  if (i < 0)
    return;
  qb_utcb_t *m = u();
  Mword s = fuzz_sel(unsigned(i));
  Mword to = Rt::timeouts(QB_TIMEOUT_ZERO, qb_timeout_from_us(rng().below(2000)));
  switch (rng().below(6))
    {
    case 0:
      m->mr[0] = 0x10;
      m->mr[1] = rng().next() & ~Mword(3);
      m->mr[2] = qb_map_item_ctl(0, 0);
      m->mr[3] = qb_fpage_obj(rng().chance(60) ? sel(S_sink) : fuzz_sel(random_fuzz_index()), 0,
                              QB_CAP_RIGHTS_RWS).raw;
      note("irq attach %08lx", s);
      Rt::call(s, Rt::tag(QB_PROTO_KOBJECT, 2, 1), 0, to);
      break;
    case 1:
      m->mr[0] = 1;
      note("irq detach %08lx", s);
      Rt::call(s, Rt::tag(QB_PROTO_IRQ_SENDER, 1), 0, to);
      break;
    case 2:
      m->mr[0] = rng().chance(80) ? 2 : 4;
      note("irq trigger/unmask %08lx op %lu", s, m->mr[0]);
      Rt::send(s, Rt::tag(QB_PROTO_IRQ, 1), 0, to);
      break;
    case 3:
      m->mr[0] = 0;
      note("semaphore down %08lx", s);
      Rt::call(s, Rt::tag(QB_PROTO_SEMAPHORE, 1), 0, to);
      break;
    default:
      {
        bool log = rng().chance(50);
        m->mr[0] = rng().below(2);                // bind or unbind
        m->mr[1] = log ? rng().below(2) : rng().below(200);
        m->mr[2] = qb_map_item_ctl(0, 0);
        m->mr[3] = qb_fpage_obj(s, 0, QB_CAP_RIGHTS_RWS).raw;
        note("icu %s op %lu pin %lu irq %08lx", log ? "log" : "gic", m->mr[0], m->mr[1], s);
        Rt::call(log ? sel(S_log) : sel(S_icu), Rt::tag(QB_PROTO_ICU, 2, 1), 0, to);
        break;
      }
    }
}

// IPC with the fuzzer's echo and sink threads and through gates: random lengths and
// items, random buffers on the receiving side of the sink.
void ipc_op()
{
  qb_utcb_t *m = u();
  Mword target;
  switch (rng().below(5))
    {
    case 0: target = sel(S_echo); break;
    case 1: target = sel(S_echo_gate); break;
    case 2: target = sel(S_sink); break;
    default:
      {
        int g = find_kind(Gate);
        target = g < 0 ? sel(S_echo_gate) : fuzz_sel(unsigned(g));
        break;
      }
    }
  unsigned words, items;
  int label = rng().chance(80) ? 0 : int(int16_t(rng().next()));
  // A gate slot may hold a copy of a root-pager gate by now: the root pager ends on
  // an exception message, as it should.
  if (label == QB_PROTO_EXCEPTION)
    label = 0;
  Mword tg = random_tag(label, &words, &items);
  random_words(0, words);
  put_items(words < QB_MSG_DATA_WORDS ? words : QB_MSG_DATA_WORDS, items);
  random_buffers(m);
  Mword to = random_timeouts(m);
  note("ipc %08lx tag %08lx to %08lx", target, tg, to);
  Rt::Result r = Rt::invoke(tg, target | (rng().chance(80) ? QB_OP_CALL : QB_OP_SEND), to, rng().next());
  clear_buffers(m);
  if (!r.failed() && qb_msg_tag_items(qb_msg_tag_from_raw(r.tag)))
    set_kind_range(0, Fuzz_count, Unknown);
  sink_learned_items();
}

void scheduler_op()
{
  qb_utcb_t *m = u();
  unsigned items = 0, words = 1;
  Mword op = rng().below(4);
  m->mr[0] = op;
  if (op == 1)
    {
      m->mr[1] = rng().chance(80) ? 0 : rng().next();
      m->mr[2] = rng().chance(80) ? 1 : rng().next();
      m->mr[3] = 1 + rng().below(Max_prio);
      m->mr[4] = rng().chance(70) ? 0 : 1000 + rng().below(100000);
      m->mr[5] = qb_map_item_ctl(0, 0);
      m->mr[6] = qb_fpage_obj(fuzz_sel(random_fuzz_index()), 0, QB_CAP_RIGHTS_RWS).raw;
      words = 5;
      items = 1;
    }
  else if (op == 2)
    {
      m->mr[1] = rng().chance(80) ? 0 : rng().next();
      m->mr[2] = rng().chance(80) ? 1 : rng().next();
      words = 3;
    }
  note("scheduler op %lu", op);
  Rt::call(sel(S_sched), Rt::tag(QB_PROTO_SCHEDULER, words, items), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
}

void cache_op()
{
  Mword op = rng().below(8);
  Mword start, end;
  switch (rng().below(4))
    {
    case 0: start = st.scratch + (rng().next() & 0xffff); end = start + rng().below(0x20000); break;
    case 1: start = rng().next(); end = start + rng().below(0x100000); break;
    case 2: start = Mword(&st); end = start - rng().below(0x1000); break;
    default: start = rng().next(); end = rng().chance(10) ? rng().next() : start + rng().below(0x10000); break;
    }
  note("cache op %lu %08lx-%08lx", op, start, end);
  register Mword r0 asm("r0") = op;
  register Mword r1 asm("r1") = start;
  register Mword r2 asm("r2") = end;
  register Mword r5 asm("r5") = QB_SYSCALL_CACHE;
  asm volatile("svc #0" : "+r"(r0), "+r"(r1), "+r"(r2) : "r"(r5) : "r3", "r4", "memory", "cc");
}

// Deletes the object in a fuzz slot, whoever else uses it.
void delete_op()
{
  unsigned i = rng().chance(30) ? rng().below(Own_workers) : random_object_index();
  note("delete %x", Fuzz_first + i);
  Rt::task_unmap(sel(S_task), qb_fpage_obj(fuzz_sel(i), 0, 0xf), Unmap_me_too | Unmap_delete);
  st.kind[i] = Empty;
}

void log_op()
{
  qb_utcb_t *m = u();
  switch (rng().below(3))
    {
    case 0:
      m->mr[0] = 1 | (rng().below(300) << 16);
      note("log read");
      Rt::call(sel(S_log), Rt::tag(QB_PROTO_LOG, 1), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
      break;
    case 1:
      m->mr[0] = 3;
      note("log get attr");
      Rt::call(sel(S_log), Rt::tag(QB_PROTO_LOG, 1), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
      break;
    default:
      {
        // Lengths past what one write takes are dropped by the log object.
        m->mr[0] = 0;
        m->mr[1] = rng().chance(90) ? rng().below(4) : rng().next();
        memset(&m->mr[2], '.', 60 * 4);
        unsigned words = rng().below(64);
        note("log write len %lu words %u", m->mr[1], words);
        Rt::send(sel(S_log), Rt::tag(QB_PROTO_LOG, words), 0, Rt::timeouts(QB_TIMEOUT_ZERO, QB_TIMEOUT_ZERO));
        break;
      }
    }
}

} // namespace

void set_kind_range(unsigned first, unsigned n, Kind k)
{
  for (unsigned i = first; i < first + n && i < Fuzz_count; ++i)
    st.kind[i] = k;
}

void clear_buffers(qb_utcb_t *m)
{
  m->buf_desc = 0;
  for (unsigned i = 0; i < QB_UTCB_BR_WORDS; ++i)
    m->br[i] = 0;
}

void random_buffers(qb_utcb_t *m)
{
  clear_buffers(m);
  if (rng().chance(40))
    return;
  unsigned at = 0;
  unsigned mem = 0, io = 0, obj = 0;
  // Memory windows: inside the receive window only.
  if (rng().chance(50))
    {
      mem = at;
      unsigned n = 1 + rng().below(3);
      for (unsigned i = 0; i < n && at + 2 < Buf_limit; ++i)
        {
          unsigned order = 12 + rng().below(Recv_window_order - 11);
          Mword base = Recv_window + ((rng().next() << 12) & ((Mword(1) << Recv_window_order) - 1));
          base &= ~((Mword(1) << order) - 1);
          m->br[at++] = QB_RCV_BUF_MAP | (rng().chance(20) ? QB_RCV_BUF_LOCAL_ID : 0);
          m->br[at++] = qb_fpage_mem(base, order, QB_FPAGE_RWX).raw;
        }
      m->br[at++] = 0;
    }
  if (rng().chance(20))
    {
      io = at;
      m->br[at++] = QB_RCV_BUF_MAP;
      m->br[at++] = qb_fpage_io(rng().below(0x10000), rng().below(16)).raw;
      m->br[at++] = 0;
    }
  if (rng().chance(70))
    {
      obj = at;
      unsigned n = 1 + rng().below(3);
      for (unsigned i = 0; i < n && at + 2 < Buf_limit; ++i)
        {
          if (rng().chance(50))
            m->br[at++] = qb_rcv_buffer_cap(fuzz_sel(random_object_index()),
                                            rng().chance(30) ? QB_RCV_BUF_SINGLE_CAP_LOCAL_ID ^ QB_RCV_BUF_SINGLE_CAP : 0);
          else
            {
              unsigned order = rng().below(Fuzz_order + 1);
              m->br[at++] = QB_RCV_BUF_MAP | (rng().chance(20) ? QB_RCV_BUF_LOCAL_ID : 0);
              m->br[at++] = qb_fpage_obj(fuzz_sel(random_fuzz_index() & ~((1u << order) - 1)), order, 0xf).raw;
            }
        }
      m->br[at++] = 0;
    }
  m->buf_desc = qb_buf_desc(mem, io, obj, rng().chance(20) ? QB_BDR_ACCEPT_FPU : 0);
}

Mword random_timeouts(qb_utcb_t *m)
{
  auto one = [m]() -> uint16_t {
    switch (rng().below(6))
      {
      case 0:
      case 1: return QB_TIMEOUT_ZERO;
      case 2: return uint16_t((1 + rng().below(31)) << QB_TIMEOUT_EXP_SHIFT);   // zero, other forms
      case 3:
        {
          // Even registers only: the other half's time must not overwrite this one's.
          unsigned br = Abs_br_first + 2 * rng().below(4);
          unsigned at = br > QB_TIMEOUT_ABS_BR_MAX ? QB_TIMEOUT_ABS_BR_MAX : br;
          m->br[at] = rng().below(1000);      // long past
          m->br[at + 1] = 0;
          return qb_timeout_abs_at_br(br);
        }
      default: return qb_timeout_from_us(1 + rng().below(2000));
      }
  };
  uint16_t snd = one();
  uint16_t rcv = one();
  return qb_timeout_pair(snd, rcv).raw;
}

void random_operation()
{
  using Op = void (*)();
  struct Weighted { Op op; unsigned weight; };
  static Weighted const table[] = {
    { random_invoke, 22 }, { create_object, 12 }, { start_child_thread, 8 }, { start_own_worker, 3 },
    { child_task_op, 8 }, { own_task_op, 5 }, { child_thread_op, 6 }, { irq_op, 7 }, { ipc_op, 8 },
    { scheduler_op, 3 }, { cache_op, 3 }, { delete_op, 5 }, { log_op, 2 }, { pager_operation, 8 },
  };
  unsigned total = 0;
  for (unsigned i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
    if (st.op_mask & (1u << i))
      total += table[i].weight;
  unsigned w = rng().below(total);
  for (unsigned i = 0; i < sizeof(table) / sizeof(table[0]); ++i)
    {
      if (!(st.op_mask & (1u << i)))
        continue;
      if (w < table[i].weight)
        {
          table[i].op();
          return;
        }
      w -= table[i].weight;
    }
}

} // namespace Fuzz
