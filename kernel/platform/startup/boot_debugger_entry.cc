#include "platform/startup/boot_debugger_entry.h"
#include "platform/debugger_entry.h"
#include "platform/kernel_options.h"
#include "platform/proc.h"

namespace Boot_command {

unsigned copy(char const *src, size_t src_size, char (&buf)[Buffer_size])
{
  unsigned n = 0;
  // The last byte stays for the NUL, and the count never includes it.
  while (n < Buffer_size - 1 && n < src_size && src[n] && src[n] != ' ')
    {
      buf[n] = src[n];
      ++n;
    }
  buf[n] = 0;
  return n;
}

} // namespace Boot_command

void boot_debugger_entry()
{
  Kernel_options const &o = Kernel_options::get();
  Proc::Status s = Proc::cli_save();
  if (!o.has(Kernel_options::F_nojdb) && o.has(Kernel_options::F_jdb_cmd))
    {
      char cmd[Boot_command::Buffer_size];
      unsigned n = Boot_command::copy(o.boot_cmd, sizeof(o.boot_cmd), cmd);
      Entry::enter_debugger_command(cmd, n);
    }
  if (o.has(Kernel_options::F_wait))
    Entry::enter_debugger("Wait");
  Proc::sti_restore(s);
}
