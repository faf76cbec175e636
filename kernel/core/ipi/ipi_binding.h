#pragma once
// What the IPI handlers take from code that is not there yet.
class Context;

namespace Ipi_binding {
// Migrates the current context, whose migration request the Request IPI found;
// true asks for a reschedule. Installed by the migration code.
extern bool (*take_migration_request)(Context *current);
}
