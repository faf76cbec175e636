#include "debugger/views/objspace_table.h"
#include "debugger/kobject_handler.h"
#include "debugger/string_buffer.h"
#include "debugger/views/objspace_cells.h"
#include "debugger/telv_core.h"
#include "debugger/telv_table.h"
#include "objects/base/kobject.h"
#include "objects/caps/capability_entry.h"
#include "objects/caps/obj_space.h"
#include "platform/console/key_codes.h"

namespace {

typedef unsigned long ul;

enum : unsigned { Label_width = 6, Cell_width = 16, Summary_max = 128 };
enum : Mword { Slots = 0x100000 };

class Objspace_table final : public Telv_table
{
public:
  explicit Objspace_table(Obj_space const *s) : _space(s) {}

  unsigned cols() const override
  {
    unsigned w = Telv::state().width;
    return w > Label_width ? (w - Label_width) / (Cell_width + 1) + 1 : 2;
  }
  unsigned col_width(unsigned col) const override { return col ? Cell_width : Label_width; }
  Mword rows() const override { return Slots / (cols() - 1); }

  void draw_entry(Mword row, unsigned col) override
  {
    Mword slot = slot_of(row, col);
    if (col == 0)
      {
        Telv::printf("%06lx", ul(slot));
        return;
      }
    Capability_entry const *e = entry(slot);
    if (!e)
      {
        Telv::puts("       --       ");
        return;
      }
    if (raw)
      {
        Telv::printf("%16lx", ul(e->obj_word()));
        return;
      }
    Kobject_debug_entry const *d = static_cast<Kobject *>(e->obj())->dbg_info();
    char const *type = Telv_kobject::type_name(d);
    char text[64];
    String_buffer b(text, sizeof(text));
    Objspace_cells::cell(b, d->dbg_id(), e->rights_byte(), e->obj_word(), type,
                         Telv::escape_length(type));
    Telv::puts(text);
  }

  int key_pressed(int key, Mword *, unsigned *) override
  {
    switch (key)
      {
      case ' ':
        raw = !raw;
        return Redraw_all;
      case Key_home:
        return Leave_back;
      default:
        return Handle_key;
      }
  }

  void print_statline(Mword row, unsigned col) override
  {
    Mword slot = slot_of(row, col);
    Capability_entry const *e = col ? entry(slot) : nullptr;
    if (!e)
      {
        Telv::prompt_line("objs", "<Space>=mode", "%lx: -- INVALID --", ul(slot));
        return;
      }
    char text[Summary_max + 1];
    String_buffer b(text, sizeof(text));
    Telv_kobject_registry::kernel().summary_line(&b, nullptr, true,
                                                 static_cast<Kobject *>(e->obj())->dbg_info());
    Telv::prompt_line("objs", "<Space>=mode", "%lx_r%02x: %.*s", ul(slot),
                      unsigned(e->rights()),
                      int(Summary_max), text);
  }

  static bool raw;

private:
  Mword slot_of(Mword row, unsigned col) const
  {
    return row * (cols() - 1) + (col ? col - 1 : 0);
  }
  // The entry of a slot that names an object, null for everything else (the table
  // answers null past its last index).
  Capability_entry const *entry(Mword slot) const
  {
    Capability_entry const *e = _space->entry(slot);
    return e && !e->empty() ? e : nullptr;
  }

  Obj_space const *_space;
};

bool Objspace_table::raw;

} // namespace

void Telv_objspace::show(Obj_space const *s)
{
  Objspace_table t(s);
  t.show(0, 1);
}
