/* The root task runs in its own address space, whose pages the root pager maps at
   the addresses the boot loader loaded them to: the program is linked where it is
   loaded, clear of the root pager (0x81000000) and of the boot loader (0x84000000). */
OUTPUT_ARCH(arm)
ENTRY(_start)
EXTERN(_start)

SECTIONS
{
  . = 0x82000000;
  __program_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : ALIGN(4) { *(.rodata .rodata.*) }
  .data : ALIGN(8) { *(.data .data.*) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  .bss : ALIGN(8)
  {
    __bss_start = .;
    *(.bss .bss.*) *(COMMON)
    . = ALIGN(4);
    __bss_end = .;
  }
  /* Pages of the image that nothing touches before the program does: the start-up
     code clears only .bss, so the first access here is a page fault. */
  .fresh_pages (NOLOAD) : ALIGN(4096) { *(.fresh_pages) }
  . = ALIGN(4096);
  __program_end = .;

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}

ASSERT(__program_end <= 0x83000000, "the root task must stay below the boot loader's area")
ASSERT(SIZEOF(.init_array) == 0, "the runtime runs no static constructors")
