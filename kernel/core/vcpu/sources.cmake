list(APPEND KERNEL_SOURCES tb_entry_vcpu.cc vgic_queue.cc vcpu_irqs.cc vcpu_guest.cc vcpu_upcall.cc vcpu_ipc.cc guest_regs.S vcpu_entry.S)
