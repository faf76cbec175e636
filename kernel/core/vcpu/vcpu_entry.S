/* The continuation of an interrupt that exits a guest to its monitor: the
   interrupt's return came here in hyp mode with the guest's registers as they
   were and sp at the top of the thread's block. Rebuild the entry frame in place
   and let the C side turn it into the upcall. */
	.syntax unified
	.arm
	.arch_extension virt
	.text
	.global vcpu_irq_upcall
vcpu_irq_upcall:
	sub sp, sp, #20
	push {r0-r12}
	sub sp, sp, #8
	mrs r1, sp_usr
	str r1, [sp, #60]
	str lr, [sp, #64]
	mov r4, sp
	mov r0, sp
	bl vcpu_irq_upcall_c
	mov sp, r4
	cpsid aif
	b entry_return_from_sp
