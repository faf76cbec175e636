list(APPEND KERNEL_SOURCES
  kobject.cc
  kobject_debug_entry.cc
  kobject_map_root.cc
  kobject_reap_list.cc
  kobject_type_info.cc
  rcu_sleeper.cc
  context_rcu_sleeper.cc
  factory.cc
  factory_registry.cc)
