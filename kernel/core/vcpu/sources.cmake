list(APPEND KERNEL_SOURCES vgic_queue.cc vcpu_irqs.cc vcpu_guest.cc vcpu_upcall.cc guest_regs.S vcpu_entry.S)
