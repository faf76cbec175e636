/* The physical start-up stub: entered by the boot loader in hyp mode with the MMU
   off, at whatever address the image was loaded. It relocates itself, builds the boot
   page tables, turns on the hyp MMU and caches and jumps to the kernel's virtual entry. */

	.syntax unified
	.arm

	.section .boot.descriptor, "awx"
	.global _boot_descriptor
_boot_descriptor:
	.word _kernel_entry              @ virtual entry
	.word _kip_start                 @ virtual address of the kernel info page
	.word _kip_start - 0x70000000    @ physical address of the kernel info page
	.word _kernel_image_phys_end     @ physical end of the image
	.word _boot_l2_tables            @ virtual address of the four level-2 tables
	.word _boot_l1_table             @ virtual address of the level-1 table
	.global _boot_load_offset
_boot_load_offset:
	.word 0

	.section .boot.text, "ax"
	.global _boot_start
	.type _boot_start, %function
_boot_start:
	cpsid aif                        @ nothing may interrupt us before the vectors exist
	sub r4, pc, #12                  @ r4 = run address of _boot_start
	ldr r5, =_boot_start
	sub r8, r4, r5                   @ r8 = load offset
	ldr sp, =_boot_stack_top
	add sp, sp, r8

	/* The image is mapped from a 2 MiB boundary: any other offset would make every
	   kernel virtual address point at the wrong physical memory. */
	ldr r0, =0x1fffff
	tst r8, r0
	bne .Lhang

	ldr r9, =_boot_descriptor
	add r9, r9, r8
	cmp r8, #0
	beq .Lrelocated
	ldr r0, =_boot_rel_start
	ldr r1, =_boot_rel_end
	add r0, r0, r8
	add r1, r1, r8
1:	cmp r0, r1
	bhs 2f
	ldmia r0!, {r2, r3}              @ r_offset, r_info
	and r3, r3, #0xff
	cmp r3, #23                      @ R_ARM_RELATIVE
	bne 1b
	ldr r6, [r2, r8]
	add r6, r6, r8
	str r6, [r2, r8]
	b 1b
2:	str r8, [r9, #24]                @ _boot_load_offset
	ldr r0, [r9, #8]
	add r0, r0, r8
	str r0, [r9, #8]
	ldr r0, [r9, #12]
	add r0, r0, r8
	str r0, [r9, #12]
.Lrelocated:
	/* Physical addresses of the tables: link virtual - 0x70000000 + offset. */
	ldr r10, [r9, #16]
	sub r10, r10, #0x70000000
	add r10, r10, r8                 @ r10 = level-2 tables
	ldr r11, [r9, #20]
	sub r11, r11, #0x70000000
	add r11, r11, r8                 @ r11 = level-1 table

	mov r0, r10                      @ clear the level-2 tables
	add r1, r10, #0x4000
	mov r2, #0
	mov r3, #0
3:	strd r2, r3, [r0], #8
	cmp r0, r1
	blo 3b

	mov r0, r11
	mov r1, r10
	bl boot_write_l1
	ldr r0, =0x00ff4400              @ attr 0 device, 1 normal uncached, 2 write-back
	mcr p15, 4, r0, c10, c2, 0       @ HMAIR0
	ldr r0, [r9, #8]
	mov r1, r10
	bl boot_map_ram
	mov r0, r10
	ldr r1, [r9, #8]
	ldr r2, [r9, #12]
	bl boot_map_kernel

	dsb
	mov r0, #0
	mcr p15, 0, r0, c7, c5, 0        @ ICIALLU
	dmb
	bl boot_flush_dcache_all
	mov r0, #0
	mcr p15, 0, r0, c7, c5, 0        @ ICIALLU
	dsb
	isb

	ldr r0, =0x80003500              @ long descriptors, inner shareable WBWA walks, 4 GiB
	mcr p15, 4, r0, c2, c0, 2        @ HTCR
	mov r0, r11
	mov r1, #0
	mcrr p15, 4, r0, r1, c2          @ HTTBR
	dsb
	mcr p15, 4, r0, c8, c7, 0        @ TLBIALLH
	mcr p15, 4, r0, c8, c7, 4        @ TLBIALLNSNH
	dsb
	ldr r0, =0x1025                  @ MMU, data cache, instruction cache
	mcr p15, 4, r0, c1, c0, 0        @ HSCTLR
	isb
	ldr r0, [r9]
	bx r0
.Lhang:
	wfi
	b .Lhang

/* Clean and invalidate every data or unified cache level up to the level of
   coherence, by set and way. */
	.type boot_flush_dcache_all, %function
boot_flush_dcache_all:
	push {r4-r11}
	mrc p15, 1, r0, c0, c0, 1        @ CLIDR
	ands r3, r0, #0x07000000
	mov r3, r3, lsr #23              @ level of coherence * 2
	beq 5f
	mov r10, #0
1:	add r2, r10, r10, lsr #1         @ 3 * level
	mov r1, r0, lsr r2
	and r1, r1, #7
	cmp r1, #2
	blt 4f                           @ no data cache at this level
	mcr p15, 2, r10, c0, c0, 0       @ CSSELR
	isb
	mrc p15, 1, r1, c0, c0, 0        @ CCSIDR
	and r2, r1, #7
	add r2, r2, #4                   @ line shift
	ldr r4, =0x3ff
	ands r4, r4, r1, lsr #3          @ highest way
	clz r5, r4                       @ way shift (a register shift of 32 gives 0)
	ldr r7, =0x7fff
	ands r7, r7, r1, lsr #13         @ highest set
2:	mov r9, r4
3:	orr r11, r10, r9, lsl r5
	orr r11, r11, r7, lsl r2
	mcr p15, 0, r11, c7, c14, 2      @ DCCISW
	subs r9, r9, #1
	bge 3b
	subs r7, r7, #1
	bge 2b
4:	add r10, r10, #2
	cmp r3, r10
	bgt 1b
5:	dsb
	pop {r4-r11}
	bx lr
	.ltorg
