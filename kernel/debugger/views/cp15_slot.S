@ One instruction the CP15 page rewrites before each call: an MRC into r0. It is
@ ARM code whatever the kernel is compiled as; callers reach it by blx.
	.syntax unified
	.arm
	.section .text.telv_cp15_slot, "ax"
	.global telv_cp15_slot
	.type telv_cp15_slot, %function
	.balign 8
telv_cp15_slot:
	mov r0, #0
	bx lr
	.size telv_cp15_slot, . - telv_cp15_slot
