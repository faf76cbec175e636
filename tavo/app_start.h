#pragma once
// Starting the application inside the task: a loader stack and a thread of its own
// (paged by the task's region map), which loads the program through that map, builds
// its initial stack and jumps to it.
#include "qb/start_records.h"

namespace Itas {

class Region_map;
class Server;

// What the start registers and how it handles each application thread. The parts of
// the runtime that serve signals and fault reports put theirs here before main
// starts the application.
struct Start_services
{
  // Registers further served objects once the region map has its gate.
  void (*register_objects)(Server &srv) = nullptr;
  // The gate that becomes the new thread's pager and exception handler; without
  // one, the region map's.
  qb_cap_sel_t (*thread_handler)(qb_cap_sel_t thread, qb_addr_t utcb) = nullptr;
  // The signal service's gate, which the application's environment names (itas).
  qb_cap_sel_t signals = QB_INVALID_CAP;
};
extern Start_services start_services;

// The region map's gate once registered (the application's region map).
qb_cap_sel_t rm_gate();
// The parent's region map, which pages the runtime itself.
qb_cap_sel_t parent_rm();

// The path of the loader record to a dataspace: its first component names an
// initial capability, the rest is looked up from there. Throws -2 with the path.
qb_cap_sel_t lookup_cap_by_path(char const *path);

// Prepares the loader stack and starts the application thread at run_loader with
// program file; false (after the report) when the loader stack cannot be had.
// Errors after that raise Qb::Runtime_error.
bool start_app(Region_map &rm, Server &srv, qb_cap_sel_t file, int argc, char **argv);

} // namespace Itas
