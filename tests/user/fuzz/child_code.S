/* What threads of the fuzzer's child tasks run when they are given real code: a
   spin loop (preempted by the tick, so that ex_regs and deletion meet a running
   thread) and a loop of system calls with changing registers. The calls use label 0
   only: a child holds capabilities of the fuzzer's own threads, which must not be
   sent thread-protocol requests from here. */
	.syntax unified
	.arm
	.section .child_code, "ax"
	.balign 4096
	.global fuzz_child_spin
	.type fuzz_child_spin, %function
fuzz_child_spin:
	add r0, r0, #1
	b fuzz_child_spin
	.size fuzz_child_spin, . - fuzz_child_spin

	.global fuzz_child_storm
	.type fuzz_child_storm, %function
fuzz_child_storm:
	mov r6, #0
1:	add r6, r6, #0x1000
	and r0, r6, #0x3f               @ tag: label 0, up to 63 words
	mrc p15, 0, r1, c13, c0, 2
	bic r2, r6, #0xf0000000          @ a changing selector
	and r7, r6, #0x3
	orr r2, r2, r7                   @ no operation bits, send, receive or call
	ldr r3, =0x04000400              @ zero timeouts
	mov r4, r6
	mov r5, #0
	svc #0
	mov r5, #1                       @ cache maintenance over a changing range
	and r0, r6, #7
	mov r1, r6
	add r2, r6, #0x10000
	svc #0
	b 1b
	.ltorg
	.size fuzz_child_storm, . - fuzz_child_storm
