/* Start of a test program. The kernel enters the first thread at the ELF entry with
   sp = 0: take the static stack, clear the zero-initialised data (the boot loader
   zero-fills it, but a program loaded by other means may not be), run main, and then
   sleep for good: a closed receive on the invalid selector (the thread itself) with
   an infinite timeout, which no sender can satisfy. */
	.syntax unified
	.arm
	.section .text.start, "ax"
	.global _start
	.type _start, %function
_start:
	ldr sp, =rt_main_stack_top
	ldr r0, =__bss_start
	ldr r1, =__bss_end
	mov r2, #0
1:	cmp r0, r1
	strlo r2, [r0], #4
	blo 1b
	bl main
2:	mrc p15, 0, r1, c13, c0, 2       @ r1 = UTCB, as every invocation keeps it
	mov r0, #0                       @ tag: no message
	ldr r2, =0xfffff802              @ invalid selector, receive
	mov r3, #0                       @ infinite timeouts
	mov r4, #0
	mov r5, #0                       @ system call 0: invoke
	svc #0
	b 2b
	.size _start, . - _start

	.section .bss.rt_main_stack, "aw", %nobits
	.balign 8
	.space 16384
	.global rt_main_stack_top
rt_main_stack_top:
