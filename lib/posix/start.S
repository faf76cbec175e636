/* Entry of every program on the C library. A loader starts the first thread with sp
   at argc of the initial stack; the kernel starts the root task with sp = 0, which
   then runs on a static stack. The zero-initialised data is cleared here, before the
   first C++ code runs (a loader zero-fills it, but nothing else guarantees it). */
	.syntax unified
	.arm
	.section .text.start, "ax"
	.global _start
	.type _start, %function
_start:
	movs r4, sp
	ldreq sp, =__qb_main_stack_top
	ldr r0, =__bss_start
	ldr r1, =__bss_end
	mov r2, #0
1:	cmp r0, r1
	strlo r2, [r0], #4
	blo 1b
	mov r0, r4
	mov fp, #0
	mov lr, #0
	bl __qb_start
	.size _start, . - _start
