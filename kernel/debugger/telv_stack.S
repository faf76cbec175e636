/* The debugger's own stack and its recovery point: a call on another stack, and a
   register save/restore pair for the way back after a fault inside the debugger. */
	.syntax unified
	.arm
	.section .text.telv_stack, "ax"

/* int telv_call_on_stack(Trap_state *ts, unsigned cpu, fn, void *top):
   fn(ts, cpu) with sp = top; back on the caller's stack afterwards. */
	.global telv_call_on_stack
	.type telv_call_on_stack, %function
telv_call_on_stack:
	push {r4, lr}
	mov r4, sp
	mov sp, r3
	blx r2
	mov sp, r4
	pop {r4, pc}

/* int telv_setjmp(Telv_jmp_buf *b): 0 now, the value given to telv_longjmp later. */
	.global telv_setjmp
	.type telv_setjmp, %function
telv_setjmp:
	stmia r0, {r4-r11}
	str sp, [r0, #32]
	str lr, [r0, #36]
	mov r0, #0
	bx lr

/* void telv_longjmp(Telv_jmp_buf *b, int v) */
	.global telv_longjmp
	.type telv_longjmp, %function
telv_longjmp:
	ldmia r0, {r4-r11}
	ldr sp, [r0, #32]
	ldr lr, [r0, #36]
	movs r0, r1
	moveq r0, #1
	bx lr
