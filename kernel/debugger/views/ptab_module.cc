// "p": a task's page table (the kernel's hyp table for the kernel's own space), one
// level at a time; Enter descends into a table or opens the dump at a mapped page.
#include "core/context.h"
#include "debugger/telv_core.h"
#include "debugger/telv_memory.h"
#include "debugger/telv_module.h"
#include "debugger/views/dump_view.h"
#include "debugger/views/ptab_cells.h"
#include "objects/base/kobject.h"
#include "objects/mem/space.h"
#include "objects/task/task.h"
#include "platform/console/key_codes.h"
#include "platform/init_calls.h"
#include "platform/kmem.h"
#include "platform/static_object.h"

namespace {

typedef unsigned long ul;
using Ptab_cells::Geometry;

class Level_view
{
public:
  Level_view(Address table, Space *space, unsigned level, Address base, unsigned depth)
  : _table(table), _space(space), _level(level), _base(base), _depth(depth),
    _variant(static_cast<Space *>(Task::kernel_task()) == space ? Ptab_cells::Kernel
                                                                : Ptab_cells::Task),
    _g(Geometry::of(Telv::state().width, level))
  {}

  // True when the caller should redraw, false when every view should close.
  bool run();

private:
  unsigned entries() const { return Ptab_cells::entries(_level); }
  unsigned index() const { return _g.index(_row, _col); }
  unsigned rows() const { return Telv::state().height > 2 ? Telv::state().height - 1 : 1; }
  bool entry(unsigned i, Unsigned64 *e) const
  {
    return Telv::peek_task(Telv_address{ _table + 8 * i, Telv_address::Kernel }, e, 8) == 0;
  }
  Address va(unsigned i) const { return _base + (Address(i) << Ptab_cells::va_shift(_level)); }
  void draw();
  bool enter();

  Address _table;
  Space *_space;
  unsigned _level;
  Address _base;
  unsigned _depth;
  Ptab_cells::Variant _variant;
  Geometry _g;
  unsigned _row = 0, _col = 1, _top = 0;
  bool _raw = false;
};

void Level_view::draw()
{
  if (_row < _top)
    _top = _row;
  else if (_row - _top >= rows())
    _top = _row - rows() + 1;
  Telv::cursor(1, 1);
  for (unsigned r = 0; r < rows(); ++r)
    {
      unsigned row = _top + r;
      if (row >= _g.rows)
        {
          Telv::puts("\033[K\n");
          continue;
        }
      unsigned first = _g.index(row, 1);
      if (first < entries())
        Telv::printf("%08lx", ul(_table + 8 * first));
      else
        Telv::puts("        ");
      for (unsigned c = 1; c < _g.columns; ++c)
        {
          unsigned i = _g.index(row, c);
          Unsigned64 e = 0;
          bool past = i >= entries() || !entry(i, &e);
          char cell[64];
          Ptab_cells::entry_cell(cell, sizeof(cell), e, _level, _variant, _raw, past);
          bool here = row == _row && c == _col;
          Telv::printf(" %s%s%s", here ? "\033[7m" : "", cell, here ? "\033[m" : "");
        }
      Telv::puts("\033[K\n");
    }
  Task *t = Task::from_space(_space);
  Telv::prompt_line("p", "<Space>=mode <CR>=goto page/next level", "<level=%1d> <%08lx> task D:%lx",
                    int(_level), index() < entries() ? ul(va(index())) : ~0ul,
                    t ? ul(t->dbg_id()) : 0ul);
}

bool Level_view::enter()
{
  Unsigned64 e;
  unsigned i = index();
  if (_depth > Telv_dump::Max_nested_depth || i >= entries() || !entry(i, &e)
      || !Ptab_cells::valid(e))
    return true;
  if (!Ptab_cells::leaf(e, _level))
    {
      Address next = Kmem::phys_to_virt(Ptab_cells::output_address(e, _level));
      if (next == Kmem::No_virt)
        return true;
      Level_view v(next, _space, _level + 1, va(i), _depth + 1);
      return v.run();
    }
  Mword space = _variant == Ptab_cells::Kernel ? Mword(Telv_address::Kernel)
                                               : reinterpret_cast<Mword>(_space);
  return Telv_dump::open(space, va(i), _depth + 1);
}

bool Level_view::run()
{
  for (;;)
    {
      draw();
      switch (int key = Telv::get_key())
        {
        case ' ':
          _raw = !_raw;
          break;
        case '\n': case '\r':
          if (!enter())
            return false;
          break;
        case 'u':
          break;
        case Key_home:
          if (_depth > 0)
            return true;
          _row = 0;
          _col = 1;
          break;
        case Key_cursor_down: if (_row + 1 < _g.rows) ++_row; break;
        case Key_cursor_up: if (_row) --_row; break;
        case Key_cursor_left: if (_col > 1) --_col; break;
        case Key_cursor_right: if (_col + 1 < _g.columns) ++_col; break;
        case Key_page_down: _row = _row + rows() < _g.rows ? _row + rows() : _g.rows - 1; break;
        case Key_page_up: _row = _row > rows() ? _row - rows() : 0; break;
        default:
          (void)key;
          return false;
        }
    }
}

// The space's top-level table, or nothing.
void show(Space *s, unsigned depth)
{
  if (!s || !s->dir())
    return;
  if (depth == 0)
    Telv::clear_screen(0);
  Level_view v(reinterpret_cast<Address>(s->dir()), s, 0, 0, depth);
  v.run();
}

class Ptab_module : public Telv_module
{
public:
  Ptab_module() : Telv_module("INFO") {}

  int action(int, void *&args, char const *&fmt, int &next_char) override
  {
    if (fmt == task_fmt)
      {
        Task *t = task ? kobject_cast<Task>(Kobject::from_dbg(task)) : nullptr;
        if (t)
          show(t, 0);
        return Done;
      }
    if (letter == '\n' || letter == '\r' || letter == ' ')
      {
        // Kernel threads have no space of their own: they run in the kernel's.
        Space *s = Space::of(::current());
        show(s ? s : static_cast<Space *>(Task::kernel_task()), 0);
        return Done;
      }
    next_char = letter;
    fmt = task_fmt;
    args = &task;
    return More_input_keep;
  }
  int num_cmds() const override { return 1; }
  Cmd const *cmds() const override { return table; }

private:
  static char letter;
  static Kobject_debug_entry *task;
  static char const task_fmt[];
  static Cmd const table[1];
};

char Ptab_module::letter;
Kobject_debug_entry *Ptab_module::task;
char const Ptab_module::task_fmt[] = "%q";

Telv_module::Cmd const Ptab_module::table[1] = {
  { 0, "p", "ptab", "%C", "p[<taskno>]\tshow pagetable of current/given task", &letter },
};

Static_object<Ptab_module> ptab_module;

} // namespace

KERNEL_INIT(INIT_PRIO_DEBUGGER_MODULES) { ptab_module.construct(); }
