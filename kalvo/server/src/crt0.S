/* Entry of the root pager. The kernel starts its thread here with r0 = the kernel
   info page and sp = 0: take the stack inside the zero-initialised data, clear that
   data (the boot loader does, another loader may not), start the program, and should
   it return, wait for good. The program is linked where the boot loader puts it, so
   there is nothing to relocate. */
	.syntax unified
	.arm
	.section .text.start, "ax"
	.global _start
	.type _start, %function
_start:
	ldr sp, =kalvo_stack_top
	mov r4, r0
	ldr r0, =__bss_start
	ldr r1, =__bss_end
	mov r2, #0
1:	cmp r0, r1
	strlo r2, [r0], #4
	blo 1b
	mov r0, r4
	bl kalvo_start
	bl qb_sleep_forever
	.size _start, . - _start

	.section .bss.kalvo_stack, "aw", %nobits
	.balign 8
	.space 8192
	.global kalvo_stack_top
kalvo_stack_top:
