#pragma once
// Text to a log capability (the kernel log object, or a log the loader maps) as
// console-protocol writes of at most QB_VCON_WRITE_MAX bytes each, without touching
// the message the calling thread may be serving: the message registers are saved
// around the writes.
#include "sys/basic_ostream.h"
#include "sys/sys.h"

namespace Qb {

// Writes len bytes of text to log; answers 0, or the first failed write's result
// (reply rule).
int log_write(qb_cap_sel_t log, char const *text, unsigned long len);

class Log_backend : public Basic_ostream::Backend
{
public:
  enum : unsigned { Saved_bytes = 256 };

  constexpr explicit Log_backend(qb_cap_sel_t log = QB_BASE_LOG_CAP) : _log(log) {}
  void write(char const *text, unsigned long len) override { log_write(_log, text, len); }

private:
  qb_cap_sel_t _log;
};

} // namespace Qb
