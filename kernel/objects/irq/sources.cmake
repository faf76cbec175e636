list(APPEND KERNEL_SOURCES
  irq_object.cc
  irq_object_slab.cc
  irq_sender.cc
  semaphore.cc
  irq_chip_virt.cc
  icu.cc)
