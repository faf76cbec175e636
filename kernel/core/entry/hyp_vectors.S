/* The hyp vector table, the exception frames and the return paths. Every trap builds
   the 20-word entry frame (pfa, error, r0-r12, user sp, user lr, kernel lr, pc, psr)
   on the current kernel stack: for a trap from user code that is the top of the
   thread's 4 KiB block. Interrupts build the same frame, so that a thread preempted
   by one reads (and ex_regs or a kill rewrites) its user pc, sp and psr where every
   other path put them. */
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

/* The registers of the entry frame, all but pfa and error, with as few
   instructions as the layout allows (r7-r12 are free once pushed); sp ends on r0. */
.macro PUSH_FRAME_REGS
	clrex
	sub sp, sp, #20                  @ usp, ulr, km_lr, pc, psr
	push {r0-r12}
	mrs r7, sp_usr
	mov r8, lr                       @ hyp mode shares lr with user mode
	mov r9, lr
	mrs r10, elr_hyp
	mrs r11, spsr
	add r12, sp, #52
	stm r12, {r7-r11}
.endm

/* The same with room for pfa and error; sp ends on the frame. */
.macro PUSH_FRAME
	PUSH_FRAME_REGS
	sub sp, sp, #8                   @ pfa, error
.endm

/* Full frame; r0 = kind for the common code. */
.macro FULL_FRAME kind
	PUSH_FRAME
	mov r0, #\kind
	b fill_full_frame
.endm

hyp_undef_entry:	FULL_FRAME 0
hyp_hvc_entry:		FULL_FRAME 1
hyp_pabt_entry:		FULL_FRAME 2
hyp_dabt_entry:		FULL_FRAME 3

/* Traps from user code. A system call that is an IPC (r5 = 0) without a timeout
   other than a zero send timeout (r3 0 or 0x04000000) is first offered to the fast
   path, fast_entry(tag, frame, selector, timeout): when it applies it never comes
   back here (the caller blocks and its partner leaves from its own frame);
   otherwise it has changed nothing and the general path runs on the frame. */
hyp_trap_entry:
	PUSH_FRAME_REGS
	mrc p15, 4, r12, c5, c2, 0       @ HSR
	push {r11, r12}                  @ pfa (filled in below if needed), error; sp: the frame
	lsr r7, r12, #26
	cmp r7, #0x11                    @ SVC
	cmpeq r5, #0                     @ an invocation
	bicseq r7, r3, #0x04000000       @ no timeout, or a zero send timeout alone
	bne 1f
	mov r1, sp
	.global syscall_fast_call
syscall_fast_call:
	bl syscall_fast_none             @ Syscall::set_fast_entry rewrites this branch
1:	mrc p15, 4, r1, c6, c0, 0        @ HDFAR
	str r1, [sp]
	mov r0, sp
	bl hyp_user_trap
	cpsid aif
	b entry_return_from_sp

/* The fast entry while none is installed: nothing applies. */
	.global syscall_fast_none
syscall_fast_none:
	bx lr

/* Fills the rest of the frame and calls the handler of the kind on an 8-byte
   aligned stack: kernel faults go to hyp_kernel_fault(kind, frame), user traps to
   hyp_user_trap(frame). */
fill_full_frame:
	mrc p15, 4, r1, c5, c2, 0        @ HSR
	str r1, [sp, #4]
	cmp r0, #2
	mrceq p15, 4, r1, c6, c0, 2      @ HIFAR for prefetch aborts
	mrcne p15, 4, r1, c6, c0, 0      @ HDFAR otherwise
	str r1, [sp]
	mov r4, sp
	bic sp, sp, #7
	cmp r0, #4
	mov r1, r4
	beq 1f
	bl hyp_kernel_fault
	b 2f
1:	mov r0, r4
	bl hyp_user_trap
2:	mov sp, r4
	cpsid aif
	b entry_return_from_sp

/* The end of every return to user mode, through the frame at r0. sp goes to the
   frame's end first (the next entry builds its frame there); the frame's words are
   read after that, with every exception masked. */
.macro RETURN_TAIL bias=0
	add sp, r0, #(60 - \bias)
	pop {r1, r2, r3, r4, r5}         @ usp, ulr, km_lr, pc, psr
	msr sp_usr, r1
	mov lr, r2
	msr elr_hyp, r4
	msr spsr_cxsf, r5
	add r0, r0, #(8 - \bias)
	ldm r0, {r0-r12}
	eret
.endm

/* Return through the frame at r0 - 1 (a fast-path sleeper's saved stack pointer,
   the frame with its mark bit) with interrupts already masked: a partner that the
   IPC fast path wakes leaves this way. */
	.global entry_resume_marked_frame
entry_resume_marked_frame:
	RETURN_TAIL 1

/* Return through the frame at sp: used by every full-frame path and by threads that
   start or resume in user mode. */
/* The user sp and lr, the return address and the status from the frame at sp. */
.macro LOAD_RETURN_STATE
	ldr r1, [sp, #60]
	msr sp_usr, r1
	ldr lr, [sp, #64]
	ldr r1, [sp, #72]
	msr elr_hyp, r1
	ldr r1, [sp, #76]
	msr spsr_cxsf, r1
.endm

	.global entry_return_from_sp
entry_return_from_sp:
	mov r0, sp
	RETURN_TAIL

/* The same with r1-r12 cleared, for a thread's first entry to user mode, so that no
   kernel values leak into it. */
	.global entry_return_clean
entry_return_clean:
	LOAD_RETURN_STATE
	ldr r0, [sp, #8]
	mov r1, #0
	mov r2, #0
	mov r3, #0
	mov r4, #0
	mov r5, #0
	mov r6, #0
	mov r7, #0
	mov r8, #0
	mov r9, #0
	mov r10, #0
	mov r11, #0
	mov r12, #0
	add sp, sp, #80
	eret

/* A thread that blocked in the IPC fast path and is resumed by a general switch
   continues here, sp on its entry frame: the rest of its IPC, then back to user. */
	.global thread_fast_ipc_resume
thread_fast_ipc_resume:
	bl thread_fast_ipc_resumed
	cpsid aif
	b entry_return_from_sp

/* Return through a frame given by address in r0 (vCPU resume). */
	.global entry_return_from_frame
entry_return_from_frame:
	cpsid aif
	mov sp, r0
	b entry_return_from_sp

/* Interrupts: the full entry frame (pfa and error 0); the handler in the
   interrupt-entry pointer runs on an 8-byte aligned stack and the return goes
   through the frame, as every other entry's does. */
hyp_irq_entry:
hyp_fiq_entry:
	PUSH_FRAME_REGS
	mov r11, #0
	mov r12, #0
	push {r11, r12}                  @ pfa, error
	mov r4, sp
	bic sp, sp, #7
	ldr r0, =irq_entry_handler
	ldr r0, [r0]
	blx r0
	mov sp, r4
	cpsid aif
	b entry_return_from_sp
	.ltorg

/* A thread whose return to user mode ex_regs redirected (trigger an exception)
   arrives here in hyp mode with its registers as they were and sp at the top of
   its block: rebuild the entry frame in place (its other words are still there)
   and raise the exception. */
	.section .text
	.global thread_trigger_exception
thread_trigger_exception:
	sub sp, sp, #20
	push {r0-r12}
	sub sp, sp, #8
	mov r4, sp
	mov r0, sp
	bl thread_trigger_exception_c
	mov sp, r4
	cpsid aif
	b entry_return_from_sp
