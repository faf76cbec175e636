@ Two ARM functions described only by .eh_frame: one under a plain common entry
@ ("zR"), one under an entry that names a personality routine and a language-specific
@ area ("zPLR"); the linker adds the search header.
  .syntax unified
  .arm
  .cfi_sections .eh_frame
  .text
  .global eh_leaf
  .type eh_leaf, %function
eh_leaf:
  .cfi_startproc
  push {r4, lr}
  .cfi_def_cfa_offset 8
  .cfi_offset 4, -8
  .cfi_offset 14, -4
  add r4, r0, #1
  mov r0, r4
  pop {r4, pc}
  .cfi_endproc
  .size eh_leaf, .-eh_leaf

  .global eh_outer
  .type eh_outer, %function
eh_outer:
  .cfi_startproc
  .cfi_personality 0x1b, eh_personality
  .cfi_lsda 0x1b, eh_lsda
  push {r11, lr}
  .cfi_def_cfa_offset 8
  .cfi_offset 11, -8
  .cfi_offset 14, -4
  bl eh_leaf
  pop {r11, pc}
  .cfi_endproc
  .size eh_outer, .-eh_outer

  .global _start
  .type _start, %function
_start:
  bl eh_outer
1: b 1b
  .size _start, .-_start

  .type eh_personality, %function
eh_personality:
  bx lr
  .size eh_personality, .-eh_personality

  .section .rodata
eh_lsda:
  .word 0
