#include "debugger/views/log_switch.h"
#include "debugger/string_buffer.h"

namespace Log_switch {

namespace { unsigned long ul(Mword v) { return static_cast<unsigned long>(v); } }

bool set_ipc_mode(Ipc_state st, Ipc_mode m)
{
  Ipc_log_settings &s = st.s;
  switch (m)
    {
    case Ipc_mode::Off:
    case Ipc_mode::Slow_path:
      s.on = 0;
      st.slow_path = m == Ipc_mode::Slow_path;
      return false;
    case Ipc_mode::Unbuffered:
    case Ipc_mode::Buffered:
      s.on = 1;
      s.to_buffer = m == Ipc_mode::Buffered;
      st.slow_path = false;
      return true;
    }
  return false;
}

void clear_ipc_restrictions(Ipc_log_settings &s)
{
  s.thread_id = s.thread_invert = 0;
  s.task_id = s.task_invert = 0;
  s.send_only = 0;
}

void clear_pf_restrictions(Pf_log_settings &s)
{
  s.lo = s.hi = 0;
  s.thread_id = s.thread_invert = 0;
}

void ipc_status(String_buffer &b, Ipc_log_settings const &s, bool slow_path)
{
  if (!s.on)
    {
      b.printf("IPC logging disabled -- using the IPC %s path", slow_path ? "slow" : "C fast");
      return;
    }
  b.printf("IPC logging%s%s enabled%s", s.results ? " incl. results" : "",
           s.to_buffer ? " to tracebuffer" : "",
           s.to_buffer ? "" : " (exit with 'i', proceed with other key)");
  if (s.thread_id)
    b.printf("\n    restricted to thread%s %lx%s", s.thread_invert ? "s !=" : "", ul(s.thread_id),
             s.send_only ? ", snd-only" : "");
  if (s.task_id)
    b.printf("\n    restricted to task%s %lx", s.task_invert ? "s !=" : "", ul(s.task_id));
}

void pf_status(String_buffer &b, Pf_log_settings const &s)
{
  if (!s.on)
    {
      b.printf("PF logging disabled");
      return;
    }
  b.printf("PF logging%s enabled", s.to_buffer ? " to tracebuffer" : "");
  if (s.thread_id)
    b.printf(", restricted to thread%s %lx", s.thread_invert ? "s !=" : "", ul(s.thread_id));
  if (s.lo || s.hi)
    {
      b.printf(s.thread_id ? " and " : ", restricted to ");
      if (s.hi >= s.lo)
        b.printf("%08lx <= pfa <= %08lx", ul(s.lo), ul(s.hi));
      else
        b.printf("pfa < %08lx || pfa > %08lx", ul(s.hi), ul(s.lo));
    }
}

} // namespace Log_switch
