list(APPEND KERNEL_SOURCES
  irq_base.cc
  irq_chip_soft.cc
  irq_chip_gen.cc
  irq_mgr.cc
  irq_entry.cc
  irq_boot_alloc.cc
  tb_entry_irq.cc)
