/* The stack swap of a context switch. A context that is switched out keeps its
   resume address on top of its kernel stack, at its saved _kernel_sp; below it lie the
   callee-saved registers of the switch's caller. A new thread's stack holds just the
   address of its first code there. A context that blocked in the IPC fast path has
   no kernel stack: its _kernel_sp is its entry frame with bit 0 set.

   void context_swap(Mword *save_sp, Mword load_sp, Context *to, Context *from)
   saves the caller's state, stores its stack pointer into *save_sp, continues on
   load_sp with context_switchin(to, from), then pops the target's resume address. */
	.syntax unified
	.arm
	.section .text.context_swap, "ax"
	.global context_swap
	.type context_swap, %function
context_swap:
	push {r4-r11, lr}
	adr r12, 1f
	push {r12}
	str sp, [r0]
	bic sp, r1, #1                   @ a fast-path sleeper's mark: sp on its entry frame
	and r4, r1, #1                   @ callee-saved, like r5: both survive the call
	mov r0, r2
	mov r1, r3
	mov r5, sp
	bic sp, sp, #7
	bl context_switchin
	mov sp, r5
	cmp r4, #0
	bne thread_fast_ipc_resume       @ the rest of its IPC, then back to user mode
	pop {pc}
1:	pop {r4-r11, pc}

/* void context_resume(Mword load_sp): continues the context whose saved kernel stack
   pointer is load_sp at its resume address, leaving the current stack behind (the
   IPC fast path, whose caller resumes at a fresh start). */
	.global context_resume
	.type context_resume, %function
context_resume:
	mov sp, r0
	pop {pc}
