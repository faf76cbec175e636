#pragma once
// What the object browser offers other views: the summary line of an object.
class Kobject_debug_entry;
class String_buffer;

namespace Telv_kobject {
// Debug id, address and type name ("%lx %lx [...]" when dense), then what the
// object's kind and name add.
void summary(String_buffer &b, Kobject_debug_entry const *e, bool dense);
}
