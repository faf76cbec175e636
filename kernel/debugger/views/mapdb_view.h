#pragma once
// The capabilities that name an object, as the browser's "m" key shows them.
class Kobject_debug_entry;

namespace Telv_mapdb {
// Framed by dashed lines; pages when the screen is full (ESC stops).
void object_refs(Kobject_debug_entry *d);
}
