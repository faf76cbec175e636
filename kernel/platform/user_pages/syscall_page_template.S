/* The template of the system-call page: copied into a page of kernel memory at boot
   and mapped at user address 0xfffff000 into every task. Every word outside the
   routines is a breakpoint, so a branch anywhere else traps into the kernel. */
	.syntax unified
	.arm
	.section .rodata.syscall_page, "a"
	.balign 4096
	.global syscall_page_template
syscall_page_template:
	.rept 0xf00 / 4
	.word 0xe1200070
	.endr
/* 0xf00: the user read/write thread register */
	mrc p15, 0, r0, c13, c0, 2
	mov pc, lr
	.rept (0xf40 - 0xf08) / 4
	.word 0xe1200070
	.endr
/* 0xf40: full-system data memory barrier */
	dmb sy
	bx lr
	.rept (0xf80 - 0xf48) / 4
	.word 0xe1200070
	.endr
/* 0xf80: the call sequence through the breakpoint at 0xfffffff4 */
	push {r4, lr}
	mrc p15, 0, r4, c13, c0, 2
	str r0, [r4, #4]
	mov r0, #0x10
	str r0, [r4]
	mov r3, #0
	ldr r2, 1f                      @ 0xfffff803
	ldr r1, 2f                      @ the word at 0xfb0
	mov lr, pc                      @ behind the branch
	ldr pc, 3f                      @ 0xfffffff4
	pop {r4, pc}
1:	.word 0xfffff803                @ at 0xfac
2:	.word 0xfff40002                @ at 0xfb0
3:	.word 0xfffffff4
	.rept (0x1000 - 0xfb8) / 4
	.word 0xe1200070
	.endr
	.global syscall_page_template_end
syscall_page_template_end:
