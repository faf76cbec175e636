#pragma once
// The kernel console for tests: keeps everything written.
#include <string>
#include "platform/console/console.h"

class Capture_console : public Console
{
public:
  Capture_console() : Console(Enabled) {}
  int write(char const *buf, size_t len) override { text.append(buf, len); return int(len); }
  Mword get_attributes() const override { return Out; }
  std::string text;
};
