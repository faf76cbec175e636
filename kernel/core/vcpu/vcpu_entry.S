/* The continuations of an exit from a guest (or from the vCPU's kernel mode with
   its interrupts on) to the monitor: the return to user mode came here in hyp mode
   with the user registers as they were and sp at the top of the thread's block.
   Rebuild the entry frame in place and let the C side turn it into the upcall:
   vcpu_irq_upcall for an interrupt, vcpu_ipc_upcall for a message delivered into
   the vCPU state. */
	.syntax unified
	.arm
	.arch_extension virt

.macro UPCALL_CONTINUATION handler
	sub sp, sp, #20
	push {r0-r12}
	sub sp, sp, #8
	mrs r1, sp_usr
	str r1, [sp, #60]
	str lr, [sp, #64]
	mov r4, sp
	mov r0, sp
	bl \handler
	mov sp, r4
	cpsid aif
	b entry_return_from_sp
.endm

	.text
	.global vcpu_irq_upcall
vcpu_irq_upcall:
	UPCALL_CONTINUATION vcpu_irq_upcall_c

	.global vcpu_ipc_upcall
vcpu_ipc_upcall:
	UPCALL_CONTINUATION vcpu_ipc_upcall_c
