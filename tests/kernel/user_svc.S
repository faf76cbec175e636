/* A user-mode test program, copied into a test task's page at 0x10000: it invokes a
   capability index beyond the table and keeps the result tag in UTCB word 125, adds
   -1 to word 127 through the kernel library page and keeps the answer in word 124,
   makes the caches coherent over its own code with system call 1, sets word 126
   and spins. The UTCB address comes from the user read/write thread
   register. */
	.syntax unified
	.arm
	.section .rodata.user_svc, "a"
	.balign 4
	.global user_svc_code
	.global user_svc_code_end
user_svc_code:
	mrc p15, 0, r6, c13, c0, 2       @ TPIDRURW: the UTCB
	ldr r2, 2f                       @ index 0x40000 with the send bit
	mov r0, #0                       @ tag: nothing
	mov r3, #0                       @ timeouts
	mov r4, #0
	mov r5, #0                       @ system call 0: invoke
	svc #0
	str r0, [r6, #500]               @ UTCB word 125: the result tag
	add r0, r6, #508                 @ word 127 (0): atomic add of -1 on it
	mvn r1, #0
	mvn r12, #0x1fc0
	bic r12, r12, #0x3f              @ r12 = 0xffffe000, the kernel library page
	blx r12
	str r0, [r6, #496]               @ word 124: what the atomic add answered
	mov r0, #3                       @ system call 1: make caches coherent over the code
	mov r1, #0x10000
	mov r2, #0x11000
	mov r5, #1
	svc #0
	mov r0, #1
	str r0, [r6, #504]               @ word 126: done
1:	b 1b
2:	.word 0x40000001
user_svc_code_end:
