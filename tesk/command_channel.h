#pragma once
// The command channel: every request on its gate carries one Lua text, which runs in
// the init program's Lua state and is answered with the text of its first result.
// Texts run in an environment of their own, without the file, debug and package
// libraries: the gate may be handed to any program, the script's powers stay the
// script's.
#include "ipc/epiface.h"
#include "lua.h"
#include "qb/protocols.h"

namespace Tavo {
namespace Tesk {
struct Cmd_control
{
  static constexpr long Protocol = TAVO_PROTO_CMD_CONTROL;
};
} // namespace Tesk
} // namespace Tavo

class Command_dispatcher : public Qb::Epiface_t0<Tavo::Tesk::Cmd_control>
{
public:
  enum : unsigned { Max_result = 250, Text_buffer = 256, Max_chunk = 252 };

  explicit Command_dispatcher(lua_State *L) : _lua(L) {}

  qb_msg_tag_t dispatch(qb_msg_tag_t tag, qb_umword_t label, qb_utcb_t *u) override;

  // Runs the first min(len, 252) - 1 bytes of text; the result's text (at most 250
  // bytes) goes to out and its length to *out_len. 0, -22 (does not compile) or -5
  // (raised an error).
  int execute(unsigned len, char const *text, char *out, unsigned *out_len);

private:
  lua_State *_lua;
};

namespace Lua {
// Pushes the environment of channel texts (made once, kept in the registry).
void push_channel_env(lua_State *L);
}
