#pragma once
// The capability table of a task, slot by slot, in the table viewer.
class Obj_space;

namespace Telv_objspace {
// Runs the table until the user leaves it.
void show(Obj_space const *s);
}
