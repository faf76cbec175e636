/* The loader runs at 0x84000000 (Boot::Loader_base): everything it loads lies below.
   One contiguous binary: zero-initialised data is part of it, so that nothing of the
   loader lies behind the payload that follows it in the image. */
OUTPUT_ARCH(arm)
ENTRY(_start)

SECTIONS
{
  . = 0x84000000;
  .text : { KEEP(*(.text.start)) *(.text .text.*) }
  .rodata : ALIGN(4) { *(.rodata .rodata.*) }
  .data : ALIGN(8) { *(.data .data.*) *(.bss .bss.*) *(COMMON) }
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  . = ALIGN(16);
  _loader_end = .;
  _payload_offset = _loader_end - _start;

  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) *(.note*) }
}

ASSERT(_start == 0x84000000, "the loader must be linked at Boot::Loader_base")
ASSERT(SIZEOF(.init_array) == 0, "the loader runs no static constructors")
