/* The clock routine that user code calls in the kernel info page (at 0x900 for
   microseconds and at 0x980 for nanoseconds; both are this code). Exactly 64 bytes,
   position-independent: reads the virtual counter and returns
   (count * multiplier) >> (32 - shift) in r0/r1 from the full 96-bit product. The
   multiplier and the shift are the words 0x70 and 0x78 bytes behind the routine. */
	.syntax unified
	.arm
	.section .rodata.kip_clock, "a"
	.balign 4
	.global kip_clock_routine
	.global kip_clock_routine_end
kip_clock_routine:
	mrrc p15, 1, r0, r1, c14         @ CNTVCT
	ldr r2, [pc, #0x64]              @ multiplier at +0x70
	ldr r3, [pc, #0x68]              @ shift at +0x78
	push {r4, r5}
	umull r4, r5, r0, r2             @ low word * multiplier
	umull r0, r12, r1, r2            @ high word * multiplier
	adds r5, r5, r0
	adc r12, r12, #0                 @ r12:r5:r4 = the 96-bit product
	rsb r3, r3, #32                  @ t = 32 - shift
	rsb r2, r3, #32                  @ 32 - t (a register shift of 32 gives 0)
	lsr r0, r4, r3
	orr r0, r0, r5, lsl r2
	lsr r1, r5, r3
	orr r1, r1, r12, lsl r2
	pop {r4, r5}
	bx lr
kip_clock_routine_end:
	.if kip_clock_routine_end - kip_clock_routine != 64
	.error "the kernel info page's clock routine must be 64 bytes"
	.endif
