set(K ${CMAKE_SOURCE_DIR}/kernel)
set(H ${CMAKE_SOURCE_DIR}/tests/host)
# Tasks and factories over the real page tables, capability tables, quotas and
# slab caches; the map operations, the calling thread and region memory are faked.
set(TASK_OBJECT_SOURCES
    ${H}/task/task_fakes.cc ${H}/objects/object_fakes.cc ${H}/mem_space/mem_space_fakes.cc
    ${H}/slab/fake_slab_blocks.cc
    ${K}/objects/task/task.cc ${K}/objects/task/task_invoke.cc ${K}/objects/mem/ku_mem_alloc.cc
    ${K}/objects/task/root_pager_task.cc ${K}/objects/base/factory.cc ${K}/objects/base/factory_registry.cc
    ${K}/objects/mem/mem_space.cc ${K}/objects/mem/mem_space_vmid.cc ${K}/objects/mem/mem_space_page_sizes.cc
    ${K}/objects/caps/obj_space.cc ${K}/objects/caps/page_owner_info.cc
    ${K}/objects/base/kobject_type_info.cc ${K}/objects/base/kobject.cc ${K}/objects/base/kobject_debug_entry.cc
    ${K}/objects/base/kobject_map_root.cc ${K}/objects/base/kobject_reap_list.cc ${K}/objects/base/rcu_sleeper.cc
    ${K}/platform/kmem/memory_quota.cc ${K}/platform/slab/slab_cache.cc ${K}/platform/slab/kmem_slab.cc
    ${K}/platform/irq/tb_entry_irq.cc ${K}/debugger/telv_facade.cc
    )
