#include "fake_timer_regs.h"
#include "platform/timer/timer_regs.h"

namespace Fake_timer_regs {
Mword id_pfr1;
Mword cntfrq;
Unsigned64 count;
Unsigned64 step;
unsigned frozen_reads;
unsigned count_reads;
std::vector<Write> writes;

void reset()
{
  id_pfr1 = 0x00011011;   // the board's: generic timer and virtualisation present
  cntfrq = 62500000;
  count = 1000;
  step = 1;
  frozen_reads = 0;
  count_reads = 0;
  writes.clear();
}
}

namespace Timer_regs {
using namespace Fake_timer_regs;
Mword id_pfr1() { return Fake_timer_regs::id_pfr1; }
Mword cntfrq() { return Fake_timer_regs::cntfrq; }
Unsigned64 cntpct()
{
  ++count_reads;
  Unsigned64 c = count;
  if (frozen_reads)
    --frozen_reads;
  else
    count += step;
  return c;
}
void set_cntkctl(Mword v) { writes.push_back({ "CNTKCTL", v }); }
void set_cntv_ctl(Mword v) { writes.push_back({ "CNTV_CTL", v }); }
void set_cnthctl(Mword v) { writes.push_back({ "CNTHCTL", v }); }
void set_cnthp_ctl(Mword v) { writes.push_back({ "CNTHP_CTL", v }); }
void set_cnthp_cval(Unsigned64 v) { writes.push_back({ "CNTHP_CVAL", v }); }
void set_cntvoff(Unsigned64 v) { writes.push_back({ "CNTVOFF", v }); }
}
