#pragma once
// Servers behind the fake kernel for the virtual file system: name spaces that hand
// out dataspaces and other name spaces by name, dataspaces over host memory, a region
// map that "maps" a dataspace at its host address, and the console of the log.
#include <map>
#include <string>
#include <vector>
#include "fake_kernel.h"
#include "qb/start_records.h"

struct Fake_servers
{
  struct Obj
  {
    int proto;                                  // what the meta query names first
    std::string data;                           // a dataspace's contents
    std::map<std::string, qb_cap_sel_t> names;  // a name space's entries
    bool meta_broken = false;                   // answers the meta query wrongly
  };

  // The environment's capabilities, far from the allocator's slots.
  enum : qb_cap_sel_t { Rm = 0x31000000, Log = 0x32000000, Factory = 0x33000000, Mem = 0x34000000 };

  std::map<qb_cap_sel_t, Obj> objs;
  std::vector<Tavo::Env_cap_entry> table;
  Tavo::Env env{};
  // Region-map requests seen, and the next anonymous attach address.
  std::vector<Fake_kernel::Call> rm_calls;
  int refuse_attach = 0;

  Fake_servers();
  ~Fake_servers();
  // A new object at sel; an initial capability named name when given.
  Obj &add(qb_cap_sel_t sel, int proto, char const *initial_name = nullptr);
  void add_initial(char const *name, qb_cap_sel_t sel);
  // The text of every console write, one string a message.
  std::vector<std::string> console_writes() const;

private:
  qb_msg_tag_t serve(Fake_kernel::Call const &c, qb_utcb_t *u);
  void finish_table();
};
