// The object through which the backtrace service reads a crashed program's memory and
// finally ends its task. The request decoding and replies live here; the transport
// hands in the message words and sends the reply this answers.
#pragma once

#include <cstdint>
#include "remote_read.h"

namespace Tavo {

// What the runtime does for the object besides reading memory.
struct Remote_access_host {
  virtual ~Remote_access_host() = default;
  // Prints a line on the standard output.
  virtual void print(char const *line) = 0;
  // Ends the task through the C library's exit; the real one does not return.
  virtual void exit(int value) = 0;
};

struct Remote_access_reply {
  bool send = true;      // false: the request is answered with no reply at all
  int label = 0;         // 0, or the negative error
  unsigned words = 0;
  uint32_t mr[2] = { 0, 0 };
};

class Remote_access {
public:
  enum : int { Label = 0x400c, Meta_label = -21 };
  enum : unsigned { Max_msg_words = 63 };
  enum Op : uint32_t { Read_mem = 0, Write_mem = 1, Exit = 2 };

  Remote_access(Remote_memory &mem, Remote_access_host &host) : _mem(mem), _host(host) {}

  // The meta protocol is answered by the server loop before this is reached.
  Remote_access_reply dispatch(int label, uint32_t const *mr, unsigned words, unsigned item_words);

private:
  Remote_access_reply read_mem(uint32_t const *mr);
  Remote_access_reply write_mem(uint32_t const *mr);

  Remote_memory &_mem;
  Remote_access_host &_host;
};

}  // namespace Tavo
