/* The guest's PL1 register state, saved and loaded from hyp mode: the banked
   registers of the other modes, and the PL1 system registers in the order of the
   vCPU state area's EL1 block. */
	.syntax unified
	.arm
	.arch_extension virt
	.text

/* r0: 20 words: r8-r12, sp, lr, spsr of FIQ mode, then sp, lr, spsr of IRQ, SVC,
   ABT and UND mode. */
	.global guest_banked_save
guest_banked_save:
	mrs r1, r8_fiq
	mrs r2, r9_fiq
	mrs r3, r10_fiq
	mrs r12, r11_fiq
	stmia r0!, {r1-r3, r12}
	mrs r1, r12_fiq
	mrs r2, sp_fiq
	mrs r3, lr_fiq
	mrs r12, spsr_fiq
	stmia r0!, {r1-r3, r12}
	mrs r1, sp_irq
	mrs r2, lr_irq
	mrs r3, spsr_irq
	stmia r0!, {r1-r3}
	mrs r1, sp_svc
	mrs r2, lr_svc
	mrs r3, spsr_svc
	stmia r0!, {r1-r3}
	mrs r1, sp_abt
	mrs r2, lr_abt
	mrs r3, spsr_abt
	stmia r0!, {r1-r3}
	mrs r1, sp_und
	mrs r2, lr_und
	mrs r3, spsr_und
	stmia r0!, {r1-r3}
	bx lr

	.global guest_banked_load
guest_banked_load:
	ldmia r0!, {r1-r3, r12}
	msr r8_fiq, r1
	msr r9_fiq, r2
	msr r10_fiq, r3
	msr r11_fiq, r12
	ldmia r0!, {r1-r3, r12}
	msr r12_fiq, r1
	msr sp_fiq, r2
	msr lr_fiq, r3
	msr spsr_fiq, r12
	ldmia r0!, {r1-r3}
	msr sp_irq, r1
	msr lr_irq, r2
	msr spsr_irq, r3
	ldmia r0!, {r1-r3}
	msr sp_svc, r1
	msr lr_svc, r2
	msr spsr_svc, r3
	ldmia r0!, {r1-r3}
	msr sp_abt, r1
	msr lr_abt, r2
	msr spsr_abt, r3
	ldmia r0!, {r1-r3}
	msr sp_und, r1
	msr lr_und, r2
	msr spsr_und, r3
	bx lr

/* r0: the EL1 block (offset 0x230 of the state area): CSSELR, SCTLR, -, CPACR,
   DFSR, IFSR, ADFSR, AIFSR, DFAR, IFAR, PRRR, NMRR, AMAIR0, AMAIR1, VBAR, FCSEIDR,
   -, -, TTBR0 (64), TTBR1 (64), TTBCR, DACR. */
	.global guest_el1_save
guest_el1_save:
	mrc p15, 2, r1, c0, c0, 0
	str r1, [r0, #0x00]
	mrc p15, 0, r1, c1, c0, 0
	str r1, [r0, #0x04]
	mrc p15, 0, r1, c1, c0, 2
	str r1, [r0, #0x0c]
	mrc p15, 0, r1, c5, c0, 0
	str r1, [r0, #0x10]
	mrc p15, 0, r1, c5, c0, 1
	str r1, [r0, #0x14]
	mrc p15, 0, r1, c5, c1, 0
	str r1, [r0, #0x18]
	mrc p15, 0, r1, c5, c1, 1
	str r1, [r0, #0x1c]
	mrc p15, 0, r1, c6, c0, 0
	str r1, [r0, #0x20]
	mrc p15, 0, r1, c6, c0, 2
	str r1, [r0, #0x24]
	mrc p15, 0, r1, c10, c2, 0
	str r1, [r0, #0x28]
	mrc p15, 0, r1, c10, c2, 1
	str r1, [r0, #0x2c]
	mrc p15, 0, r1, c10, c3, 0
	str r1, [r0, #0x30]
	mrc p15, 0, r1, c10, c3, 1
	str r1, [r0, #0x34]
	mrc p15, 0, r1, c12, c0, 0
	str r1, [r0, #0x38]
	mrc p15, 0, r1, c13, c0, 0
	str r1, [r0, #0x3c]
	mrrc p15, 0, r2, r3, c2
	strd r2, r3, [r0, #0x48]
	mrrc p15, 1, r2, r3, c2
	strd r2, r3, [r0, #0x50]
	mrc p15, 0, r1, c2, c0, 2
	str r1, [r0, #0x58]
	mrc p15, 0, r1, c3, c0, 0
	str r1, [r0, #0x5c]
	bx lr

/* r0: the EL1 block; r1: the SCTLR to load (the caller decides on its MMU bit). */
	.global guest_el1_load
guest_el1_load:
	ldr r2, [r0, #0x00]
	mcr p15, 2, r2, c0, c0, 0
	ldr r2, [r0, #0x0c]
	mcr p15, 0, r2, c1, c0, 2
	ldr r2, [r0, #0x10]
	mcr p15, 0, r2, c5, c0, 0
	ldr r2, [r0, #0x14]
	mcr p15, 0, r2, c5, c0, 1
	ldr r2, [r0, #0x18]
	mcr p15, 0, r2, c5, c1, 0
	ldr r2, [r0, #0x1c]
	mcr p15, 0, r2, c5, c1, 1
	ldr r2, [r0, #0x20]
	mcr p15, 0, r2, c6, c0, 0
	ldr r2, [r0, #0x24]
	mcr p15, 0, r2, c6, c0, 2
	ldr r2, [r0, #0x28]
	mcr p15, 0, r2, c10, c2, 0
	ldr r2, [r0, #0x2c]
	mcr p15, 0, r2, c10, c2, 1
	ldr r2, [r0, #0x30]
	mcr p15, 0, r2, c10, c3, 0
	ldr r2, [r0, #0x34]
	mcr p15, 0, r2, c10, c3, 1
	ldr r2, [r0, #0x38]
	mcr p15, 0, r2, c12, c0, 0
	ldr r2, [r0, #0x3c]
	mcr p15, 0, r2, c13, c0, 0
	ldrd r2, r3, [r0, #0x48]
	mcrr p15, 0, r2, r3, c2
	ldrd r2, r3, [r0, #0x50]
	mcrr p15, 1, r2, r3, c2
	ldr r2, [r0, #0x58]
	mcr p15, 0, r2, c2, c0, 2
	ldr r2, [r0, #0x5c]
	mcr p15, 0, r2, c3, c0, 0
	mcr p15, 0, r1, c1, c0, 0
	isb
	bx lr
