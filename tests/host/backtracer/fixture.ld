ENTRY(_start)
PHDRS { first PT_LOAD FILEHDR PHDRS; second PT_LOAD; }
SECTIONS {
  . = 0x10000 + SIZEOF_HEADERS;
  .text : { *(.text.first) *(.text.pad) *(.text) } :first
  . = 0x20000 + 0x234;
  .text2 : { *(.text.second) } :second
  .bss : { *(.bss .bss.*) } :second
}
