#pragma once
// The console of compressed dumps (see gzip_console.cc).
#include "platform/console/console.h"

class Gzip_console : public Console
{
public:
  Gzip_console() : Console(0) {}
  void set_state(Mword state) override;
  int write(char const *text, size_t len) override;
  Mword get_attributes() const override { return Gzip | Out; }
  static Gzip_console *instance();
};
