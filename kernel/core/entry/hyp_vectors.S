/* The hyp vector table and the kernel-fault entry. Every exception builds the 20-word
   trap frame (pfa, error, r0-r12, user sp, user lr, kernel lr, pc, psr) on the
   current kernel stack. */
	.syntax unified
	.arm
	.arch_extension virt

	.section .text.hyp_vectors, "ax"
	.balign 32
	.global hyp_vector_table
hyp_vector_table:
	b .                              @ reset: not used
	b hyp_undef_entry
	b hyp_hvc_entry
	b hyp_pabt_entry
	b hyp_dabt_entry
	b hyp_trap_entry
	b hyp_irq_entry
	b hyp_fiq_entry

.macro FRAME_ENTRY kind
	clrex
	sub sp, sp, #20                  @ usp, ulr, km_lr, pc, psr
	push {r0-r12}
	sub sp, sp, #8                   @ pfa, error
	mov r0, #\kind
	b hyp_fault_common
.endm

hyp_undef_entry:	FRAME_ENTRY 0
hyp_hvc_entry:		FRAME_ENTRY 1
hyp_pabt_entry:		FRAME_ENTRY 2
hyp_dabt_entry:		FRAME_ENTRY 3
hyp_trap_entry:		FRAME_ENTRY 4
hyp_irq_entry:		FRAME_ENTRY 5
hyp_fiq_entry:		FRAME_ENTRY 6

/* r0 = kind; fills the rest of the frame and calls hyp_kernel_fault(kind, frame). */
hyp_fault_common:
	mrs r1, sp_usr
	str r1, [sp, #60]
	str lr, [sp, #64]                @ hyp mode shares lr with user mode
	str lr, [sp, #68]
	mrs r1, elr_hyp
	str r1, [sp, #72]
	mrs r1, spsr
	str r1, [sp, #76]
	mrc p15, 4, r1, c5, c2, 0        @ HSR
	str r1, [sp, #4]
	cmp r0, #2
	mrceq p15, 4, r1, c6, c0, 2      @ HIFAR for prefetch aborts
	mrcne p15, 4, r1, c6, c0, 0      @ HDFAR otherwise
	str r1, [sp]
	mov r1, sp
	mov r4, sp
	bic sp, sp, #7
	bl hyp_kernel_fault
	mov sp, r4
	/* Return from the frame. */
	ldr r1, [sp, #72]
	msr elr_hyp, r1
	ldr r1, [sp, #76]
	msr spsr_cxsf, r1
	add sp, sp, #8
	pop {r0-r12}
	add sp, sp, #20
	eret
