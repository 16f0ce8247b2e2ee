-- The built-in Lua layer: the first script every Lua state runs. It loads
-- the shared pieces from common/ beside this file.
local source = debug.getinfo(1, "S").source
local builtin_dir = source:sub(2):match("^(.*)[/\\]") or "."

dofile(builtin_dir .. "/common/vector.lua")
