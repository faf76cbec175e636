/* The stack swap of a context switch. A context that is switched out keeps its
   resume address on top of its kernel stack, at its saved _kernel_sp; below it lie the
   callee-saved registers of the switch's caller. A new thread's stack holds just the
   address of its first code there.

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
	mov sp, r1
	mov r0, r2
	mov r1, r3
	mov r5, sp                       @ callee-saved: survives the call
	bic sp, sp, #7
	bl context_switchin
	mov sp, r5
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
