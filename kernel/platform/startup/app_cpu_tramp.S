/* The further CPUs' way into the kernel. A woken CPU starts here at the physical
   address, with MMU and caches off, in hyp mode. It brings its caches, TLBs and
   coherency into a known state, switches on the boot CPU's hyp translation from the
   trampoline data (app_cpu_tramp_data, filled by the boot CPU and cleaned to memory)
   and continues at the kernel virtual address, where it takes the start lock that
   guards the one shared trampoline stack and calls start_app_cpu on it.

   Up to the jump to the virtual address everything here is position-independent:
   the data is reached through its distance from this code (both lie in the same
   segment, so the distance is the same physically and virtually). The instructions
   right after the MMU is on still run at the physical address; the kernel's table
   maps the RAM holding the image one to one, as the boot stub needs it too. */

	.syntax unified
	.arm

	/* Offsets in the trampoline data (App_cpu::Trampoline_data). */
	.equ TD_START_LOCK, 0x04
	.equ TD_SCTLR,      0x08
	.equ TD_PTAB_PHYS,  0x0c
	.equ TD_HTCR,       0x14
	.equ TD_HMAIR,      0x18
	.equ TD_STACK_TOP,  0x420
	.equ LOCK_HELD,     0x2

	.section .mp_tramp_text, "ax"
	.global app_cpu_tramp_entry
	.type app_cpu_tramp_entry, %function
app_cpu_tramp_entry:
	cpsid aif                        @ no vectors yet: nothing may interrupt

	/* A cache after reset may hold anything: invalidate the level-1 data cache by
	   set and way (never clean it: there is nothing of ours in it). */
	mrc p15, 1, r0, c0, c0, 1        @ CLIDR
	and r0, r0, #7                   @ level-1 cache type
	cmp r0, #2
	blo 3f                           @ none, or instructions only
	mov r0, #0
	mcr p15, 2, r0, c0, c0, 0        @ CSSELR: level 1, data or unified
	isb
	mrc p15, 1, r1, c0, c0, 0        @ CCSIDR
	and r2, r1, #7
	add r2, r2, #4                   @ line shift
	movw r4, #0x3ff
	ands r4, r4, r1, lsr #3          @ highest way
	clz r5, r4                       @ way shift (a register shift of 32 gives 0)
	movw r7, #0x7fff
	ands r7, r7, r1, lsr #13         @ highest set
1:	mov r9, r4
2:	mov r6, r9, lsl r5
	orr r6, r6, r7, lsl r2           @ level 1 is level field 0
	mcr p15, 0, r6, c7, c6, 2        @ DCISW
	subs r9, r9, #1
	bge 2b
	subs r7, r7, #1
	bge 1b
	dsb
3:	mov r0, #0
	mcr p15, 0, r0, c7, c5, 0        @ ICIALLU
	mcr p15, 0, r0, c7, c5, 6        @ BPIALL
	dsb
	isb

	/* Cortex-A cores of the 0xC0x family take part in coherency only with the SMP
	   bit of their auxiliary control; set it (and the maintenance-broadcast bit)
	   unless the firmware did. */
	mrc p15, 0, r0, c0, c0, 0        @ MIDR
	movw r1, #0xff00
	movt r1, #0xff0f
	and r0, r0, r1
	movw r1, #0xc000
	movt r1, #0x410f
	cmp r0, r1
	bne 4f
	mrc p15, 0, r0, c1, c0, 1        @ ACTLR
	tst r0, #0x40
	orreq r0, r0, #0x41
	mcreq p15, 0, r0, c1, c0, 1
	isb
4:
	mov r0, #0
	mcr p15, 4, r0, c8, c7, 0        @ TLBIALLH
	mcr p15, 4, r0, c8, c7, 4        @ TLBIALLNSNH
	dsb
	isb

	/* The boot CPU's hyp translation and system control. */
	adr r0, .Ldata_distance
	ldr r1, [r0]
	add r12, r0, r1                  @ r12 = physical address of the data
	ldr r0, [r12, #TD_HTCR]
	mcr p15, 4, r0, c2, c0, 2        @ HTCR
	ldr r0, [r12, #TD_HMAIR]
	mcr p15, 4, r0, c10, c2, 0       @ HMAIR0
	ldr r0, [r12, #TD_PTAB_PHYS]
	mov r1, #0
	mcrr p15, 4, r0, r1, c2          @ HTTBR
	isb
	movw r0, #0x1025                 @ MMU, data cache, instruction cache
	mcr p15, 4, r0, c1, c0, 0        @ HSCTLR
	ldr r0, [r12, #TD_SCTLR]
	mcr p15, 0, r0, c1, c0, 0        @ SCTLR (the PL1 side, as the boot CPU has it)
	isb
	ldr r0, .Lvirt_continue
	bx r0

	/* From here on at the kernel virtual address, with caches on. */
.Lcontinue:
	ldr r12, .Lvirt_data
	add r1, r12, #TD_START_LOCK
5:	ldrex r0, [r1]
	tst r0, #LOCK_HELD
	wfene                            @ the holder's release sends an event
	bne 5b
	orr r0, r0, #LOCK_HELD
	strex r2, r0, [r1]
	cmp r2, #0
	bne 5b
	dmb
	mov r0, #0
	mcr p15, 4, r0, c8, c7, 0        @ TLBIALLH: drop what the first walks cached
	dsb
	isb
	add sp, r12, #TD_STACK_TOP
	ldr r0, .Lvirt_start
	bx r0

	.align 2
.Ldata_distance:
	.word app_cpu_tramp_data - .Ldata_distance
.Lvirt_continue:
	.word .Lcontinue
.Lvirt_data:
	.word app_cpu_tramp_data
.Lvirt_start:
	.word start_app_cpu
	.size app_cpu_tramp_entry, . - app_cpu_tramp_entry
