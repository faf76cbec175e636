-- Run after the init program has started the backtrace service: a program that
-- crashes, with an exit handler that prints its exit code.
local Q = require("Qb")
local p = Q.default_loader:start({}, "rom/crash")
p:exit_handler(function(c) print("tesk-test:handler:" .. tostring(c)) end)
