/* The kernel library page, mapped at user address 0xffffe000 into every task: atomic
   operations for user code. A page of its own: everything between and after the
   routines is no-ops, so no kernel text is visible to user code. */
	.syntax unified
	.arm
	.section .text.kernel_lib_page, "ax"
	.balign 4096
	.global kernel_lib_page
kernel_lib_page:
/* 0x000: atomic add (r0 address, r1 value) -> the new value */
1:	ldrex r2, [r0]
	add r2, r2, r1
	strex r3, r2, [r0]
	cmp r3, #0
	bne 1b
	mov r0, r2
	mov pc, lr
	.p2alignl 8, 0xe320f000          @ no-ops up to 0x100
/* 0x100: compare and exchange (r0 address, r1 expected, r2 new) -> 1 done, 0 not */
2:	ldrex r3, [r0]
	cmp r3, r1
	bne 3f
	strex r3, r2, [r0]
	cmp r3, #0
	bne 2b
	mov r0, #1
	mov pc, lr
3:	clrex
	mov r0, #0
	mov pc, lr
	.p2alignl 8, 0xe320f000          @ no-ops up to 0x200
/* 0x200: exchange (r0 address, r1 value) -> the old value */
4:	ldrex r2, [r0]
	strex r3, r1, [r0]
	cmp r3, #0
	bne 4b
	mov r0, r2
	mov pc, lr
	.p2alignl 12, 0xe320f000         @ no-ops to the end of the page
	.global kernel_lib_page_end
kernel_lib_page_end:
