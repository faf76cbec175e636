// The debugger object from a user program: the root task next to the root pager
// names itself, records its image and sends the object's requests, the good and the
// bad ones, printing "telv_test: <case>: ok" or what it got instead. The last case
// enters the debugger; once it is left, the program ticks each second, so that a
// scenario sees that the system went on.
#include <stdio.h>
#include <string.h>
#include "sys/debugger.h"
#include "sys/sys.h"

extern char __executable_start[];

namespace {

enum : qb_cap_sel_t { Debugger = QB_BASE_DEBUGGER_CAP, Read_only_debugger = 0x20000 };
enum : qb_umword_t { Op_get_id = 0x101, Op_id_of_address = 0x102, Op_object_dump = 0x110,
                     Op_tbuf_text = 0x201 };

qb_utcb_t *u() { return qb_utcb(); }

qb_msg_tag_t send(qb_cap_sel_t obj, int label, unsigned words, unsigned items = 0)
{
  return qb_invoke(qb_msg_tag(label, words, items, 0), obj | QB_OP_CALL);
}

void verdict(char const *name, bool ok, qb_msg_tag_t t)
{
  if (ok)
    printf("telv_test: %s: ok\n", name);
  else
    printf("telv_test: %s: FAIL tag %08lx error %lx\n", name, (unsigned long)t.raw,
           (unsigned long)u()->error);
}

int label(qb_msg_tag_t t) { return qb_msg_tag_label(t); }

// A request 0x101 with the item in `fpage` after one word.
qb_msg_tag_t get_id(qb_umword_t fpage)
{
  u()->mr[0] = Op_get_id;
  u()->mr[1] = qb_map_item_ctl(0, 0);
  u()->mr[2] = fpage;
  return send(Debugger, QB_PROTO_DEBUGGER, 1, 1);
}

unsigned put_text(unsigned at, char const *text)
{
  unsigned n = strlen(text);
  memset(&u()->mr[at], 0, 4 * qb_words_for(n + 1));
  memcpy(&u()->mr[at], text, n);
  return n;
}

// Text output or an entry (code 0) through a debugger capability.
qb_msg_tag_t console_text(qb_cap_sel_t obj, qb_umword_t code, char const *text)
{
  u()->mr[0] = code;
  u()->mr[1] = put_text(2, text);
  return send(obj, QB_PROTO_DEBUGGER, 2 + qb_words_for(u()->mr[1]));
}

void case_names()
{
  qb_msg_tag_t t = qb_debugger_add_image_info(QB_BASE_TASK_CAP, (qb_umword_t)__executable_start,
                                              "telv_test", u());
  verdict("image", label(t) == 0, t);
  // The names are for the operator's views; their answers do not matter here.
  qb_debugger_set_object_name(QB_BASE_TASK_CAP, "tt-main", u());
  qb_debugger_set_object_name(QB_BASE_THREAD_CAP, "tt-main", u());
}

void case_ids()
{
  qb_msg_tag_t t = get_id(qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw);
  qb_umword_t task_id = u()->mr[0];
  bool ok = label(t) == 0 && qb_msg_tag_words(t) == 1 && task_id != 0;
  t = get_id(qb_fpage_obj(QB_BASE_THREAD_CAP, 0, QB_CAP_RIGHTS_RWS).raw);
  verdict("id", ok && label(t) == 0 && u()->mr[0] != task_id && u()->mr[0] != 0, t);
}

void case_errors()
{
  u()->mr[0] = qb_map_item_ctl(0, 0);
  u()->mr[1] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  qb_msg_tag_t t = send(Debugger, QB_PROTO_DEBUGGER, 0, 1);
  verdict("only an item", label(t) == -1001, t);

  u()->mr[0] = 0x400;
  u()->mr[1] = 1;
  t = send(Debugger, QB_PROTO_DEBUGGER, 2);
  verdict("group 4", label(t) == -38, t);

  u()->mr[0] = 3;
  u()->mr[1] = 1;
  t = send(Debugger, 0, 2);
  verdict("label 0", label(t) == -39, t);

  t = get_id(qb_fpage_mem(0x10000, 12, QB_FPAGE_RW).raw);
  verdict("memory item", qb_msg_tag_has_error(t) && u()->error == 8, t);

  t = get_id(qb_fpage_obj(0x40000u << QB_FPAGE_ADDR_SHIFT, 0, QB_CAP_RIGHTS_RWS).raw);
  verdict("index 0x40000", label(t) == -22, t);

  t = get_id(qb_fpage_obj(0x3fff0u << QB_FPAGE_ADDR_SHIFT, 0, QB_CAP_RIGHTS_RWS).raw);
  verdict("empty slot", label(t) == -22, t);
}

// Request 0x110 into kernel-user memory: the page of the own UTCB, past it.
qb_msg_tag_t object_dump(qb_umword_t addr, qb_umword_t size, qb_umword_t skip)
{
  u()->mr[0] = Op_object_dump;
  u()->mr[1] = addr;
  u()->mr[2] = size;
  u()->mr[3] = skip;
  u()->mr[4] = qb_map_item_ctl(0, 0);
  u()->mr[5] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  return send(Debugger, QB_PROTO_DEBUGGER, 4, 1);
}

void case_object_dump()
{
  qb_umword_t const area = (qb_umword_t)u() & ~qb_umword_t(0xfff);
  qb_umword_t *buf = (qb_umword_t *)(area + 0xc00);
  memset(buf, 0, 128);
  qb_msg_tag_t t = object_dump(area + 0xc00, 128, 0);
  qb_umword_t written = u()->mr[0], total = u()->mr[1];
  // The first record names a kernel object (the boot's factory): its kind is set.
  bool ok = label(t) == 0 && qb_msg_tag_words(t) == 2 && written == 2 && total > 2
            && (buf[0] & 0x1f) != 0;
  t = object_dump(area + 0xc00, 128, total - 1);
  ok = ok && label(t) == 0 && u()->mr[0] == 1 && u()->mr[1] == 1;
  verdict("object dump", ok, t);

  t = object_dump(area + 0xc04, 128, 0);
  bool misaligned = label(t) == -22;
  t = object_dump(area + 0xc00, 0xfffff800, 0);
  bool wrapping = label(t) == -22;
  t = object_dump(0x10000, 128, 0);
  verdict("object dump bounds", misaligned && wrapping && label(t) == -22, t);

  // The address of the own UTCB lies in no kernel object.
  u()->mr[0] = Op_id_of_address;
  u()->mr[1] = 0x1000;
  u()->mr[2] = qb_map_item_ctl(0, 0);
  u()->mr[3] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  t = send(Debugger, QB_PROTO_DEBUGGER, 2, 1);
  verdict("id of address", label(t) == 0 && u()->mr[0] == ~qb_umword_t(0), t);
}

// A log-event request: word 1 and an optional text, then the item.
qb_msg_tag_t event_request(qb_umword_t op, qb_umword_t w1, char const *text)
{
  u()->mr[0] = op;
  u()->mr[1] = w1;
  unsigned words = 2;
  if (text)
    words += qb_words_for(put_text(2, text) + 1);
  u()->mr[words] = qb_map_item_ctl(0, 0);
  u()->mr[words + 1] = qb_fpage_obj(QB_BASE_TASK_CAP, 0, QB_CAP_RIGHTS_RWS).raw;
  return send(Debugger, QB_PROTO_DEBUGGER, words, 1);
}

void case_log_events()
{
  qb_msg_tag_t t = event_request(0x103, 0, "rcu");
  qb_umword_t type = u()->mr[0];
  bool ok = label(t) == 0 && type >= 9;
  t = event_request(0x106, type - 9, nullptr);
  ok = ok && label(t) == 0 && strcmp((char const *)&u()->mr[0], "Rcu call") == 0;
  t = event_request(0x103, type - 9 + 1, "rcu");
  ok = ok && label(t) == 0 && u()->mr[0] == type + 1;
  t = event_request(0x106, 0x7f, nullptr);
  verdict("log events", ok && label(t) == -22, t);
}

void case_trace()
{
  u()->mr[0] = Op_tbuf_text;
  u()->mr[1] = put_text(2, "telv_test-record-thirty-chars!");
  qb_msg_tag_t t = send(Debugger, QB_PROTO_DEBUGGER, 2 + qb_words_for(30));
  verdict("tbuf text", label(t) == 0 && u()->mr[1] == 30, t);
}

// A copy of the debugger capability without the write right prints but cannot stop
// the system.
void case_read_only()
{
  u()->mr[0] = QB_TASK_OP_MAP;
  u()->mr[1] = qb_map_item_ctl(Read_only_debugger, 0);
  u()->mr[2] = qb_fpage_obj(Debugger, 0, QB_CAP_RIGHT_R | QB_CAP_RIGHT_S).raw;
  qb_put_cap_item(u(), 3, QB_BASE_TASK_CAP);
  qb_msg_tag_t t = send(QB_BASE_TASK_CAP, QB_PROTO_TASK, 3, 1);
  if (label(t) != 0 || qb_msg_tag_has_error(t))
    {
      verdict("read-only", false, t);
      return;
    }
  t = console_text(Read_only_debugger, 2, "telv_test: printed read-only\n");
  bool printed = label(t) == 0;
  t = console_text(Read_only_debugger, 0, "stop");
  bool refused = label(t) == -1;
  qb_msg_tag_t empty = send(Read_only_debugger, QB_PROTO_DEBUGGER, 0);
  verdict("read-only", printed && refused && label(empty) == -1, t);
}

void case_enter()
{
  qb_msg_tag_t t = console_text(Debugger, 0, "hello");
  verdict("enter", label(t) == 0 && !qb_msg_tag_has_error(t), t);
}

} // namespace

int main()
{
  printf("telv_test: start\n");
  case_names();
  case_ids();
  case_errors();
  case_object_dump();
  case_log_events();
  case_trace();
  case_read_only();
  case_enter();
  for (unsigned n = 1;; ++n)
    {
      qb_sleep(1000);
      printf("telv_test: tick %u\n", n);
    }
}
