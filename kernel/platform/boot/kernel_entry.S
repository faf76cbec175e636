/* The kernel's virtual entry, the first instruction at 0xf0005000: a stack at the top
   of the zero-initialised data, then the C entry, which never returns. */
	.syntax unified
	.arm
	.section .text.kernel_entry, "ax"
	.global _kernel_entry
_kernel_entry:
	ldr sp, =_kernel_stack_top
	bl kernel_c_entry
1:	wfi
	b 1b
	.ltorg
