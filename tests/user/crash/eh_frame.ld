/* Keeps the .eh_frame entries of a program in its text segment, behind its read-only
   data: the program linker script has no place for them, and unreferenced they would
   be collected. */
SECTIONS
{
  .eh_frame : { KEEP(*(.eh_frame)) } :text
}
INSERT AFTER .rodata;
