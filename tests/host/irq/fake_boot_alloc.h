#pragma once
// The interrupt layer's boot memory for tests: heap blocks, released by reset; a test
// can make the next allocations fail and see what was "deleted".
#include <vector>

namespace Fake_boot_alloc {
extern unsigned fail_after;          // allocations that still succeed; ~0u: all
extern std::vector<void *> freed;    // irq_boot_free calls
void reset();
}
