#pragma once
// The one backend of the root pager's streams: text goes to the kernel log object as
// console-protocol writes, without touching the message being served.
#include "sys/basic_ostream.h"

namespace Kalvo {

class Log_backend : public Qb::Basic_ostream::Backend
{
public:
  enum : unsigned { Saved_bytes = 256 };

  void write(char const *text, unsigned long len) override;
};

// The standard streams over the backend, set up once, both in base 10.
Qb::Basic_ostream &out();
Qb::Basic_ostream &err();

} // namespace Kalvo
