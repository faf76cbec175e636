#pragma once
// The page-table half of a task: the second-stage translation tables through which
// the hardware translates the task's user addresses (levels 1-3, see
// mem_space_desc.h), the VMID that tags the task's TLB entries, and single-entry
// changes. Which pages a task may map, and who may revoke them, is the mapping
// code's business; it also serialises the changes to one space.
//
// Addresses in v_insert, v_lookup and v_delete are 4 KiB page numbers (virtual
// address >> 12); physical addresses are byte addresses; orders are log2 of sizes.
#include "objects/mem/mem_space_desc.h"
#include "objects/mem/mem_space_hw.h"
#include "objects/mem/mem_space_vmid.h"
#include "platform/per_cpu/cpu_number.h"
#include "platform/types.h"

class Memory_quota;

class Mem_space
{
public:
  enum Insert_result
  {
    Insert_ok = 0,         // an empty place was filled
    Insert_exists = 1,     // another frame, a larger block or a table is there
    Insert_upgraded = 2,   // the same frame; its rights or memory type changed
    Insert_no_mem = 3,     // a table could not be had, or the order is below 4 KiB
    Insert_same = 4,       // the same frame with exactly these attributes
  };

  enum : Mword
  {
    No_phys = 0xffffffff,
    Map_max_pages = 0x100000,           // the whole 4 GiB
    Kernel_lib_page = 0xffffe000,       // user addresses of the kernel pages
    Syscall_page = 0xfffff000,
  };
  enum : Unsigned64 { No_vmid = Vmid_alloc::None };

  // What the page-size assertions speak in.
  struct Config { enum : unsigned { PAGE_SHIFT = Page_shift, SUPERPAGE_SHIFT = Superpage_shift }; };
  typedef unsigned Page_order;
  enum : unsigned { Max_num_global_page_sizes = 5, Page_order_table_size = 65 };

  // A task's space: its level-1 table comes from the 32-byte cache, charged to q.
  // No table (no memory or quota): valid() is false and the space must not be used.
  explicit Mem_space(Memory_quota *q);
  // The kernel's own space over its level-1 table (hyp stage-1 tables): becomes the
  // boot CPU's current space. Never destroyed.
  struct Kernel_space_tag {};
  Mem_space(Memory_quota *q, Ptab::Desc *kernel_dir, Kernel_space_tag);

  Mem_space(Mem_space const &) = delete;
  Mem_space &operator=(Mem_space const &) = delete;

  // The interface, in this order; a task keeps the first four.
  // The physical address of a user byte address, No_phys when nothing is mapped.
  virtual Mword virt_to_phys(Address virt) const;
  // In 4 KiB pages.
  virtual Mword map_max_address() const;
  // True when a mapping covers virt; phys gets the frame's base, order its size.
  // Without a mapping, order still gets the size of the hole the walk found (30, 21
  // or 12), so that callers can skip it whole. Every output may be null.
  virtual bool v_lookup(Mword virt, Mword *phys, unsigned *order, Page_attribs *attribs) const;
  // Only the root pager's space maps physical memory one to one.
  virtual bool is_identity_space() const;
  virtual ~Mem_space();

  bool valid() const { return _dir != nullptr; }

  Insert_result v_insert(Mword phys, Mword virt, unsigned order, Page_attribs attribs);
  // Revokes rights from the mapping covering virt; with R the mapping goes. Reports
  // no accessed or dirty state: always 0.
  int v_delete(Mword virt, unsigned order, uint8_t rights);

  // The kernel's pages at 0xffffe000 and 0xfffff000, before the task is used:
  // 0, or -1 when a table cannot be had.
  int map_kernel_pages();

  // The context switch: this CPU runs user code in this space from now on.
  void make_current();
  void make_current(Cpu_number cpu);
  // Switches the CPU to this space unless it runs it already: the context switch's
  // step, which takes the lock-free VMID case inline.
  // (A space without tables never gets a VMID: make_current is where it fails.)
  [[gnu::always_inline]] void switchin_context(Cpu_number cpu)
  {
    Cpu_state &c = _switch.cpu[cpu.value()];
    if (c.current == this)
      return;
    Vmid_percpu *rec = c.vmid_record;
    Unsigned64 v = vmid();
    if (__builtin_expect(rec && vmid_alloc().switch_in_fast(v, *rec), 1))
      {
        Mem_space_hw::write_vttbr(Mem_space_hw::vttbr(_dir_phys, Vmid_alloc::number(v)));
        Mem_space_hw::isb();
        c.current = this;
      }
    else
      make_current(cpu);
  }

  // The same from a thread that runs user code in another space on cpu, for the
  // IPC fast path: that space is cpu's current one, so this one is not (or rarely
  // this one again, which changes nothing), and cpu
  // has its VMID record (it made a space current since it came online). The lock-free
  // case leaves out the ISB of load_tables: the caller's next context
  // synchronization (the exception return into the task, or an ISB before it runs
  // kernel code that does TLB maintenance by the current VMID) makes the change
  // take effect, and nothing in between depends on it.
  [[gnu::always_inline]] void switchin_from_other(Cpu_number cpu)
  {
    Cpu_state &c = _switch.cpu[cpu.value()];
    Unsigned64 v = vmid();
    if (__builtin_expect(vmid_alloc().switch_in_fast(v, *c.vmid_record), 1))
      {
        Mem_space_hw::write_vttbr(Mem_space_hw::vttbr(_dir_phys, Vmid_alloc::number(v)));
        c.current = this;
      }
    else
      make_current(cpu);
  }

  // Removes this space's TLB entries on every CPU (after a change of a live entry).
  void tlb_flush_space();

  Memory_quota *quota() const { return _quota; }
  Ptab::Desc *dir() const { return _dir; }
  Mword dir_phys() const { return _dir_phys; }
  Unsigned64 vmid() const { return __atomic_load_n(&_vmid, __ATOMIC_RELAXED); }

  static Mem_space *current(Cpu_number cpu);
  static Mem_space *kernel_space() { return _kernel_space; }
  static Vmid_alloc &vmid_alloc() { return _switch.alloc; }

  // The walk of virt_to_phys over any level-1 table (also the kernel's own).
  static Mword walk_virt_to_phys(Ptab::Desc const *dir, Address virt);

  // The kernel pages every space carries, by their kernel virtual addresses. Until
  // one is recorded, new spaces leave its place empty.
  static void set_syscall_page(Address kva);
  static void set_kernel_lib_page(Address kva);

  // Page sizes the kernel may map with, largest first. Open until the mapping
  // database has read them.
  static void add_page_size(Page_order order);
  static void init_page_sizes();
  static unsigned num_page_sizes() { return _num_glbl_page_sizes; }
  static Page_order page_size(unsigned i) { return _glbl_page_sizes[i]; }
  static void finish_page_sizes() { _glbl_page_sizes_finished = true; }
  // Entry i: the largest registered order not above i (0 below the smallest).
  static Page_order const *page_order_table() { return _page_order_table; }
#ifndef __arm__
  static void reset_for_test();
#endif

private:
  struct Walk
  {
    Ptab::Desc *e;     // the entry where the walk stopped
    unsigned level;
  };

  // Down to level (or to the first entry that ends the walk earlier); with alloc,
  // empty levels above get new tables. e is null when a table could not be had.
  Walk walk(Mword virt, unsigned level, bool alloc);
  static Walk walk_dir(Ptab::Desc *dir, Mword virt, unsigned level);
  bool new_table(Ptab::Desc *e);
  void free_tables();
  static Ptab::Desc *table_at(Ptab::Desc d);
  void write_kernel_page(Ptab::Desc *l3, unsigned idx, Mword phys);

  Memory_quota *_quota;
  Ptab::Desc *_dir;
  Mword _dir_phys;
  Unsigned64 _vmid = No_vmid;

public:
  // cpu runs no task's tables any more (it comes back from being offline).
  static void forget_cpu(Cpu_number cpu)
  {
    _switch.cpu[cpu.value()] = Cpu_state();
  }

private:
  // Writes VTTBR for this space with VMID v and records it as cpu's current space.
  // What the Cortex-A7 (ARMv7 with the virtualization and large-physical-address
  // extensions) asks around a VTTBR change:
  // - The table base and the VMID are one 64-bit register written by one MCRR, so no
  //   window exists in which the new base runs under the old VMID or the reverse.
  // - Branch predictors: the architecture asks for their invalidation after a change
  //   of VTTBR or VTCR only when the VMID stays the same. Here every write changes it:
  //   two spaces never share a number within a generation, the kernel's own threads
  //   (hyp mode, HTTBR) never write VTTBR, and a switch between threads of one task
  //   writes nothing. Numbers reused after a rollover meet the one BPIALL and TLB flush
  //   of the first switch on each CPU (make_current). So no BPIALL here.
  // - The change takes effect at the next context synchronization: the exception return
  //   into the task is one. The ISB covers the kernel's own stage-2 dependent
  //   operations in between (TLB maintenance by the VMID in VTTBR).
  void load_tables(Cpu_number cpu, Unsigned64 v)
  {
    Mem_space_hw::write_vttbr(Mem_space_hw::vttbr(_dir_phys, Vmid_alloc::number(v)));
    Mem_space_hw::isb();
    _switch.cpu[cpu.value()].current = this;
  }

  static Mem_space *_kernel_space;
  // Each CPU's current space and VMID record, kept beside the per-CPU data for the
  // context switch (a CPU number indexes them directly).
  struct Cpu_state
  {
    Mem_space *current = nullptr;
    Vmid_percpu *vmid_record = nullptr;
  };
  // The CPUs' states and the VMID allocator in one object, so that the switch
  // reaches its CPU's state and the generation from one address (the states first:
  // a CPU number scales straight into them).
  struct Switch_state
  {
    Cpu_state cpu[Vmid_alloc::Max_cpus];
    Vmid_alloc alloc;
  };
  static Switch_state _switch;
  static Mword _syscall_page_phys;
  static Address _kernel_lib_page_kva;

  static Page_order _glbl_page_sizes[Max_num_global_page_sizes];
  static unsigned _num_glbl_page_sizes;
  static bool _glbl_page_sizes_finished;
  static Page_order _page_order_table[Page_order_table_size];
};

// Each CPU's VMID record (per-CPU data in the kernel) and the mask of the CPUs online.
namespace Mem_space_cpu {
Vmid_percpu &vmid_record(unsigned cpu);
Mword online_mask();
}
