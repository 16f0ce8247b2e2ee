-- The built-in Lua layer: the first script every Lua state runs. It loads
-- the shared pieces from common/ beside this file, then what the state's
-- kind (the global INIT) needs.
local source = debug.getinfo(1, "S").source
local builtin_dir = source:sub(2):match("^(.*)[/\\]") or "."
-- The client's state reads its scripts from memory, named "<mod>:<path>";
-- the folder is then the mod name and its colon. A mod name has no slash,
-- so a file path whose folders hold a colon is not taken for one.
local function memory_folder()
	return source:sub(2):match("^([^:/\\]*:)")
end
if INIT == "client" then
	builtin_dir = memory_folder() or builtin_dir
end

-- The server-sent mods' state is the narrowest: it gets the vector
-- reader and the callback runner, and its own small branch.
if INIT == "sscsm" then
	builtin_dir = memory_folder() or builtin_dir
	dofile(builtin_dir .. "/common/metatable.lua")
	dofile(builtin_dir .. "/common/vector.lua")
	dofile(builtin_dir .. "/common/vector2.lua")
	core.callback_origins = core.callback_origins or {}
	dofile(builtin_dir .. "/common/callbacks.lua")
	dofile(builtin_dir .. "/sscsm/init.lua")
	return
end

dofile(builtin_dir .. "/common/metatable.lua")
dofile(builtin_dir .. "/common/vector.lua")
dofile(builtin_dir .. "/common/vector2.lua")
dofile(builtin_dir .. "/common/node_records.lua")
dofile(builtin_dir .. "/common/register.lua")
dofile(builtin_dir .. "/common/callbacks.lua")
dofile(builtin_dir .. "/common/serialize.lua")
dofile(builtin_dir .. "/common/misc_helpers.lua")
dofile(builtin_dir .. "/common/item_s.lua")
dofile(builtin_dir .. "/common/math.lua")
dofile(builtin_dir .. "/common/after.lua")
dofile(builtin_dir .. "/common/chatcommands.lua")
dofile(builtin_dir .. "/common/mod_storage.lua")

-- A state that names no kind (a bare state of a tool or a test) gets the
-- common part alone.
if INIT == nil then
	return
elseif INIT == "game" then
	dofile(builtin_dir .. "/game/init.lua")
elseif INIT == "async_game" then
	dofile(builtin_dir .. "/async/game.lua")
elseif INIT == "mainmenu" then
	dofile(builtin_dir .. "/mainmenu/init.lua")
elseif INIT == "async" then
	-- The workers of the main menu: no server behind them.
	dofile(builtin_dir .. "/async/mainmenu.lua")
elseif INIT == "emerge" then
	dofile(builtin_dir .. "/emerge/init.lua")
elseif INIT == "client" then
	dofile(builtin_dir .. "/client/init.lua")
elseif INIT == "pause_menu" then
	dofile(builtin_dir .. "/pause_menu/init.lua")
else
	error("builtin: unknown INIT '" .. tostring(INIT) .. "'")
end
