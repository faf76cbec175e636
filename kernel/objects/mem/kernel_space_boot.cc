// The object layer's steps of stage 2: the page sizes and the kernel's own task
// over the kernel page directory.
#include "objects/mem/mem_space.h"
#include "objects/task/task.h"
#include "platform/init_calls.h"
#include "platform/kmem/memory_quota.h"
#include "platform/startup/boot_steps.h"
#include "platform/static_object.h"
#include "platform/user_pages/syscall_page.h"

extern "C" Ptab::Desc _boot_l1_table[];

namespace {

void construct_kernel_space() { Task::construct_kernel_task(Memory_quota::root(), _boot_l1_table); }

} // namespace

KERNEL_INIT(INIT_PRIO_KOBJECT_DEBUG_LIST + 1)
{
  Boot_steps::page_sizes_hook = Mem_space::init_page_sizes;
  Boot_steps::kernel_task_hook = construct_kernel_space;
}

// Every new task gets the kernel user pages mapped.
KERNEL_INIT(INIT_PRIO_SYSCALL_PAGE + 1)
{
  Mem_space::set_syscall_page(Kernel_user_pages::syscall_page());
  Mem_space::set_kernel_lib_page(Kernel_user_pages::kernel_lib_page());
}
