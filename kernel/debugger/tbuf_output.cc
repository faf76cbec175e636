#include "debugger/tbuf_output.h"
#include "debugger/string_buffer.h"
#include "debugger/tbuf.h"
#include "debugger/trace_formatter.h"
#include "platform/kassert.h"

namespace Telv_tbuf_output {

namespace {

bool show_names;

void no_format_fn(String_buffer &buf, Tb_entry const &e, char const *, int)
{
  buf.printf(" << no format_entry_fn for type %d registered >>", int(e.kind()));
}

Format_fn format_fns[Dynentries] = { no_format_fn, no_format_fn, no_format_fn, no_format_fn,
                                     no_format_fn, no_format_fn, no_format_fn, no_format_fn,
                                     no_format_fn };

void default_context_text(String_buffer &buf, Mword ctx, bool) { buf.printf("p:%p", (void *)ctx); }
bool no_space_task(Mword, Mword *) { return false; }
char const *no_short_name(unsigned) { return nullptr; }

unsigned long ul(Mword v) { return static_cast<unsigned long>(v); }

char const *const kernel_labels[24] = {
  "Kirq", "Kpf", "Kpreempt", "Ksysexc", "Kexc", "Kkalvo", nullptr, "Kiopf", "Kcapfault", "Kobj",
  "Ktask", "Kthread", "Klog", "Ksched", "Kfactory", "Kvm", "Kdmaspc", "Kirqsnd", "Kirqmux",
  "Ksem", "Kmeta", "Kiommu", "Kdbg", "Ksmc",
};
char const *const user_labels[10] = {
  "ds", "name", "parent", "goos", "ma", "rm", "ev", "inh", "dmaspc", "mmiospc",
};

char const *label_name(long label)
{
  if (label >= -24 && label <= -1)
    return kernel_labels[-label - 1];
  if (label >= 0x4000 && label <= 0x4009)
    return user_labels[label - 0x4000];
  return nullptr;
}

char const *ipc_kind_name(Mword sel)
{
  switch (sel & 0xf)
    {
    case 0: return "none";
    case 1: return "send";
    case 2: return "recv";
    case 3: return "call ipc";
    case 6: return "wait";
    case 7: return "snd wait";
    case 9: return "send rcap";
    case 15: return "repl";
    default: return "unk ipc";
    }
}

char const *const error_names[9] = {
  "OK", "timeout", "not existent", "canceled", "overflow", "xfer snd", "xfer rcv", "aborted",
  "map failed",
};

struct Op_name { short label; uint8_t op; char const *name; };
Op_name const op_names[] = {
  { -1, 0, "Bind" }, { -1, 1, "Unbind" }, { -1, 2, "Info" }, { -1, 3, "Msi_info" },
  { -1, 4, "Unmask" }, { -1, 5, "Mask" }, { -1, 6, "Set_mode" },
  { -11, 0, "Map" }, { -11, 1, "Unmap" }, { -11, 2, "Cap_info" }, { -11, 3, "Add_ku_mem" },
  { -11, 17, "Ldt_set_x86" }, { -11, 18, "Vgicc_map_arm" },
  { -12, 0, "Control" }, { -12, 1, "Ex_regs" }, { -12, 2, "Switch" }, { -12, 4, "Vcpu_resume" },
  { -12, 5, "Register_del_irq" }, { -12, 6, "Modify_senders" }, { -12, 7, "Vcpu_control" },
  { -12, 18, "Set_segment_base_amd64" }, { -12, 19, "Segment_info_amd64" },
  { -13, 1, "Read" }, { -13, 2, "Set_attr" }, { -13, 3, "Get_attr" },
  { -14, 0, "Info" }, { -14, 1, "Run_thread" }, { -14, 2, "Idle_time" },
  { -18, 0, "Attach" }, { -18, 1, "Detach" }, { -18, 16, "Bind" },
  { -20, 0, "Down" },
};

char const *op_name(long label, Mword op)
{
  for (Op_name const &o : op_names)
    if (o.label == label && o.op == op)
      return o.name;
  return nullptr;
}

long tag_label(Mword tag) { return long(int16_t(tag >> 16)); }
unsigned tag_words(Mword tag) { return tag & 0x3f; }

// The text of a kernel event: inline, or behind the 0x100 marker a pointer to it.
char const *event_text(Tb_entry const &e, unsigned offset, unsigned max_inline, char *copy)
{
  if (e.at<uint16_t>(offset) == 0x100)
    {
      char const *p = reinterpret_cast<char const *>(e.at<Mword>(offset + 4));
      return p ? p : "";
    }
  unsigned i = 0;
  for (char const *s = &e.at<char>(offset); i < max_inline && s[i]; ++i)
    copy[i] = s[i];
  copy[i] = 0;
  return copy;
}

void print_timeout(String_buffer &buf, uint16_t to)
{
  if (to == 0)
    buf.printf("INF");
  else if (to == 0x400)
    buf.printf("0");
  else
    print_timeout_us(buf, Signed64(Unsigned64(to & 0x3ff) << ((to >> 10) & 0x1f)), false);
}

void print_msg_words(String_buffer &buf, Mword tag, Mword w0, Mword w1, bool w0_as_op, long label)
{
  char const *name = w0_as_op ? op_name(label, w0) : nullptr;
  if (name)
    buf.printf("%s", name);
  else
    buf.printf("%lx", ul(w0));
  if (tag_words(tag) >= 2)
    buf.printf(",%lx", ul(w1));
  if (tag_words(tag) > 2)
    buf.printf(",...");
}

void print_pf(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  Mword pfa = e.at<Mword>(36), err = e.at<Mword>(40), space = e.at<Mword>(44);
  char access = !(err & (1u << 28)) ? 'X' : (err & 0x40) ? 'W' : 'R';
  if (!(err & (1u << 26)))
    access = char(access - 'A' + 'a');
  char kind = ((err >> 2) & 0xf) == 1 ? '-' : 'p';
  buf.printf("pf:  %-*s pfa=%08lx ip=%08lx (%c%c) spc=%p (DID=", width, ctx, ul(pfa), ul(e.ip),
             access, kind, (void *)space);
  Mword id;
  if (space_task_id(space, &id))
    buf.printf("%lx", ul(id));
  else
    buf.printf("???");
  buf.printf(") err=%lx", ul(err));
}

void print_ipc(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  Mword tag = e.at<Mword>(36), w0 = e.at<Mword>(40), w1 = e.at<Mword>(44);
  Mword sel = e.at<Mword>(48), did = e.at<Mword>(52), label = e.at<Mword>(56);
  Mword to = e.at<Mword>(60);
  buf.printf("%s: ", e.kind() == Tb_entry::Ipc ? "ipc" : "sc ");
  buf.printf("%-*s %s->", width, ctx, ipc_kind_name(sel));
  if (sel & 0x800)
    buf.printf("[C:INV] DID=%lx", ul(did));
  else
    buf.printf("[C:%lx] DID=%lx", ul(sel), ul(did));
  buf.printf(" L=%lx", ul(label));

  bool send = sel & 1, rcv = sel & 2;
  if (send)
    {
      buf.printf(" [");
      print_tag(buf, tag);
      buf.printf("]");
      long proto = tag_label(tag);
      if (tag_words(tag))
        {
          buf.printf(" (");
          if (proto == -13 && w0 == 0)
            buf.printf("Write,len=%ld,'...')", long(w1));
          else
            {
              print_msg_words(buf, tag, w0, w1, true, proto);
              buf.printf(")");
            }
        }
      else if (proto == -1)
        buf.printf(" (trigger)");
    }

  buf.printf(" TO=");
  uint16_t snd_to = uint16_t(to >> 16), rcv_to = uint16_t(to);
  if (send)
    {
      if (snd_to & 0x8000)
        buf.printf("abs-N/A");
      else
        print_timeout(buf, snd_to);
      if (!rcv)
        return;
      buf.printf("/");
      if (rcv_to & 0x8000)
        buf.printf("abs-N/A");
      else
        print_timeout(buf, rcv_to);
      return;
    }
  if (rcv_to & 0x8000)
    {
      Unsigned64 abs = (Unsigned64(w1) << 32) | w0;
      buf.printf("abs=%llu,rel", static_cast<unsigned long long>(abs));
      // The entry keeps the low word of the clock: the difference is taken modulo 2^32.
      print_timeout_us(buf, Signed64(int32_t(Mword(abs) - e.kclock)), true);
    }
  else
    print_timeout(buf, rcv_to);
}

void print_ipc_res(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  Mword tag = e.at<Mword>(36), w0 = e.at<Mword>(40), w1 = e.at<Mword>(44);
  Mword err_word = e.at<Mword>(48), label = e.at<Mword>(52), sel = e.at<Mword>(56);
  bool error = tag & 0x8000;
  buf.printf("     %s%-*s %s [", e.at<uint8_t>(35) ? "[np] " : "", width, ctx, "answ");
  if (error)
    buf.printf("E");
  else
    print_tag(buf, tag);
  Mword err = error ? err_word : 0;
  unsigned code = (err >> 1) & 0xf;
  char const *dir = (err & 1) ? "/rcv" : (err & 0xfe) ? "/snd" : "";
  buf.printf("] L=%lx err=%lx (%s%s) (", ul(label), ul(err),
             code < 9 ? error_names[code] : "unknown", dir);
  if ((sel & 2) && !error && tag_words(tag))
    print_msg_words(buf, tag, w0, w1, false, 0);
  buf.printf(")");
}

void print_ke(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  char copy[24];
  buf.printf("ke:  %-*s \"%s\" @ %08lx", width, ctx, event_text(e, 36, 23, copy), ul(e.ip));
}

void print_ke_reg(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  char copy[12];
  buf.printf("ke:  %-*s \"%s\" %08lx %08lx %08lx @ %08lx", width, ctx, event_text(e, 48, 11, copy),
             ul(e.at<Mword>(36)), ul(e.at<Mword>(40)), ul(e.at<Mword>(44)), ul(e.ip));
}

void print_bp(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  Mword addr = e.at<Mword>(36), size = e.at<Mword>(40), value = e.at<Mword>(44);
  Mword flags = e.at<Mword>(48);
  char kind = "iwpa"[flags & 3];
  buf.printf("b%c:  %-*s @ %08lx ", kind, width, ctx, ul(e.ip));
  if (kind == 'p')
    buf.printf("[%08lx]", ul(addr));
  else if (flags & 1)
    switch (size)
      {
      case 1: buf.printf("[%08lx]=%02lx", ul(addr), ul(value)); break;
      case 2: buf.printf("[%08lx]=%04lx", ul(addr), ul(value)); break;
      case 4: buf.printf("[%08lx]=%08lx", ul(addr), ul(value)); break;
      default: break;
      }
}

void print_ke_bin(String_buffer &buf, Tb_entry const &e, char const *ctx, int width)
{
  buf.printf("ke:  %-*s BINDATA @ %08lx", width, ctx, ul(e.ip));
}

// The generic layout of a log event without a formatter of its own.
void print_generic(String_buffer &buf, Tb_entry const &e)
{
  char copy[12];
  buf.printf("\"%s\" %08lx %08lx %08lx @ %08lx", event_text(e, 48, 11, copy), ul(e.at<Mword>(36)),
             ul(e.at<Mword>(40)), ul(e.at<Mword>(44)), ul(e.ip));
}

// IPC calls open a pair that their results close.
struct Ipc_formatter : Trace_entry_formatter
{
  void print(String_buffer &buf, Tb_entry const &e) const override { print_entry(buf, e); }
  Mword pair_kind(Tb_entry const &) const override { return Opens; }
  Mword pair_match(Tb_entry const &e, Tb_entry const &other) const override
  { return other.at<Mword>(60) == e.number ? Closes : None; }
};

struct Ipc_res_formatter : Trace_entry_formatter
{
  void print(String_buffer &buf, Tb_entry const &e) const override { print_entry(buf, e); }
  Mword pair_kind(Tb_entry const &) const override { return Closes; }
  Mword pair_match(Tb_entry const &e, Tb_entry const &other) const override
  { return other.number == e.at<Mword>(60) ? Opens : None; }
  Mword pair_ref(Tb_entry const &e) const override { return e.at<Mword>(60); }
};

Ipc_formatter const ipc_formatter;
Ipc_res_formatter const ipc_res_formatter;

} // namespace

void (*context_text)(String_buffer &buf, Mword ctx, bool with_names) = default_context_text;
bool (*space_task_id)(Mword space, Mword *id) = no_space_task;
char const *(*log_event_short_name)(unsigned type) = no_short_name;

void register_ff(unsigned type, Format_fn fn)
{
  if (type >= Dynentries)
    assert_fail("type < Tbuf_dynentries", __FILE__, __LINE__, __builtin_return_address(0));
  if (format_fns[type] != no_format_fn)
    panic("format entry function for type %d already registered", int(type));
  format_fns[type] = fn;
}

void register_static_formatters()
{
  static bool done;
  if (done)
    return;
  done = true;
  register_ff(Tb_entry::Pf, print_pf);
  register_ff(Tb_entry::Ipc, print_ipc);
  register_ff(Tb_entry::Ipc_res, print_ipc_res);
  register_ff(Tb_entry::Ke, print_ke);
  register_ff(Tb_entry::Ke_reg, print_ke_reg);
  register_ff(Tb_entry::Bp, print_bp);
  register_ff(Tb_entry::Ke_bin, print_ke_bin);
  Telv_tbuf::set_formatter_object(Tb_entry::Ipc, &ipc_formatter);
  Telv_tbuf::set_formatter_object(Tb_entry::Ipc_res, &ipc_res_formatter);
}

void toggle_names() { show_names = !show_names; }
bool names_shown() { return show_names; }

void print_tag(String_buffer &buf, Mword tag)
{
  long label = tag_label(tag);
  if (char const *name = label_name(label))
    buf.printf("%s", name);
  else
    buf.printf("%lx", ul(Mword(label) & 0xffff));
  char flags[5];
  unsigned n = 0;
  for (unsigned bit = 0; bit < 4; ++bit)
    if (tag & (0x1000u << bit))
      flags[n++] = "FSPE"[bit];
  flags[n] = 0;
  buf.printf(",%s%sw=%d,i=%d", flags, n ? "," : "", int(tag & 0x3f), int((tag >> 6) & 0x3f));
}

void print_timeout_us(String_buffer &buf, Signed64 us, bool with_equals)
{
  if (us < -99999999)
    {
      buf.printf("<-");
      us = 99000000;
    }
  else if (us > 99999999)
    {
      buf.printf(">");
      us = 99000000;
    }
  else
    {
      if (with_equals)
        buf.printf("=");
      if (us < 0)
        {
          buf.printf("-");
          us = -us;
        }
    }
  unsigned v = unsigned(us);
  if (v > 9999999)
    buf.printf("%us", v / 1000000);
  else if (v > 999999)
    buf.printf("%u.%us", v / 1000000, (v / 100000) % 10);
  else if (v > 9999)
    buf.printf("%um", v / 1000);
  else if (v < 1000)
    buf.printf("%uu", v);
  else
    buf.printf("%u.%um", v / 1000, (v / 100) % 10);
}

void print_entry(String_buffer &buf, Tb_entry const &e)
{
  char ctx_buf[33];
  String_buffer ctx(ctx_buf, sizeof(ctx_buf));
  context_text(ctx, e.ctx, show_names);
  int width = show_names ? 21 : 4;
  buf.printf("%2d ", int(e.cpu));
  unsigned type = e.kind();
  if (type >= Tb_entry::Log_event_base)
    {
      char const *short_name = log_event_short_name(type);
      buf.printf("%-3s: %-*s ", short_name ? short_name : "???", width, ctx_buf);
      Trace_entry_formatter const *f = Telv_tbuf::formatter_of(type);
      if (f)
        f->print(buf, e);
      else
        print_generic(buf, e);
    }
  else
    format_fns[type](buf, e, ctx_buf, width);
  buf.fill_blanks();
}

bool format_entry(Mword n, String_buffer &buf)
{
  Tb_entry const *e = Telv_tbuf::ring().lookup_visible(n);
  if (!e)
    return false;
  print_entry(buf, *e);
  return true;
}

} // namespace Telv_tbuf_output
