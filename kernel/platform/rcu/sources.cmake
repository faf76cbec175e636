list(APPEND KERNEL_SOURCES rcu.cc rcu_state.cc tb_entry_rcu.cc)
