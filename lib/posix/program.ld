/* Every program on the C library: linked ET_EXEC at the address its build gives
   (__qb_program_base), the ELF and program headers inside the first loadable
   segment, load addresses equal to link addresses, the unwinding tables kept, the
   records for a loader in their own segment, and the main thread's TLS block, the
   root task's stack and the heap reserved behind the data. */
OUTPUT_ARCH(arm)
ENTRY(_start)
EXTERN(_start)

PROVIDE(__qb_heap_size = 0x100000);
PROVIDE(__qb_main_stack_size = 0x10000);
/* Only the in-task runtime lives in the window every task keeps for it. */
PROVIDE(__qb_in_runtime_window = 0);

PHDRS
{
  phdr PT_PHDR PHDRS;
  text PT_LOAD FILEHDR PHDRS FLAGS(5);
  data PT_LOAD FLAGS(6);
  tls PT_TLS FLAGS(4);
  aux 0x60000014 FLAGS(4);
  exidx 0x70000001 FLAGS(4);
}

SECTIONS
{
  . = __qb_program_base + SIZEOF_HEADERS;
  __executable_start = __qb_program_base;
  .text : { KEEP(*(.text.start)) *(.text.unlikely .text.unlikely.*) *(.text .text.* .gnu.linkonce.t.*) } :text
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) } :text
  .rotavo_elf_aux : ALIGN(4) { KEEP(*(.rotavo_elf_aux)) } :text :aux
  .ARM.extab : { *(.ARM.extab* .gnu.linkonce.armextab.*) } :text
  .ARM.exidx :
  {
    PROVIDE_HIDDEN(__exidx_start = .);
    *(.ARM.exidx* .gnu.linkonce.armexidx.*)
    PROVIDE_HIDDEN(__exidx_end = .);
  } :text :exidx
  __etext = .;

  . = ALIGN(4096);
  .tdata : { *(.tdata .tdata.* .gnu.linkonce.td.*) } :data :tls
  .tbss : { *(.tbss .tbss.* .gnu.linkonce.tb.*) } :data :tls
  .preinit_array : ALIGN(4)
  {
    PROVIDE_HIDDEN(__preinit_array_start = .);
    KEEP(*(.preinit_array))
    PROVIDE_HIDDEN(__preinit_array_end = .);
  } :data
  .init_array : ALIGN(4)
  {
    PROVIDE_HIDDEN(__init_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
    KEEP(*(.init_array .ctors))
    PROVIDE_HIDDEN(__init_array_end = .);
  } :data
  .fini_array : ALIGN(4)
  {
    PROVIDE_HIDDEN(__fini_array_start = .);
    KEEP(*(SORT_BY_INIT_PRIORITY(.fini_array.*) SORT_BY_INIT_PRIORITY(.dtors.*)))
    KEEP(*(.fini_array .dtors))
    PROVIDE_HIDDEN(__fini_array_end = .);
  } :data
  .data : { *(.data .data.* .gnu.linkonce.d.*) } :data
  .bss : ALIGN(8)
  {
    __bss_start = .;
    *(.bss .bss.* .gnu.linkonce.b.*) *(COMMON)
    . = ALIGN(8);
    __bss_end = .;
  } :data

  /* TLS template, as the C library's _init_tls reads it. */
  __tdata_source = ADDR(.tdata);
  __tdata_size = SIZEOF(.tdata);
  __tbss_offset = ADDR(.tbss) - ADDR(.tdata);
  __tbss_size = SIZEOF(.tbss);
  __tls_align = MAX(MAX(ALIGNOF(.tdata), ALIGNOF(.tbss)), 8);
  __tls_size = __tbss_offset + __tbss_size;
  __arm32_tls_tcb_offset = MAX(8, __tls_align);

  /* Never loaded from the file: the start-up code and the program fill them. */
  .qb_main_tls (NOLOAD) : ALIGN(__tls_align)
  {
    __qb_main_tls = .;
    . += __arm32_tls_tcb_offset + __tls_size;
  } :data
  .qb_main_stack (NOLOAD) : ALIGN(16)
  {
    . += __qb_main_stack_size;
    __qb_main_stack_top = .;
  } :data
  .qb_heap (NOLOAD) : ALIGN(4096)
  {
    __qb_heap_start = .;
    . += __qb_heap_size;
    __qb_heap_end = .;
  } :data
  . = ALIGN(4096);
  __executable_end = .;
  _end = .;

  .comment 0 : { *(.comment) }
  .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
  /DISCARD/ : { *(.note.GNU-stack) *(.gnu_debuglink) }
}

/* The in-task runtime's window and the default UTCB area stay free of programs. */
ASSERT(__qb_in_runtime_window || __executable_end <= 0xaffff000 || __executable_start >= 0xb1100000,
       "a program must stay out of 0xaffff000-0xb1100000")
ASSERT(__executable_end <= 0xb3000000 || __executable_start >= 0xb3001000,
       "a program must leave 0xb3000000 free")
ASSERT(SIZEOF(.rotavo_elf_aux) >= 12, "the loader records are missing")
