// The root memory quota: no parent, no limit. The root factory will hold it; until
// the factory exists it stands alone at the factory's place in the start-up order.
#include "platform/init_calls.h"
#include "platform/kmem/memory_quota.h"
#include "platform/static_object.h"

namespace {

class Root_quota : public Memory_quota
{
public:
  Root_quota() : Memory_quota(nullptr, 0) {}
  ~Root_quota() override = default;
  void release() override {}   // the root quota is never deleted
};

Static_object<Root_quota> root_quota;

} // namespace

KERNEL_INIT(INIT_PRIO_ROOT_FACTORY) { Memory_quota::construct_root(root_quota.construct()); }
