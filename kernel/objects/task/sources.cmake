list(APPEND KERNEL_SOURCES
  task.cc
  task_invoke.cc
  root_pager_task.cc
  task_vgic.cc)
