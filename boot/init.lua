-- The init script of the normal boot: the example application, started through the
-- default loader (its crashes reach the backtrace service when that runs).
local Qb = require "Qb"

Qb.default_loader:start({}, "rom/hello")
