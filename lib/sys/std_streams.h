#pragma once
// The program's two output streams over the C library's standard error and standard
// output, created once (every user calls init_iostreams; an atomic flag makes all
// calls after the first return at once).
#include <stdio.h>
#include "sys/basic_ostream.h"

namespace Qb {

// A backend over a C stream: writes until every byte is taken, and gives up at the
// first write that takes nothing (a stream in error would never take the rest).
class Stdio_backend : public Basic_ostream::Backend
{
public:
  explicit Stdio_backend(FILE *f) : _file(f) {}
  void write(char const *text, unsigned long len) override;
  unsigned base = 10;

private:
  FILE *_file;
};

extern Basic_ostream std_out;
extern Basic_ostream std_err;

void init_iostreams();

} // namespace Qb
