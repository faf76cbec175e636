// "m": the mapping tree of a physical page frame, who maps it where, down through
// the smaller page sizes; "dumpmapdbobjs": every kernel object with the
// capabilities that name it, as a block that tools read off the serial console.
#include "debugger/kobject_handler.h"
#include "debugger/kobject_names.h"
#include "debugger/string_buffer.h"
#include "debugger/telv_core.h"
#include "debugger/telv_module.h"
#include "debugger/telv_options.h"
#include "debugger/views/mapdb_text.h"
#include "debugger/views/mapdb_view.h"
#include "debugger/views/object_refs.h"
#include "objects/base/kobject.h"
#include "objects/base/kobject_debug_entry.h"
#include "objects/base/kobject_map_root.h"
#include "objects/mem/mapdb.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/console/key_codes.h"
#include "platform/console/mux_console.h"
#include "platform/init_calls.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;
typedef unsigned long long ull;

// The frame view -------------------------------------------------------------

Treemap *top_map()
{
  Mapdb *db = mapdb_instance();
  return db && db->constructed() ? db->treemap() : nullptr;
}

// The last 4 KiB frame the database covers.
Mword last_frame(Treemap const *t)
{
  return t ? t->key_end() * t->frame_pages() - 1 : 0;
}

void owner_text(Mem_space *s)
{
  Task *t = Task::from_space(static_cast<Space *>(s));
  if (!t)
    {
      Telv::printf("%lx", ul(~Mword(0)));
      return;
    }
  Telv::printf("%lx", ul(t->dbg_info()->dbg_id()));
  if (Telv_kobject_names const *n = Telv_kobject_names::of(t->dbg_info()))
    Telv::printf(" {%.*s}", int(Telv_kobject_names::Name_size), n->name());
}

class Frame_view
{
public:
  explicit Frame_view(Mword frame) : _frame(frame) {}

  // False when the view was left with ESC or a command key.
  bool run();

private:
  // False once the user stopped the walk at a page break.
  bool line_done();
  bool walk(Treemap *t, Mword key, Mword base, unsigned indent);
  void draw();

  Mword _frame;
  unsigned _row = 0;
  unsigned _number = 0;
  bool _stopped = false;
};

bool Frame_view::line_done()
{
  Telv::puts("\033[K\n");
  if (++_row < Telv::state().height - 1)
    return true;
  Telv::cursor(Telv::state().height - 1, 33);
  Telv::puts(" any key for next page or <ESC>");
  int k = Telv::get_key();
  if (k == Telv::Key_esc_char || k == Key_esc)
    {
      _stopped = true;
      return false;
    }
  Telv::cursor(3, 1);
  Telv::puts("\r\033[K");
  _row = 3;
  return true;
}

// The tree of the frame of t that holds key (4 KiB pages relative to t, whose
// first page is the physical page base).
bool Frame_view::walk(Treemap *t, Mword key, Mword base, unsigned indent)
{
  Mword index = key >> t->page_shift();
  if (index >= t->key_end())
    return true;
  Mapdb_frame *f = t->frame(index);
  char size[16];
  String_buffer sb(size, sizeof(size));
  Mapdb_text::page_size(sb, Unsigned64(4096) << t->page_shift());
  Telv::printf(" mapping tree for %s-page %012llx of task ", size,
               ull(Unsigned64(base + (index << t->page_shift())) << 12));
  owner_text(t->owner());
  if (!line_done())
    return false;
  Mword lock = reinterpret_cast<Mword>(f->lock.lock_owner()) | (f->lock.valid() ? 0 : 1);
  Telv::printf(" frame number 0x%lx, header at %08lx, info: lock=%u", ul(index),
               ul(reinterpret_cast<Address>(f)), Mapdb_text::lock_value(lock));
  if (!line_done())
    return false;
  if (!f->first)
    {
      Telv::puts(" mapping tree empty");
      return line_done();
    }
  unsigned last_depth = 0;
  for (Mapping *m = f->first; m; m = m->next())
    {
      ++_number;
      if (m->is_submap())
        {
          int w = Mapdb_text::number_width(indent, last_depth);
          Telv::printf("%*u: %lx  subtree@%08lx", w, _number, ul(reinterpret_cast<Address>(m)),
                       ul(reinterpret_cast<Address>(m->submap())));
          if (!line_done())
            return false;
          Mword rel = key - (index << t->page_shift());
          if (!walk(m->submap(), rel, base + (index << t->page_shift()), indent + last_depth))
            return false;
          continue;
        }
      last_depth = m->depth();
      int w = Mapdb_text::number_width(indent, m->depth());
      Telv::printf("%*u: %lx  va=%012llx  task=", w, _number, ul(reinterpret_cast<Address>(m)),
                   ull(Unsigned64(m->page()) << t->page_shift() << 12));
      owner_text(m->space());
      if (m->depth())
        Telv::printf("  depth=%u", m->depth());
      else
        Telv::puts("  depth=root");
      if (!line_done())
        return false;
    }
  return true;
}

void Frame_view::draw()
{
  Treemap *t = top_map();
  if (_frame > last_frame(t))
    _frame = 0;
  Telv::clear_screen(0);
  Telv::cursor(1, 1);
  Telv::printf("%s %012llx\033[K\n\033[K\n", "Phys frame", ull(Unsigned64(_frame) << 12));
  _row = 3;
  _number = 0;
  _stopped = false;
  if (t)
    walk(t, _frame, 0, 1);
  else
    {
      // Before the database is built there is nothing to walk.
      Telv::puts(" mapping tree empty");
      line_done();
    }
  if (!_stopped)
    for (; _row < Telv::state().height - 1; ++_row)
      Telv::puts("\033[K\n");
  Telv::prompt_line("mapdb[m]", "n=next p=previous N=nextsuper P=prevsuper", "%s", "");
}

bool Frame_view::run()
{
  for (;;)
    {
      draw();
      Mword last = last_frame(top_map());
      int key = Telv::get_key();
      switch (key)
        {
        case 'n': case Key_cursor_down:
          _frame = Mapdb_text::step(_frame, last, Mapdb_text::Next);
          break;
        case 'p': case Key_cursor_up:
          _frame = Mapdb_text::step(_frame, last, Mapdb_text::Prev);
          break;
        case 'N': case Key_page_down:
          _frame = Mapdb_text::step(_frame, last, Mapdb_text::Next_super);
          break;
        case 'P': case Key_page_up:
          _frame = Mapdb_text::step(_frame, last, Mapdb_text::Prev_super);
          break;
        case ' ':
          break;
        case Telv::Key_esc_char: case Key_esc:
          return false;
        default:
          // Other keys that start no command are ignored.
          if (Telv::take_command_key(key))
            return false;
          break;
        }
    }
}

// The object dump ------------------------------------------------------------

void dump_objects()
{
  enum : unsigned { Summary_max = 130 };
  for (Kobject_debug_entry *d = Kobject_debug_entry::first(); d; d = d->next())
    {
      char text[Summary_max + 1];
      String_buffer b(text, sizeof(text));
      Telv_kobject_registry::kernel().summary_line(&b, nullptr, true, d);
      Kobject_map_root *root = Kobject::from_dbg(d)->map_root();
      Telv::printf("%.*s ref_cnt=%ld\n", int(Summary_max), text, long(root->count()));
      Address obj = reinterpret_cast<Address>(d->dyn_type().start);
      for (Cap_link *n = root->head(); n; n = n->next)
        {
          char line[160];
          String_buffer l(line, sizeof(line));
          Object_dump::mapping_line(l, Object_refs::mapping_of(n, obj));
          Telv::printf("\t%s\n", line);
        }
    }
}

} // namespace

void Telv_mapdb::object_refs(Kobject_debug_entry *d)
{
  Kobject_map_root *root = Kobject::from_dbg(d)->map_root();
  Address obj = reinterpret_cast<Address>(d->dyn_type().start);
  Telv::puts("\r");
  Telv::line();
  Telv::putchar('\n');
  if (!root->head())
    Telv::printf(" no mapping tree registered for frame number 0x%lx\033[K\n", ul(obj));
  else
    {
      Telv::printf(" mapping tree for object D:%lx (%p) ref_cnt=%ld\033[K\n", ul(d->dbg_id()),
                   reinterpret_cast<void *>(obj), long(root->count()));
      int lines = 1;
      for (Cap_link *n = root->head(); n; n = n->next)
        {
          char line[160];
          String_buffer l(line, sizeof(line));
          Object_dump::mapping_line(l, Object_refs::mapping_of(n, obj));
          Telv::printf("  %s\033[K\n", line);
          if (++lines >= int(Telv::state().height) - 2)
            {
              Telv::puts(" any key for next page or <ESC>");
              int k = Telv::get_key();
              Telv::puts("\r\033[K");
              if (k == Telv::Key_esc_char || k == Key_esc)
                break;
              lines = 0;
            }
        }
    }
  Telv::line();
}

namespace {

void dump_mapdb_objects(char const *tag)
{
  Mux_console *m = Telv::consoles();
  if (!m || !m->find_console(Console::Uart))
    return;
  Mword states[Mux_console::Max_consoles];
  m->save_states(states);
  m->enable_exclusive(Console::Uart);
  bool gzip = m->find_console(Console::Gzip);
  bool tagged = tag && tag[0];
  Telv::printf("\n@@ KernelObjects @< BLOCK\ndump format version number: 0\nuser space tag:%s%.*s%s",
               tagged ? " " : "", tagged ? 20 : 0, tagged ? tag : "", gzip ? "" : "\n");
  if (gzip)
    m->enable_exclusive(Console::Gzip);
  dump_objects();
  if (gzip)
    m->enable_exclusive(Console::Uart);
  Telv::puts("@@ KernelObjects BLOCK >@\n");
  m->restore_states(states);
}

class Mapdb_module : public Telv_module
{
public:
  Mapdb_module() : Telv_module("INFO") {}

  int action(int id, void *&args, char const *&fmt, int &next_char) override
  {
    if (id == Dump_cmd)
      {
        dump_mapdb_objects(tag);
        tag[0] = 0;
        return Done;
      }
    if (fmt == frame_fmt)
      {
        last = frame;
        Frame_view(frame).run();
        return Done;
      }
    bool hex = (letter >= '0' && letter <= '9') || (letter >= 'a' && letter <= 'f');
    if (hex || letter == 'm')
      {
        if (hex)
          next_char = letter;
        fmt = frame_fmt;
        args = &frame;
        return hex ? More_input_keep : More_input;
      }
    if (letter == ' ' || letter == '\r' || letter == '\n')
      Frame_view(last).run();
    return Done;
  }
  int num_cmds() const override { return 2; }
  Cmd const *cmds() const override { return table; }

private:
  enum { Frame_cmd, Dump_cmd };
  static char letter;
  static Mword frame, last;
  static char tag[21];
  static char const frame_fmt[];
  static Cmd const table[2];
};

char Mapdb_module::letter;
Mword Mapdb_module::frame;
Mword Mapdb_module::last;
char Mapdb_module::tag[21];
char const Mapdb_module::frame_fmt[] = " frame: %5x";

Telv_module::Cmd const Mapdb_module::table[2] = {
  { Frame_cmd, "m", "mapdb", "%C", "m[i]<pfn>\tshow [I/O] mapping database for PFN [port]",
    &Mapdb_module::letter },
  { Dump_cmd, nullptr, "dumpmapdbobjs", "%20s", "dumpmapdbobjs\tDump complete object mapping database",
    Mapdb_module::tag },
};

Static_object<Mapdb_module> mapdb_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { mapdb_module.construct(); }
