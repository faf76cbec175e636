#include "fake_tbuf.h"
#include "debugger/tb_entry.h"

namespace Fake {
Mword (*perf_read[2])() = { nullptr, nullptr };
void reset_tbuf() { perf_read[0] = perf_read[1] = nullptr; }
}

namespace Telv_tbuf {
void set_perf_read(unsigned counter, Mword (*reader)())
{
  if (counter < 2)
    Fake::perf_read[counter] = reader;
}
}
