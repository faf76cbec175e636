list(APPEND KERNEL_SOURCES vgic_queue.cc vcpu_irqs.cc)
