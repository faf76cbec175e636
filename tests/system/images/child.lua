-- The script of a child init program in "--wait-and-exit" mode: its arguments, a
-- program that ends with 3, and starts its start environment refuses. The child ends
-- once the program has: the refused starts leave nothing live behind.
local Qb = require "Qb"
local L = Qb.default_loader

print("child-arg: " .. arg[0] .. " " .. arg[1] .. " " .. arg[2] .. " " .. tostring(arg[3]))
local p = L:start({}, "rom/exit3")
p:exit_handler(function(code) print("child-exit3: " .. tostring(code)) end)
for _, env in ipairs({ { caps = { d = { x = "rom/nosuch" } } }, { log = 42 }, { scheduler = Qb.Env.rom } }) do
  local ok, err = pcall(L.start, L, env, "rom/hello")
  print("child-refused: " .. tostring(ok) .. " " .. tostring(err))
end
