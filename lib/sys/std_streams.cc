#include "sys/std_streams.h"
#include <new>

namespace Qb {

Basic_ostream std_out;
Basic_ostream std_err;

namespace {

bool streams_made;
alignas(Stdio_backend) char out_backend[sizeof(Stdio_backend)];
alignas(Stdio_backend) char err_backend[sizeof(Stdio_backend)];

// Early in the constructor order, so that later constructors may print.
[[gnu::constructor(102)]] void init_iostreams_once() { init_iostreams(); }

} // namespace

void Stdio_backend::write(char const *text, unsigned long len)
{
  while (len)
    {
      size_t const n = fwrite(text, 1, len, _file);
      if (n == 0)
        return;
      text += n;
      len -= n;
    }
}

void init_iostreams()
{
  if (__atomic_exchange_n(&streams_made, true, __ATOMIC_ACQ_REL))
    return;
  std_err.set_backend(new (err_backend) Stdio_backend(stderr));
  std_out.set_backend(new (out_backend) Stdio_backend(stdout));
}

} // namespace Qb
