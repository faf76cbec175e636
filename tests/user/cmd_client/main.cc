// A client of the init program's command channel, started by its script with the
// gate twice ("cmd" with the write right, "cmd_ro" without) and the kernel log
// ("klog"). Every case prints "cmd-client: <case>: <reply label> '<result text>'";
// the last one sends the line typed on the console as a statement.
#include <stdio.h>
#include <string.h>

#include "ipc/clients.h"
#include "qb/ops.h"
#include "sys/env.h"
#include "sys/invoke.h"
#include "sys/sys.h"

namespace {

enum : unsigned { Max_words = 63, Header = 8, Read_most = 200 };

struct Reply
{
  int label;
  unsigned words;
  unsigned len;
  char text[256];
};

// One request: operation, L and the text bytes (n of them) in `words` words (0: as
// many as hold the text) under protocol label `proto`.
Reply request(qb_cap_sel_t gate, char const *text, unsigned n, qb_umword_t len, unsigned words = 0,
              qb_umword_t op = 0, int proto = 0)
{
  qb_utcb_t *u = qb_utcb();
  memset(u->mr, 0, sizeof(qb_umword_t) * Max_words);
  u->mr[0] = op;
  u->mr[1] = len;
  memcpy(reinterpret_cast<char *>(u->mr) + Header, text, n);
  if (!words)
    words = (Header + n + 3) / 4;
  u->buf_desc = 0;
  qb_msg_tag_t const t = qb_invoke(qb_msg_tag(proto, words, 0, 0), (gate & QB_CAP_MASK) | QB_OP_CALL);
  Reply r{};
  if (qb_msg_tag_has_error(t))
    {
      r.label = -2000 - int(u->error & QB_IPC_ERROR_MASK);
      return r;
    }
  r.label = qb_msg_tag_label(t);
  r.words = qb_msg_tag_words(t);
  if (r.label == 0 && r.words)
    {
      char const *bytes = reinterpret_cast<char const *>(u->mr);
      uint16_t n16;
      memcpy(&n16, bytes, 2);
      r.len = n16 < sizeof r.text ? n16 : sizeof r.text - 1;
      memcpy(r.text, bytes + 2, r.len);
    }
  return r;
}

// A statement with its terminating NUL counted in L.
Reply run(qb_cap_sel_t gate, char const *stmt)
{
  unsigned const n = unsigned(strlen(stmt)) + 1;
  return request(gate, stmt, n, n);
}

void show(char const *name, Reply const &r)
{
  printf("cmd-client: %s: %d '%.*s'\n", name, r.label, int(r.len), r.text);
}

qb_cap_sel_t initial_cap(char const *name)
{
  struct No_slots : Tavo::Slot_alloc
  {
    qb_cap_sel_t alloc() override { return QB_INVALID_CAP; }
    void free(qb_cap_sel_t) override {}
  } none;
  long const c = Tavo::resolve_path_cap(Tavo::env(), none, name, unsigned(strlen(name)), 0);
  return c < 0 ? QB_INVALID_CAP : qb_cap_sel_t(c);
}

// One line typed on the console, read from the kernel log (its end not included).
unsigned read_line(qb_cap_sel_t klog, char *line, unsigned size)
{
  unsigned n = 0;
  for (;;)
    {
      qb_utcb_t *u = qb_utcb();
      u->mr[0] = QB_VCON_OP_READ | (Read_most << 16);
      u->buf_desc = 0;
      qb_msg_tag_t const t = qb_invoke(qb_msg_tag(QB_PROTO_LOG, 1, 0, 0), (klog & QB_CAP_MASK) | QB_OP_CALL);
      if (qb_msg_tag_has_error(t) || qb_msg_tag_label(t) < 0)
        return n;
      unsigned const got = u->mr[0] & ~QB_VCON_READ_RAN_EMPTY;
      char const *keys = reinterpret_cast<char const *>(&u->mr[1]);
      for (unsigned i = 0; i < got; ++i)
        {
          if (keys[i] == '\r' || keys[i] == '\n')
            {
              if (n)
                return n;
              continue;
            }
          if (n + 1 < size)
            line[n++] = keys[i];
        }
      if (u->mr[0] & QB_VCON_READ_RAN_EMPTY)
        qb_sleep(50);
    }
}

} // namespace

int main()
{
  qb_cap_sel_t const cmd = initial_cap("cmd"), ro = initial_cap("cmd_ro"), klog = initial_cap("klog");
  if (qb_cap_is_invalid(cmd) || qb_cap_is_invalid(ro) || qb_cap_is_invalid(klog))
    {
      printf("cmd-client: missing capabilities\n");
      return 1;
    }

  show("sum", run(cmd, "return 1+1"));
  show("empty", request(cmd, "", 1, 1));
  show("sandbox", run(cmd, "return io or debug or require(\"Qb\").Info.arch()"));
  show("raise", run(cmd, "error(\"x\")"));
  show("parse", run(cmd, "return = 1"));
  show("binary", run(cmd, "\033LuaT"));
  // Without the write right nothing runs: the global stays unset.
  show("read-only", run(ro, "X = 1"));
  show("after read-only", run(cmd, "return X"));
  show("operation", request(cmd, "return 1", 9, 9, 0, 1));
  show("no text", request(cmd, "", 0, 0, 2));
  show("too long", request(cmd, "abcd", 4, 5, 3));
  show("label", request(cmd, "return 1", 9, 9, 0, 0, 5));
  Reply const big = run(cmd, "return string.rep(\"a\", 300)");
  printf("cmd-client: big: %d %u bytes, %u words\n", big.label, big.len, big.words);

  printf("cmd-client: type a statement\n");
  char line[200];
  unsigned const n = read_line(klog, line, sizeof line);
  Reply typed = request(cmd, line, n, n + 1);
  show("typed", typed);
  return 0;
}
