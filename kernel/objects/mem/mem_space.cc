#include "objects/mem/mem_space.h"
#include "objects/mem/mem_space_hw.h"
#include "objects/mem/ptab_mem.h"
#include "platform/kassert.h"
#include "platform/kmem/memory_quota.h"
#include "platform/per_cpu/current_cpu.h"
#include "platform/proc.h"
#include <new>

using namespace Ptab;

namespace {

// Alignment checks that report the expression the mapping code reasons in.
#define MEM_SPACE_ASSERT_ALIGNED(value, order, text)                                 \
  do {                                                                             \
    if (__builtin_expect(low_bits(value, order) != 0, 0))                          \
      assert_fail(text, __FILE__, __LINE__, __builtin_return_address(0));         \
  } while (0)

inline Unsigned64 low_bits(Unsigned64 v, unsigned order)
{ return order >= 64 ? v : v & ((Unsigned64(1) << order) - 1); }

// A live descriptor changes in one 64-bit store, so the walker never sees half.
inline void store(Desc *e, Desc d) { *reinterpret_cast<Desc volatile *>(e) = d; }
inline Desc load(Desc const *e) { return *reinterpret_cast<Desc const volatile *>(e); }

} // namespace

Mem_space *Mem_space::_kernel_space;
Mword Mem_space::_syscall_page_phys = No_phys;
Address Mem_space::_kernel_lib_page_kva = ~Address(0);

Mem_space::Mem_space(Memory_quota *q) : _quota(q), _dir(nullptr), _dir_phys(0)
{
  Mword charge = Ptab_mem::dir_charge();
  if (!q || !q->alloc(charge))
    return;
  Desc *d = static_cast<Desc *>(Ptab_mem::alloc_dir());
  if (!d)
    {
      q->free(charge);
      return;
    }
  for (unsigned i = 0; i < L1_entries; ++i)
    d[i] = 0;
  _dir = d;
  _dir_phys = Ptab_mem::virt_to_phys(d);
}

Mem_space::Mem_space(Memory_quota *q, Desc *kernel_dir, Kernel_space_tag)
: _quota(q), _dir(kernel_dir),
  _dir_phys(walk_virt_to_phys(kernel_dir, reinterpret_cast<Address>(kernel_dir)))
{
  _kernel_space = this;
  _switch.cpu[Cpu_number::boot_cpu().value()].current = this;
}

Mem_space::~Mem_space()
{
  kassert(this != _kernel_space);   // its tables are the kernel's own
  // A CPU that ran this space last must not take a new space at the same address
  // for this one and skip loading its tables.
  for (unsigned c = 0; c < Vmid_alloc::Max_cpus; ++c)
    if (_switch.cpu[c].current == this)
      _switch.cpu[c].current = nullptr;
  if (_dir && _quota)
    free_tables();
}

void Mem_space::free_tables()
{
  for (unsigned i = 0; i < L1_entries; ++i)
    {
      if (!is_table(_dir[i], 1))
        continue;
      Desc *l2 = table_at(_dir[i]);
      for (unsigned j = 0; j < Entries; ++j)
        if (is_table(l2[j], 2))
          {
            Ptab_mem::free_table(table_at(l2[j]));
            _quota->free(Ptab_mem::Table_size);
          }
      Ptab_mem::free_table(l2);
      _quota->free(Ptab_mem::Table_size);
    }
  Ptab_mem::free_dir(_dir);
  _quota->free(Ptab_mem::dir_charge());
  _dir = nullptr;
}

Desc *Mem_space::table_at(Desc d)
{ return reinterpret_cast<Desc *>(Ptab_mem::phys_to_virt(table_phys(d))); }

// A cleared table, published only after the clearing is visible to the walker.
bool Mem_space::new_table(Desc *e)
{
  if (!_quota || !_quota->alloc(Ptab_mem::Table_size))
    return false;
  Desc *t = static_cast<Desc *>(Ptab_mem::alloc_table());
  if (!t)
    {
      _quota->free(Ptab_mem::Table_size);
      return false;
    }
  for (unsigned i = 0; i < Entries; ++i)
    t[i] = 0;
  Mem_space_hw::dmb_ishst();
  store(e, table_desc(Ptab_mem::virt_to_phys(t)));
  return true;
}

Mem_space::Walk Mem_space::walk_dir(Desc *dir, Mword virt, unsigned level)
{
  Desc *table = dir;
  for (unsigned l = First_level;; ++l)
    {
      Desc *e = &table[index(virt, l)];
      if (l == level || !is_table(load(e), l))
        return Walk{ e, l };
      table = table_at(load(e));
    }
}

Mem_space::Walk Mem_space::walk(Mword virt, unsigned level, bool alloc)
{
  Desc *table = _dir;
  for (unsigned l = First_level;; ++l)
    {
      Desc *e = &table[index(virt, l)];
      if (l == level)
        return Walk{ e, l };
      Desc d = load(e);
      if (!is_valid(d))
        {
          if (!alloc)
            return Walk{ e, l };
          if (!new_table(e))
            return Walk{ nullptr, l };
          d = load(e);
        }
      else if (!is_table(d, l))
        return Walk{ e, l };
      table = table_at(d);
    }
}

Mword Mem_space::walk_virt_to_phys(Desc const *dir, Address virt)
{
  Walk w = walk_dir(const_cast<Desc *>(dir), virt >> Page_shift, Last_level);
  Desc d = load(w.e);
  if (!is_valid(d) || !is_leaf(d, w.level))
    return No_phys;
  return frame(d, w.level) | (virt & ((Mword(1) << order(w.level)) - 1));
}

Mword Mem_space::virt_to_phys(Address virt) const { return walk_virt_to_phys(_dir, virt); }

Mword Mem_space::map_max_address() const { return Map_max_pages; }

bool Mem_space::is_identity_space() const { return false; }

bool Mem_space::v_lookup(Mword virt, Mword *phys, unsigned *size_order, Page_attribs *attribs) const
{
  Walk w = walk_dir(_dir, virt, Last_level);
  if (size_order)
    *size_order = order(w.level);
  Desc d = load(w.e);
  if (!is_valid(d) || !is_leaf(d, w.level))
    return false;
  if (phys)
    *phys = frame(d, w.level);
  if (attribs)
    *attribs = Ptab::attribs(d);
  return true;
}

Mem_space::Insert_result
Mem_space::v_insert(Mword phys, Mword virt, unsigned size_order, Page_attribs a)
{
  MEM_SPACE_ASSERT_ALIGNED(phys, size_order, "cxx::is_zero(cxx::get_lsb(Phys_addr(phys), order))");
  MEM_SPACE_ASSERT_ALIGNED(Unsigned64(virt) << Page_shift, size_order,
                           "cxx::is_zero(cxx::get_lsb(Virt_addr(virt), order))");
  Ptab_mem::assert_kmem();

  unsigned level = level_for_order(size_order);
  if (!level)
    {
      Walk w = walk(virt, Last_level, false);
      return is_valid(load(w.e)) && is_leaf(load(w.e), w.level) ? Insert_exists : Insert_no_mem;
    }

  Walk w = walk(virt, level, true);
  if (!w.e)
    return Insert_no_mem;
  Desc old = load(w.e);
  if (w.level < level)
    return Insert_exists;                  // a larger block covers the place

  if (!is_valid(old))
    {
      store(w.e, leaf_desc(phys, level, a));
      Mem_space_hw::dsb_ish();
      return Insert_ok;
    }

  // A table at the target level holds smaller mappings (the kernel pages, say):
  // never replace it by a block.
  if (!is_leaf(old, level) || frame(old, level) != phys)
    return Insert_exists;

  Page_attribs merged(uint8_t((a.rights | rights(old)) & Page_attribs::Rwx), a.type);
  Desc d = leaf_desc(phys, level, merged);
  if (d == old)
    return Insert_same;
  if ((old & Mem_attr_mask) != (d & Mem_attr_mask) || a.kern)
    {
      store(w.e, 0);                       // break before make
      tlb_flush_space();
    }
  store(w.e, d);
  tlb_flush_space();
  return Insert_upgraded;
}

int Mem_space::v_delete(Mword virt, unsigned size_order, uint8_t r)
{
  MEM_SPACE_ASSERT_ALIGNED(Unsigned64(virt) << Page_shift, size_order,
                           "cxx::is_zero(cxx::get_lsb(Virt_addr(virt), order))");
  Walk w = walk(virt, Last_level, false);
  Desc old = load(w.e);
  if (!is_valid(old) || !is_leaf(old, w.level))
    return 0;
  Desc d = revoke(old, r);
  if (d != old)
    store(w.e, d);
  tlb_flush_space();
  return 0;
}

void Mem_space::write_kernel_page(Desc *l3, unsigned idx, Mword phys)
{
  if (phys == No_phys)
    return;
  store(&l3[idx], leaf_desc(phys, Last_level, Page_attribs(Page_attribs::R | Page_attribs::X,
                                                             Page_attribs::Cached)));
  tlb_flush_space();
}

int Mem_space::map_kernel_pages()
{
  Ptab_mem::assert_kmem();
  Desc *e1 = &_dir[index(Kernel_lib_page >> Page_shift, 1)];
  if (!is_valid(load(e1)) ? !new_table(e1) : !is_table(load(e1), 1))
    return -1;
  Desc *e2 = &table_at(load(e1))[index(Kernel_lib_page >> Page_shift, 2)];
  if (!is_valid(load(e2)) ? !new_table(e2) : !is_table(load(e2), 2))
    return -1;
  Desc *l3 = table_at(load(e2));

  Mword lib = No_phys;
  if (_kernel_lib_page_kva != ~Address(0) && _kernel_space)
    lib = walk_virt_to_phys(_kernel_space->_dir, _kernel_lib_page_kva);
  write_kernel_page(l3, index(Kernel_lib_page >> Page_shift, 3), lib);
  write_kernel_page(l3, index(Syscall_page >> Page_shift, 3), _syscall_page_phys);
  return 0;
}

void Mem_space::set_syscall_page(Address kva) { _syscall_page_phys = Ptab_mem::virt_to_phys(reinterpret_cast<void *>(kva)); }
void Mem_space::set_kernel_lib_page(Address kva) { _kernel_lib_page_kva = kva; }

// With interrupts masked: VTTBR holds another space's VMID for a moment, and a
// switch in between would come back to the wrong one.
void Mem_space::tlb_flush_space()
{
  Unsigned64 v = vmid();
  if (v == No_vmid)
    return;
  Proc::Status s = Proc::cli_save();
  Mem_space_hw::bpiall();
  Unsigned64 saved = Mem_space_hw::read_vttbr();
  Mem_space_hw::write_vttbr(Mem_space_hw::vttbr(Mword(saved), Vmid_alloc::number(v)));
  Mem_space_hw::isb();
  Mem_space_hw::dsb_ishst();
  Mem_space_hw::tlbiallis();
  Mem_space_hw::dsb_ish();
  Mem_space_hw::write_vttbr(saved);
  Proc::sti_restore(s);
}

constinit Mem_space::Switch_state Mem_space::_switch{ {}, Vmid_alloc(Mem_space_cpu::vmid_record) };

Mem_space *Mem_space::current(Cpu_number cpu) { return _switch.cpu[cpu.value()].current; }

void Mem_space::make_current() { make_current(current_cpu()); }

void Mem_space::make_current(Cpu_number cpu)
{
  bool flush = false;
  Unsigned64 v = _switch.alloc.switch_in(&_vmid, cpu.value(),
                                          Mem_space_cpu::online_mask() & 0xffff, &flush);
  if (flush)
    {
      // First switch on this CPU since a rollover: entries of recycled numbers go.
      Mem_space_hw::bpiall();
      Mem_space_hw::dsb_ishst();
      Mem_space_hw::tlbiallnsnhis();
      Mem_space_hw::dsb_ish();
      Mem_space_hw::dsb_ish();
    }
  _switch.cpu[cpu.value()].vmid_record = &_switch.alloc.record(cpu.value());
  load_tables(cpu, v);
}


#ifndef __arm__
void Mem_space::reset_for_test()
{
  for (unsigned c = 0; c < Vmid_alloc::Max_cpus; ++c)
    {
      _switch.cpu[c] = Cpu_state();
    }
  _kernel_space = nullptr;
  _syscall_page_phys = No_phys;
  _kernel_lib_page_kva = ~Address(0);
  new (&_switch.alloc) Vmid_alloc(Mem_space_cpu::vmid_record);
  _num_glbl_page_sizes = 0;
  _glbl_page_sizes_finished = false;
  for (unsigned i = 0; i < Page_order_table_size; ++i)
    _page_order_table[i] = 0;
  for (unsigned i = 0; i < Max_num_global_page_sizes; ++i)
    _glbl_page_sizes[i] = 0;
}
#endif
