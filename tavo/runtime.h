#pragma once
// The runtime's process-wide objects, for the parts that serve beside the region map
// (signals, fault handlers, remote access): they register with the server and look
// faults up in the task's map.
namespace Itas {

class Region_map;
class Server;

Region_map &task_region_map();
Server &task_server();

} // namespace Itas
