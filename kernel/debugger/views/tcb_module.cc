// "t": the control block screen of the current thread, of a thread by id, of the
// thread object at a kernel address ("ta"), which must be one; "t?" the thread
// that owns a block; "t+"/"t-" the screen at every entry. "tcbdump" prints the
// whole block without waiting. The prompt shows the current thread's name.
#include "core/context.h"
#include "core/sched/sched_context.h"
#include "core/thread_state.h"
#include "core/timeout/timeout.h"
#include "core/vcpu/vcpu_state.h"
#include "debugger/kobject_handler.h"
#include "debugger/kobject_names.h"
#include "debugger/push_console.h"
#include "debugger/string_buffer.h"
#include "debugger/telv.h"
#include "debugger/telv_core.h"
#include "debugger/telv_entry_frame.h"
#include "debugger/telv_hooks.h"
#include "debugger/telv_module.h"
#include "debugger/views/dump_view.h"
#include "debugger/views/tcb_view.h"
#include "debugger/views/thread_info.h"
#include "debugger/views/thread_text.h"
#include "objects/base/kobject.h"
#include "objects/ipc/thread_object.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/console/kernel_console.h"
#include "platform/console/key_codes.h"
#include "platform/init_calls.h"
#include "platform/kernel_image.h"
#include "platform/static_object.h"
#include "platform/trap_state.h"

namespace {

typedef unsigned long ul;
typedef unsigned long long ull;
using namespace Thread_info;

enum : unsigned { Block_words = Context::Block_size / sizeof(Mword), Frame_names = 5,
                  Dump_row = 17 };
char const *const frame_names[Frame_names] = { "SP", "ULR", "KLR", "PC", "PSR" };

Mword tpidr(bool user_ro)
{
  Mword v;
  if (user_ro)
    asm volatile("mrc p15, 0, %0, c13, c0, 3" : "=r"(v));
  else
    asm volatile("mrc p15, 0, %0, c13, c0, 2" : "=r"(v));
  return v;
}

void register_block(Mword const *r)
{
  Telv::printf(" r0 %08lx %08lx %08lx %08lx\n r4 %08lx %08lx %08lx %08lx\n"
               " r8 %08lx %08lx %08lx %08lx\nr12 %08lx ",
               ul(r[0]), ul(r[1]), ul(r[2]), ul(r[3]), ul(r[4]), ul(r[5]), ul(r[6]), ul(r[7]),
               ul(r[8]), ul(r[9]), ul(r[10]), ul(r[11]), ul(r[12]));
}

// The registers the CPU entered the debugger with: those of the thread current there.
void entry_registers(Trap_state const *ts)
{
  enum : Mword { Mode_mask = 0x1f, Mode_hyp = 26 };
  Telv::printf("Regs (before debug entry from %s mode):\n",
               (ts->psr & Mode_mask) == Mode_hyp ? "kernel" : "user");
  register_block(ts->r);
  Telv::printf("%08lx %08lx %s%08lx\033[m\npsr=%08lx tpidr: urw=%08lx uro=%08lx\n", ul(ts->usp),
               ul(ts->ulr), "\033[36;1m", ul(ts->pc), ul(ts->psr), ul(tpidr(false)),
               ul(tpidr(true)));
}

void time_ns(char const *fmt, Signed64 ns)
{
  char text[32];
  String_buffer b(text, sizeof(text));
  Telv::print_time_ns(b, ns);
  Telv::printf(fmt, text);
}

void header(Thread *t, bool dump)
{
  char text[160];
  String_buffer b(text, sizeof(text));
  if (Kobject_debug_entry *e = entry_of(t))
    Telv::printf("thread  : %3lx", ul(e->dbg_id()));
  else
    Telv::printf("thread  : %3s", "---");
  Telv::printf(" <%p> \tCPU: %u:%u \tprio: %02x\n", static_cast<void *>(t),
               unsigned(t->home_cpu().value()), unsigned(t->get_cpu().value()),
               t->sched() ? t->sched()->prio() : 0u);
  Thread_text::state_text(b, t->state(false), 0, 0, 119);
  Telv::printf("state   : %03lx %s", ul(t->state(false)), text);

  b = String_buffer(text, sizeof(text));
  partner_print(b, t, 4);
  Sender *partner = t->ipc_partner();
  bool has_partner = pure_receive(t->state(false)) || partner;
  Telv::printf("\nwait for: %s", has_partner ? text : "---  ");
  b = String_buffer(text, sizeof(text));
  if ((t->state(false) & Thread_send_wait) && partner)
    object_print(b, reinterpret_cast<Address>(partner), 3);
  else
    b.printf("   ");
  Telv::printf("\tpolling: %s\trcv descr: ", text);
  if (pure_receive(t->state(false)) && t->rcv_regs())
    Telv::printf("%08lx", ul(reinterpret_cast<Address>(t->rcv_regs())));
  else
    Telv::printf("        ");
  Telv::printf("\t\t\ttimeout  : ");
  if (Timeout *to = t->timeout(); to && to->is_set())
    {
      Signed64 left = Signed64(to->wakeup() - Telv::clock_us());
      if (left < 0)
        Telv::printf("%-13s", "over");
      else
        time_ns("%-13s", left * 1000);
    }

  time_ns("\ncpu time: %-13s", Signed64(t->consumed_time() * 1000));
  Telv::printf("\t\ttimeslice: %llu us\npager\t: %08lx",
               ull(t->sched() ? t->sched()->quantum() : 0), ul(t->pager()));
  Mword task;
  if (Space::of(t) && task_id(t, &task) && !in_kernel_task(t))
    Telv::printf("\ttask     : D:%4lx         ", ul(task));
  else
    Telv::printf("\ttask     : %-15s", " kernel");
  Telv::printf("\nexc-hndl: %08lx\tUTCB     : %08lx/%08lx\n", ul(t->exc_handler()),
               ul(t->utcb_kernel()), ul(t->utcb_user()));

  if ((t->state(false) & Thread_vcpu_enabled) && t->vcpu_state())
    {
      Telv::printf("vCPU    : %08lx/%08lx S=", ul(t->vcpu_state()), ul(t->vcpu_state_user()));
      Mword user_task = t->vcpu_word<Mword>(Vcpu_state::User_task);
      if (user_task >= 4)
        {
          String_buffer u(text, sizeof(text));
          object_print(u, user_task, 4);
          Telv::printf("D:%s", text);
        }
      char c[6], s[6];
      Thread_text::vcpu_letters(t->vcpu_word<uint16_t>(Vcpu_state::State), c);
      Thread_text::vcpu_letters(t->vcpu_word<uint16_t>(Vcpu_state::Saved_state), s);
      Telv::printf("\nvCPU    : c=%s s=%s sf=%c e-ip=%08lx e-sp=%08lx\n", c, s,
                   (t->vcpu_word<uint16_t>(Vcpu_state::Sticky) & 1) ? 'P' : '-',
                   ul(t->vcpu_word<Mword>(Vcpu_state::Entry_ip)),
                   ul(t->vcpu_word<Mword>(Vcpu_state::Entry_sp)));
    }
  else
    Telv::printf("vCPU    : ---\nvCPU    : ---\n");

  if (dump)
    Telv::printf("kernel SP=%08lx\n", ul(t->kernel_sp()));

  Mword const *block = reinterpret_cast<Mword const *>(t->block_base());
  Mword const *frame = block + Block_words - Frame_names;
  if (t == entered_from())
    {
      if (Trap_state const *ts = Telv::entry_frame(0))
        entry_registers(ts);
    }
  else if (!in_kernel_task(t))
    {
      Trap_state const *f = const_cast<Thread *>(t)->regs();
      Telv::printf("PC=%s%08lx\033[m USP=%08lx\n", "\033[33;1m", ul(f->pc), ul(f->usp));
      register_block(f->r);
      Telv::printf("%08lx %08lx %08lx\n", ul(frame[1]), ul(frame[2]), ul(frame[3]));
    }
  else if (!dump)
    {
      Telv::cursor(15, 1);
      Telv::printf("kernel SP=%08lx", ul(t->kernel_sp()));
    }
}

// Colours of a block word: cursor, entry frame, kernel text, kernel object.
char const *word_colour(unsigned index, Mword v, bool cursor, bool highlight)
{
  if (cursor)
    return "\033[33;1m";
  if (index >= Block_words - Frame_names)
    return "\033[36;1m";
  if (!highlight)
    return "";
  if (v >= Kernel_image::start() && v < Kernel_image::end())
    return "\033[34;1m";
  if (Kobject_debug_entry::is_kobject_address(v))
    return "\033[32;1m";
  return "";
}

unsigned words_per_line()
{
  unsigned w = (Telv::state().width - 8) / 10;
  return w ? w : 1;
}

void block_line(Mword const *block, unsigned first_word, int cursor, bool highlight)
{
  Telv::printf("   %04lx ", ul((reinterpret_cast<Address>(block) + 4 * first_word) & 0xffff));
  for (unsigned i = first_word; i < first_word + words_per_line(); ++i)
    {
      if (i >= Block_words)
        {
          Telv::puts(" --------");
          continue;
        }
      char const *c = word_colour(i, block[i], int(i) == cursor, highlight);
      Telv::printf(" %s%08lx%s", c, ul(block[i]), c[0] ? "\033[m" : "");
    }
  Telv::puts("\033[K\n");
}

// The whole block without waiting: zero runs and the unused stack folded.
void dump(Thread *t)
{
  Telv::putchar('\n');
  header(t, true);
  Mword const *block = reinterpret_cast<Mword const *>(t->block_base());
  unsigned wpl = words_per_line();
  unsigned sp = unsigned(t->kernel_sp() - t->block_base());
  static Thread_text::Dump_line lines[Block_words];
  unsigned n = Thread_text::dump_lines(block, Context::Block_size, wpl, sp, lines, Block_words);
  for (unsigned i = 0; i < n; ++i)
    switch (lines[i].kind)
      {
      case Thread_text::Dump_line::Words:
        block_line(block, lines[i].offset / 4, -1, false);
        break;
      case Thread_text::Dump_line::Zeros:
        Telv::puts("         --- zeros ---\n");
        break;
      case Thread_text::Dump_line::Skipped_stack:
        Telv::puts("         --- skipped stack below kernel SP ---\n");
        break;
      }
}

bool highlight = true;

// The interactive screen; true when the caller should redraw (Home at a level
// above 0), false when it was left.
bool screen(Thread *t, unsigned level)
{
  Mword *block = reinterpret_cast<Mword *>(t->block_base());
  unsigned wpl = words_per_line();
  unsigned rows = Telv::state().height > Dump_row + 1 ? Telv::state().height - Dump_row - 1 : 1;
  unsigned lines = (Block_words + wpl - 1) / wpl;
  unsigned cur = 0, top = 0;
  for (;;)
    {
      Telv::clear_screen(0);
      Telv::cursor(1, 1);
      header(t, false);
      if (cur / wpl < top)
        top = cur / wpl;
      if (cur / wpl >= top + rows)
        top = cur / wpl - rows + 1;
      Telv::cursor(Dump_row, 1);
      for (unsigned l = top; l < top + rows && l < lines; ++l)
        block_line(block, l * wpl, int(cur), highlight);
      char text[160];
      String_buffer b(text, sizeof(text));
      Mword v = block[cur];
      if (cur >= Block_words - Frame_names)
        b.printf("Return frame: %s", frame_names[cur - (Block_words - Frame_names)]);
      else if (v >= Kernel_image::start() && v < Kernel_image::end())
        b.printf("Kernel code");
      else if (Kobject_debug_entry *e = Kobject_debug_entry::find_by_address(v))
        Telv_kobject_registry::kernel().summary_line(&b, nullptr, true, e);
      Telv::prompt_line("tcb", "<CR>=dump <Space>=Disas", "%s", text);
      int key = Telv::get_key();
      switch (key)
        {
        case Key_cursor_down: case 'j': if (cur + wpl < Block_words) cur += wpl; break;
        case Key_cursor_up: case 'k': if (cur >= wpl) cur -= wpl; break;
        case Key_cursor_right: case 'l': if (cur + 1 < Block_words) ++cur; break;
        case Key_cursor_left: case 'h': if (cur) --cur; break;
        case Key_page_down:
          cur = cur + wpl * rows < Block_words ? cur + wpl * rows : Block_words - 1;
          break;
        case Key_page_up: cur = cur >= wpl * rows ? cur - wpl * rows : 0; break;
        case Key_end: cur = Block_words - 1; break;
        case 'C': highlight = !highlight; break;
        case Telv::Key_tab: break;
        case 'e':
          {
            Telv::prompt_line("tcb", t == entered_from() ? "<Space>=edit registers" : "",
                              "edit <%08lx> = %08lx", ul(reinterpret_cast<Address>(block + cur)),
                              ul(v));
            Unsigned64 n;
            if (Telv::read_number(&n, 8, 16, -1))
              block[cur] = Mword(n);
            break;
          }
        case '\n': case '\r':
          {
            bool in_frame = cur >= Block_words - Frame_names;
            Mword space = in_frame && Space::of(t) ? reinterpret_cast<Mword>(Space::of(t)) : 0;
            if (!Telv_dump::open(space, v, 1))
              return false;
            break;
          }
        case Key_home:
          if (level > 0)
            return true;
          cur = 0;
          break;
        case Key_esc: case Telv::Key_esc_char:
          return false;
        default:
          // A key of a browser handler acts on the object the word points into.
          if (Kobject_debug_entry *e = cur < Block_words - Frame_names
                                       ? Kobject_debug_entry::find_by_address(v) : nullptr)
            {
              Telv::cursor(3, 1);
              if (Telv_kobject_registry::kernel().offer_key(e, key))
                break;
            }
          Telv::take_command_key(key);
          return false;
        }
    }
}

bool show_at_entry;

// With "t+": the keys "t" and space go into the command input at every entry.
void push_tcb_keys()
{
  if (!show_at_entry)
    return;
  Console *c = Kernel_console::instance()->find_console(Console::Push);
  if (Push_console *p = static_cast<Push_console *>(c))
    {
      p->push('t');
      p->push(' ');
    }
}
Telv_hook entry_hook = { push_tcb_keys };

// The current thread's name before every prompt.
class Name_prompt final : public Telv_prompt_hook
{
public:
  void print() override
  {
    Kobject_debug_entry *e = entry_of(entered_from());
    Telv_kobject_names const *n = e ? Telv_kobject_names::of(e) : nullptr;
    if (n && n->name()[0])
      Telv::printf("[%*.*s] ", int(Telv_kobject_names::Name_size),
                   int(Telv_kobject_names::Name_size), n->name());
  }
};
Name_prompt name_prompt;

class Tcb_module : public Telv_module
{
public:
  Tcb_module() : Telv_module("INFO") {}

  int action(int id, void *&args, char const *&fmt, int &next_char) override
  {
    if (id == Dump_cmd)
      return dump_action();
    if (fmt == owner_fmt)
      {
        // The thread that owns the block holding the address.
        char text[48];
        String_buffer b(text, sizeof(text));
        Address block = address & ~(Context::Block_size - 1);
        if (block >= 4096 && entry_of(reinterpret_cast<Context *>(block)))
          object_print(b, block, 3);
        else if (block < 4096)
          b.printf("%3s", "---");
        else
          b.printf("\033[31;1m%*s%p\033[m", 3, "???", reinterpret_cast<void *>(block));
        Telv::printf("%s\n", text);
        return Done;
      }
    if (fmt == object_fmt || fmt == address_fmt)
      {
        // An address must lie in a thread object: anything else is never followed.
        Kobject_debug_entry *e = fmt == object_fmt ? object
                                 : Kobject_debug_entry::find_by_address(Address(address));
        if (Thread_object *t = thread_of(e))
          screen(t, 0);
        else
          Telv::puts("\nNot a thread");
        return Done;
      }
    switch (letter)
      {
      case '\n': case '\r': case ' ':
        if (Thread *t = entered_from())
          screen(t, 0);
        else
          Telv::puts("\nNot a thread");
        return Done;
      case '+': case '-':
        Telv::printf("%c\n", letter);
        show_at_entry = letter == '+';
        return Done;
      case '?':
        fmt = owner_fmt;
        args = &address;
        return More_input;
      case 'a':
        fmt = address_fmt;
        args = &address;
        return More_input;
      default:
        next_char = letter;
        fmt = object_fmt;
        args = &object;
        return More_input_keep;
      }
  }
  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return table; }

private:
  enum { Tcb_cmd, Dump_cmd };

  static int dump_action()
  {
    // Anything but a thread is ignored.
    if (Thread_object *t = thread_of(object))
      dump(t);
    return Done;
  }

  static char letter;
  static Kobject_debug_entry *object;
  static Mword address;
  static char const object_fmt[], address_fmt[], owner_fmt[];
  static Cmd const table[2];
};

char Tcb_module::letter;
Kobject_debug_entry *Tcb_module::object;
Mword Tcb_module::address;
char const Tcb_module::object_fmt[] = "%q";
char const Tcb_module::address_fmt[] = " tcb=%x => ";
char const Tcb_module::owner_fmt[] = " addr=%08lx => ";

Telv_module::Cmd const Tcb_module::table[2] = {
  { Tcb_cmd, "t", "tcb", "%C",
    "t[<threadid>]\tshow current/given thread control block (TCB)\n"
    "t{+|-}\tshow current thread control block at every TELV entry", &letter },
  { Dump_cmd, nullptr, "tcbdump", object_fmt, nullptr, &object },
};

Static_object<Tcb_module> tcb_module;

} // namespace

bool Telv_tcb::show(Thread *t, unsigned level) { return screen(t, level); }

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES)
{
  tcb_module.construct();
  Telv::add_enter_hook(&entry_hook);
  Telv::add_prompt_hook(&name_prompt);
}
