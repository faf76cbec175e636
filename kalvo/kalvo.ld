/* The root pager runs in the identity-mapped first task: it is linked where the boot
   loader loads it, and the kernel resolves its page faults from the identity map. */
OUTPUT_ARCH(arm)
ENTRY(_start)
EXTERN(_start)

PHDRS
{
  text PT_LOAD FLAGS(5);
  data PT_LOAD FLAGS(6);
  aux 0x60000014 FLAGS(4);
}

SECTIONS
{
  . = 0x81000000;
  __executable_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) } :text
  .rodata : ALIGN(4) { *(.rodata .rodata.*) } :text
  /* {type 4, length 12, value}: the kernel info page's address for a program that a
     loader starts; the kernel, which starts the root pager, does not read it. */
  .rotavo_elf_aux : ALIGN(4) { KEEP(*(.rotavo_elf_aux)) } :text :aux
  . = ALIGN(4096);
  .data : { *(.data .data.*) } :data
  .preinit_array : ALIGN(4)
  {
    __preinit_array_start = .;
    KEEP(*(.preinit_array))
    __preinit_array_end = .;
  } :data
  .init_array : ALIGN(4)
  {
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array))
    __init_array_end = .;
  } :data
  .bss : ALIGN(4096)
  {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  } :data
  . = ALIGN(4096);
  __executable_end = .;

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) *(.fini_array*) }
}
