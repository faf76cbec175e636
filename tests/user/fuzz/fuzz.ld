/* The fuzzer runs as the root task, linked where the boot loader loads it. The code
   its child tasks run sits alone on its own page, so that mapping that page into a
   child hands over nothing else. */
OUTPUT_ARCH(arm)
ENTRY(_start)
EXTERN(_start)

SECTIONS
{
  . = 0x82000000;
  __program_start = .;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .child_code : ALIGN(4096) { KEEP(*(.child_code)) . = ALIGN(4096); }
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

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}

ASSERT(SIZEOF(.child_code) == 4096, "the child code fills exactly one page")
ASSERT(__program_end <= 0x83000000, "the root task must stay below the boot loader's area")
ASSERT(SIZEOF(.init_array) == 0, "the runtime runs no static constructors")
