/* Test programs run in the first task, whose page faults the kernel resolves with
   identity blocks of 2 MiB: the program is linked where it is loaded. */
OUTPUT_ARCH(arm)
ENTRY(_start)
EXTERN(_start)

SECTIONS
{
  . = 0x81000000;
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
  . = ALIGN(4096);
  __program_end = .;

  /* Pages outside the program's own 2 MiB block, so that mapping that block into
     another task does not hand them over with it. */
  .far_pages 0x81200000 (NOLOAD) : { *(.far_pages) }

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}

ASSERT(__program_end <= 0x81200000, "the program must fit its first 2 MiB block")
ASSERT(SIZEOF(.init_array) == 0, "the runtime runs no static constructors")
