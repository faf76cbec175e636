@ ring_a faults with a frame chain that runs in a ring: the unwind rules of ring_a say
@ its caller is ring_b, and those of ring_b say their caller is ring_a again, each
@ with a stack pointer taken from r4, so that the ring never gets anywhere.
	.syntax unified
	.arm
	.text
	.global ring_a
	.type ring_a, %function
ring_a:
	.fnstart
	sub sp, sp, #8
	mov r4, sp
	adr r0, ring_b_ret
	str r0, [r4, #4]
	adr r0, ring_a_ret
	str r0, [r4]
	@ Unwinding: sp = r4, skip a word, pop lr (ring_b_ret).
	.save {lr}
	.pad #4
	.movsp r4
	mov r0, #0
ring_a_ret:
	str r0, [r0]
	b ring_a_ret
	.fnend
	.size ring_a, . - ring_a

	.type ring_b, %function
ring_b:
	.fnstart
	@ Unwinding: sp = r4, pop lr (ring_a_ret).
	.save {lr}
	.movsp r4
	nop
ring_b_ret:
	nop
	b ring_b_ret
	.fnend
	.size ring_b, . - ring_b
