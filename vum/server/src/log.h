#pragma once
// A log object: what a program writes goes through the shared line buffer with the
// log's tag and colour.
#include "log_buffer.h"
#include "server_object.h"

namespace Vum {

class Log : public Server_object
{
public:
  Log(char const *tag, size_t len, uint8_t colour) : _line(tag, len, colour) {}

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;
  char const *type_name() const override { return "Vum::Log"; }

private:
  Log_line _line;
};

} // namespace Vum
