// Entry of the boot image. QEMU (or the board's own loader) enters it wherever it
// put the raw image, in hyp mode with the MMU off and r2 pointing at an ATAG list.
// Until the image is at its link address this code must not use absolute addresses.
#include "layout.h"

        .syntax unified
        .arm

        .section .text.start, "ax"
        .global _start
_start:
        b       reset
        .word   BOOT_LOADER_MAGIC
        .word   _payload_offset             // from _start; read by mkimage

reset:
        cpsid   aif
        mov     r10, r2                     // ATAG list of the previous stage
        adr     r4, _start                  // where we run
        ldr     r5, =_start                 // where we are linked
        ldr     r6, [r4, #8]
        add     r7, r4, r6                  // payload header
        ldr     r0, [r7]
        ldr     r1, =BOOT_PAYLOAD_MAGIC
        cmp     r0, r1
        bne     bad_image
        ldr     r8, [r7, #4]                // total size, loader included
        cmp     r8, r6
        bls     bad_image
        tst     r8, #3
        bne     bad_image
        ldr     r1, =BOOT_MAX_IMAGE
        cmp     r8, r1
        bhi     too_big

        // Before anything moves, the C side checks that the RAM holds the image at
        // its link address (it stops with a message when not). Its stack lies above
        // the image where it is now.
        add     r0, r4, r8
        add     r0, r0, #15
        bic     r0, r0, #15
        add     sp, r0, #BOOT_STACK_SIZE
        mov     r0, r10
        mov     r1, r8
        bl      boot_check_ram              // relative: runs here, before the move

        // Move the image to [r5, r5 + r8). It may overlap its old place: copy
        // downwards when it moves up.
        cmp     r5, r4
        beq     moved
        bhi     1f
        mov     r0, r4
        mov     r1, r5
        mov     r2, r8
0:      ldr     r3, [r0], #4
        str     r3, [r1], #4
        subs    r2, r2, #4
        bne     0b
        b       moved
1:      add     r0, r4, r8
        add     r1, r5, r8
        mov     r2, r8
2:      ldr     r3, [r0, #-4]!
        str     r3, [r1, #-4]!
        subs    r2, r2, #4
        bne     2b

moved:  add     r0, r5, r8
        add     r0, r0, #15
        bic     r0, r0, #15
        add     sp, r0, #BOOT_STACK_SIZE
        mov     r0, r10
        mov     r1, r8
        ldr     r3, =boot_main              // absolute: continue in the copy
        bx      r3

bad_image:
        adr     r0, msg_bad
        b       fail
too_big:
        adr     r0, msg_big
fail:   ldr     r4, =BOOT_UART_BASE
        ldr     r1, [r4, #0x80]             // UCR1: enable the UART
        orr     r1, r1, #1
        str     r1, [r4, #0x80]
        ldr     r1, [r4, #0x84]             // UCR2: out of reset, transmitter on, 8 bits
        ldr     r2, =0x4025
        orr     r1, r1, r2
        str     r1, [r4, #0x84]
3:      ldrb    r1, [r0], #1
        cmp     r1, #0
        beq     halt
4:      ldr     r2, [r4, #0x94]             // USR1: transmitter ready
        tst     r2, #0x2000
        beq     4b
        str     r1, [r4, #0x40]             // UTXD
        b       3b
halt:   wfi
        b       halt

msg_bad:
        .asciz  "boot: bad image: no payload behind the loader\r\n"
msg_big:
        .asciz  "boot: bad image: larger than the address space above the loader\r\n"
        .balign 4
        .ltorg

// enter_kernel(entry): hands the board over, still in hyp mode with the MMU off.
        .text
        .global enter_kernel
enter_kernel:
        cpsid   aif
        dsb
        isb
        bx      r0
