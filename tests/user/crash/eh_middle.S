@ eh_middle(value) calls store(value + 1) with a frame of its own (r4 and lr pushed,
@ eight bytes more of stack) that only its .eh_frame entry describes: no
@ exception-index entry, no .debug_frame.
	.syntax unified
	.arm
	.cfi_sections .eh_frame
	.text
	.global eh_middle
	.type eh_middle, %function
eh_middle:
	.cfi_startproc
	push {r4, lr}
	.cfi_def_cfa_offset 8
	.cfi_offset 4, -8
	.cfi_offset 14, -4
	sub sp, sp, #8
	.cfi_def_cfa_offset 16
	add r4, r0, #1
	mov r0, r4
	bl store
	add sp, sp, #8
	.cfi_def_cfa_offset 8
	pop {r4, pc}
	.cfi_endproc
	.size eh_middle, . - eh_middle
