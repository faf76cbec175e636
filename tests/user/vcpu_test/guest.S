/* The guest the vCPU test runs: position-independent code that the monitor copies
   to guest-physical 0x40000000 and enters in system mode with its MMU off. It
   reports to the monitor by storing to its mailbox, guest-physical 0x50000000 +
   4 * code, where no memory is: each store is a stage-2 fault that exits to the
   monitor, which moves the pc past it.
     code 0: started              code 1: timer tick, r6 = ticks so far
     code 2: three ticks taken    code 3: an access outside its memory (r0)
     code 4: went on after the fault
     code 5: ready for five device interrupts, whose numbers it writes in the
             order it takes them to its page at 0xf80
     code 6: took them, r7 = how many
     code 7: waits for messages to the vCPU, until the monitor writes 2 to its
             page at 0xf40 (it writes 1 after the first)
     code 8: the monitor has written it (r1) */
	.syntax unified
	.arm
	.section .rodata.guest, "a"
	.balign 32
	.global guest_image_start, guest_image_end
guest_image_start:
	b reset                 @ 0x00
	b .                     @ 0x04 undefined
	b .                     @ 0x08 svc
	b .                     @ 0x0c prefetch abort
	b .                     @ 0x10 data abort
	b .                     @ 0x14
	b irq                   @ 0x18
	b .                     @ 0x1c fiq

reset:
	adr r0, guest_image_start
	mcr p15, 0, r0, c12, c0, 0      @ VBAR
	isb
	add sp, r0, #0xf00              @ system-mode stack
	cps #0x12
	add sp, r0, #0xe00              @ IRQ-mode stack
	cps #0x1f
	ldr r4, gicv
	ldr r5, mailbox
	mov r1, #1
	str r1, [r4]                    @ GICV_CTLR: group 0 on
	mov r1, #0xf0
	str r1, [r4, #4]                @ GICV_PMR
	mov r6, #0
	str r6, [r5]                    @ code 0
	bl arm_timer
	cpsie i
1:	wfi
	cmp r6, #3
	blt 1b
	cpsid i
	mov r1, #0
	mcr p15, 0, r1, c14, c3, 1      @ timer off
	str r6, [r5, #8]                @ code 2
	mov r7, #0
	str r7, [r5, #20]               @ code 5
	cpsie i
3:	wfi
	cmp r7, #5
	blt 3b
	cpsid i
	str r7, [r5, #24]               @ code 6
	str r7, [r5, #28]               @ code 7
	adr r0, guest_image_start
	add r0, r0, #0xf40
4:	wfi
	ldr r1, [r0]
	cmp r1, #2
	blt 4b
	str r1, [r5, #32]               @ code 8
	ldr r0, outside
	ldr r1, [r0]                    @ outside its memory: the monitor skips it
	str r6, [r5, #16]               @ code 4
2:	wfi
	b 2b

irq:
	sub lr, lr, #4
	push {r0-r3, lr}
	ldr r2, [r4, #0xc]              @ GICV_IAR
	bic r3, r2, #0x1c00             @ without the source CPU
	cmp r3, #27
	bne device_irq
	add r6, r6, #1
	cmp r6, #3
	bllt arm_timer                  @ the next tick, or the timer stays quiet
	movge r1, #2
	mcrge p15, 0, r1, c14, c3, 1    @ masked
	str r2, [r4, #0x10]             @ GICV_EOIR
	str r6, [r5, #4]                @ code 1
	ldm sp!, {r0-r3, pc}^

device_irq:
	adr r0, guest_image_start
	add r0, r0, #0xf80
	str r3, [r0, r7, lsl #2]
	add r7, r7, #1
	str r2, [r4, #0x10]             @ GICV_EOIR
	ldm sp!, {r0-r3, pc}^

arm_timer:
	ldr r1, tval
	mcr p15, 0, r1, c14, c3, 0      @ CNTV_TVAL
	mov r1, #1
	mcr p15, 0, r1, c14, c3, 1      @ CNTV_CTL: on
	isb
	bx lr

gicv:	.word 0x2c000000
mailbox: .word 0x50000000
outside: .word 0x60000000
tval:	.word 625000                    @ 10 ms at 62.5 MHz
guest_image_end:

/* The monitor's entry: r0 = the vCPU state, r4-r11 the guest's, which go into the
   state's saved frame first (r4 at 0x38). */
	.text
	.global monitor_entry
monitor_entry:
	add r1, r0, #0x38
	stm r1, {r4-r11}
	bl monitor_upcall
	b .
