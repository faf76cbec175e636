// The object layer's steps of stage 2: the page sizes and the kernel's own address
// space over the kernel page directory. The kernel task object around the space
// comes with the task object.
#include "objects/mem_space.h"
#include "platform/init_calls.h"
#include "platform/kmem/memory_quota.h"
#include "platform/startup/boot_steps.h"
#include "platform/static_object.h"
#include "platform/user_pages/syscall_page.h"

extern "C" Ptab::Desc _boot_l1_table[];

namespace {

Static_object<Mem_space> kernel_space;

void construct_kernel_space()
{
  kernel_space.construct(Memory_quota::root(), _boot_l1_table, Mem_space::Kernel_space_tag{});
}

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
