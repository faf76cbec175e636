/* Debugger entry stubs: called like functions; each saves the caller's state as a
   trap frame (fault address -1, its own error code), calls the installed debugger
   trap handler with (frame, cpu 0) and returns with all registers and the status
   unchanged. r0 and r1 carry the stub's arguments into the frame. */
	.syntax unified
	.arm

	.section .text.debugger_entry, "ax"

.macro DEBUGGER_STUB name, code
	.global \name
	.type \name, %function
\name:
	sub sp, sp, #20                  @ usp, ulr, km_lr, pc, psr
	push {r0-r12}
	sub sp, sp, #8
	ldr r2, =\code
	b debugger_stub_common
.endm

	DEBUGGER_STUB entry_enter_debugger,         0xcc000000
	DEBUGGER_STUB entry_enter_debugger_text,    0xcc000001
	DEBUGGER_STUB entry_enter_debugger_command, 0xcc000002
	DEBUGGER_STUB entry_enter_debugger_ipi,     0xcc000003

debugger_stub_common:
	str r2, [sp, #4]                 @ error
	mvn r2, #0
	str r2, [sp]                     @ pfa = -1
	add r2, sp, #80
	str r2, [sp, #60]                @ the caller's sp
	str lr, [sp, #64]
	str lr, [sp, #68]
	str lr, [sp, #72]                @ returns to the caller
	mrs r2, cpsr
	str r2, [sp, #76]
	ldr r3, =_ZN4Telv19nested_trap_handlerE
	ldr r3, [r3]
	cmp r3, #0
	beq 1f
	mov r0, sp
	mov r1, #0
	mov r4, sp
	bic sp, sp, #7
	blx r3
	mov sp, r4
1:	ldr r2, [sp, #76]
	msr cpsr_fsxc, r2
	add sp, sp, #8
	pop {r0-r12}
	ldr lr, [sp, #8]                 @ km_lr
	add sp, sp, #20
	bx lr
	.ltorg
