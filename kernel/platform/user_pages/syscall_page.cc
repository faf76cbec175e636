#include "platform/user_pages/syscall_page.h"
#include "platform/cache.h"
#include "platform/init_calls.h"
#include "platform/kmem/kmem_alloc.h"
#include "platform/libc/kstring.h"
#include "platform/panic.h"

extern "C" char const syscall_page_template[], syscall_page_template_end[];
extern "C" char kernel_lib_page[];

namespace {
Address syscall_page_kva;
}

namespace Kernel_user_pages {

Address syscall_page() { return syscall_page_kva; }
Address kernel_lib_page() { return reinterpret_cast<Address>(::kernel_lib_page); }

} // namespace Kernel_user_pages

// The system-call page, with the kernel objects of the factory range.
KERNEL_INIT(INIT_PRIO_SYSCALL_PAGE)
{
  void *page = Kmem_alloc::allocator()->alloc(Page_size);
  if (!page)
    panic("Can't allocate system-call page.");
  memcpy(page, syscall_page_template, syscall_page_template_end - syscall_page_template);
  Cache::flush_dcache_all();
  syscall_page_kva = reinterpret_cast<Address>(page);
}
