// The slab cache the threads' FPU state records come from, built with the other
// kernel object caches.
#include "platform/fpu/fpu.h"
#include "platform/fpu/fpu_state.h"
#include "platform/init_calls.h"
#include "platform/slab/kmem_slab.h"
#include "platform/static_object.h"

namespace {
Static_object<Kmem_slab> fpu_state_slab;
}

KERNEL_INIT(INIT_PRIO_FPU_STATE_SLAB)
{
  Fpu::set_state_cache(fpu_state_slab.construct(Fpu_state::Size, Fpu_state::Align, "Fpu state"));
}
