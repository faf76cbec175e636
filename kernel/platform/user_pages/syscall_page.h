#pragma once
// The two pages of kernel code that every task executes directly: the kernel library
// page (atomic operations) at user 0xffffe000 and the system-call page at 0xfffff000.
#include "platform/types.h"

namespace Kernel_user_pages {

// The kernel virtual addresses of both pages; the system-call page exists after
// its start-up entry ran (0 before).
Address syscall_page();
Address kernel_lib_page();

} // namespace Kernel_user_pages
