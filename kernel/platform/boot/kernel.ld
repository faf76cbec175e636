/* Layout of the kernel image. The boot segment runs at its physical address; every
   other segment is linked at kernel virtual 0xf0000000 + x and loaded at 0x80000000 + x. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_boot_start)

PHYS_OFFSET = 0x70000000;   /* virtual minus physical */

PHDRS
{
  boot      PT_LOAD FLAGS(7);
  kip       PT_LOAD FLAGS(6);
  koptions  PT_LOAD FLAGS(4);
  tramp     PT_LOAD FLAGS(7);
  ktext     PT_LOAD FLAGS(5);
  kdata     PT_LOAD FLAGS(6);
  kinit     PT_LOAD FLAGS(6);
  kipinfo   0x10;            /* points the boot loader at the kernel info page */
  koptinfo  0x11;            /* ... and at the options block */
}

SECTIONS
{
  . = 0x80001000;
  .text : {
    KEEP(*(.boot.descriptor))
    *(.boot.text)
    . = ALIGN(8);
    _boot_stack_bottom = .;
    . += 0x800;
    _boot_stack_top = .;
    _boot_rel_start = .;
    *(.rel.dyn)
    _boot_rel_end = .;
  } :boot
  ASSERT(. <= 0x80002000, "boot segment overlaps the kernel info page")

  . = 0xf0002000;
  .kip : AT(0x80002000) {
    _kip_start = .;
    KEEP(*(.kip))
    . = _kip_start + 0x1000;
  } :kip :kipinfo

  . = 0xf0003000;
  .koptions : AT(0x80003000) {
    KEEP(*(.koptions))
  } :koptions :koptinfo
  ASSERT(SIZEOF(.koptions) == 192, "the options block must be 192 bytes")

  . = 0xf0004000;
  .mp_tramp_data : AT(0x80004000) {
    KEEP(*(.mp_tramp_data))
  } :tramp
  ASSERT(SIZEOF(.mp_tramp_data) == 0x420, "the trampoline data must be the 0x420-byte record alone")
  .mp_tramp_text : AT(ADDR(.mp_tramp_text) - PHYS_OFFSET) {
    KEEP(*(.mp_tramp_text))
  } :tramp
  ASSERT(. <= 0xf0005000, "trampoline overlaps the kernel text")

  . = 0xf0005000;
  .text_kernel : AT(0x80005000) {
    KEEP(*(.text.kernel_entry))
    *(.text .text.* .gnu.linkonce.t.*)
    *(.rodata .rodata.* .gnu.linkonce.r.*)
    . = ALIGN(4);
    _initcall_text_start = .;
    *(.initcall.text)
    _initcall_text_end = .;
  } :ktext
  .ARM.exidx : AT(ADDR(.ARM.exidx) - PHYS_OFFSET) { *(.ARM.exidx*) } :ktext

  . = ALIGN(0x1000);
  .data_kernel : AT(ADDR(.data_kernel) - PHYS_OFFSET) {
    *(.data .data.* .gnu.linkonce.d.*)
    . = ALIGN(4);
    _ctor_table_start = .;
    _ctor_early_start = .;
    KEEP(*(SORT(.kctor.1*)))
    _ctor_early_end = .;
    _ctor_late_start = .;
    KEEP(*(SORT(.kctor.2*)))
    _ctor_late_end = .;
    _ctor_main_start = .;
    KEEP(*(SORT(.kctor.3*) SORT(.kctor.4*) SORT(.kctor.5*) SORT(.kctor.6*) SORT(.kctor.7*) SORT(.kctor.8*)))
    _ctor_main_end = .;
    _ctor_second_start = .;
    KEEP(*(SORT(.kctor.9*)))
    _ctor_second_end = .;
    . = ALIGN(4);
    _telv_log_patch_start = .;     /* {log event, site} pairs of the trace sites */
    KEEP(*(.telv_log_patch))
    _telv_log_patch_end = .;
    _boot_workloads = .;
    KEEP(*(SORT(.boot_workload.*)))
    LONG(0)
  } :kdata
  .init_array : { *(.init_array*) *(.ctors*) } :kdata
  ASSERT(SIZEOF(.init_array) == 0, "kernel objects must not need C++ static constructors; use KERNEL_INIT and Static_object")

  . = ALIGN(64);
  .per_cpu_data : AT(ADDR(.per_cpu_data) - PHYS_OFFSET) {
    _per_cpu_data_start = .;
    *(.per_cpu.data)
    . = ALIGN(8);
    _per_cpu_data_end = .;
  } :kdata

  .bss (NOLOAD) : AT(ADDR(.bss) - PHYS_OFFSET) {
    _bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.* COMMON)
    . = ALIGN(0x4000);
    _boot_l2_tables = .;
    . += 0x4000;
    _boot_l1_table = .;
    . += 0x20;
    . = ALIGN(0x1000);
    _boot_stack_base = .;
    . += 0x2000;
    _kernel_stack_top = .;
    _bss_end = .;
  } :kdata

  .initcall_data (NOLOAD) : AT(ADDR(.initcall_data) - PHYS_OFFSET) {
    *(.initcall.data)
    . = ALIGN(0x1000);
    _kernel_image_end = .;
  } :kinit

  _kernel_image_phys_end = _kernel_image_end - PHYS_OFFSET;

  /DISCARD/ : { *(.comment) *(.note*) *(.ARM.attributes*) }
}
