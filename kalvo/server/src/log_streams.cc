#include "log_streams.h"

namespace Kalvo {

namespace {

Qb::Log_backend backend;
Qb::Basic_ostream streams[2];
bool streams_ready;

void setup_streams()
{
  if (__atomic_test_and_set(&streams_ready, __ATOMIC_ACQ_REL))
    return;
  for (Qb::Basic_ostream &s : streams)
    {
      s.set_backend(&backend);
      s.set_base(Qb::dec);
    }
}

} // namespace

Qb::Basic_ostream &out()
{
  setup_streams();
  return streams[0];
}

Qb::Basic_ostream &err()
{
  setup_streams();
  return streams[1];
}

} // namespace Kalvo
