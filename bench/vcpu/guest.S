/* The guest of the vCPU benchmark, copied by its monitor to guest-physical
   0x40000000 and entered in system mode. Its page's words at 0xf80 are shared with
   the monitor: 0xf80 the counter right after a resume, 0xf84 the counter at the
   entry of its interrupt handler.
   Timer phase: the virtual timer fires (delivered by upcall) while the guest reads
   the counter in a loop; the monitor resumes it at guest_back.
   Interrupt phase (the monitor resumes it at guest_irq_phase): it waits for
   interrupts, and its handler reports each by a store to its mailbox
   (guest-physical 0x50000000, a stage-2 fault the monitor skips). */
	.syntax unified
	.arm
	.section .rodata.guest, "a"
	.balign 32
	.global bench_guest_start, bench_guest_end, guest_back, guest_irq_phase
bench_guest_start:
	b reset
	b .
	b .
	b .
	b .
	b .
	b irq
	b .

reset:
	adr r0, bench_guest_start
	mcr p15, 0, r0, c12, c0, 0      @ VBAR
	isb
	add sp, r0, #0xf00
	cps #0x12
	add sp, r0, #0xe00
	cps #0x1f
	ldr r4, gicv
	ldr r5, mailbox
	add r8, r0, #0xf80
	mov r1, #1
	str r1, [r4]                    @ GICV_CTLR
	mov r1, #0xf0
	str r1, [r4, #4]                @ GICV_PMR
timer_run:
	ldr r1, tval
	mcr p15, 0, r1, c14, c3, 0      @ CNTV_TVAL
	mov r1, #1
	mcr p15, 0, r1, c14, c3, 1      @ CNTV_CTL: on
	isb
1:	mrc p15, 0, r1, c9, c13, 0      @ the counter, until the timer's upcall
	b 1b
guest_back:
	mrc p15, 0, r2, c9, c13, 0
	str r2, [r8]
	b timer_run

guest_irq_phase:
	cpsie i
2:	wfi
	b 2b

irq:
	mrc p15, 0, r2, c9, c13, 0
	str r2, [r8, #4]
	ldr r3, [r4, #0xc]              @ GICV_IAR
	str r3, [r4, #0x10]             @ GICV_EOIR
	str r2, [r5]                    @ report
	subs pc, lr, #4

gicv:	.word 0x2c000000
mailbox: .word 0x50000000
tval:	.word 2000                      @ 32 us at 62.5 MHz
bench_guest_end:

/* The monitor's entry: the counter first, then the guest's r4-r11 into the saved
   frame; monitor_upcall(state, counter at entry). */
	.text
	.global bench_monitor_entry
bench_monitor_entry:
	mrc p15, 0, r1, c9, c13, 0
	add r2, r0, #0x38
	stm r2, {r4-r11}
	bl monitor_upcall
	b .

/* Vcpu_resume of the calling thread (selector in r0), the counter stored to *r1
   right before the call. Returns only when refused (r0 the tag). */
	.global timed_vcpu_resume
timed_vcpu_resume:
	push {r4-r6, lr}
	mov r2, r0
	orr r2, r2, #3                  @ call
	mrc p15, 0, r6, c13, c0, 2      @ the UTCB
	mov r3, #4
	str r3, [r6]                    @ word 0: Vcpu_resume
	ldr r0, =0xfff40001             @ tag: label -12, one word
	mov r3, #0
	mov r4, #0
	mov r5, #0                      @ invoke
	mov r12, r1
	mov r1, r6
	mrc p15, 0, r6, c9, c13, 0
	str r6, [r12]
	svc #0
	pop {r4-r6, pc}
	.ltorg
