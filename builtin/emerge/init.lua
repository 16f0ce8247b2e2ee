-- The state of a map generator thread: the registries the server's state
-- handed over once its mods had loaded, and the callback lists the thread
-- runs for the mods' mapgen scripts.
local globals = core.transferred_globals or {}
for _, name in ipairs({"registered_items", "registered_nodes", "registered_craftitems",
		"registered_tools", "registered_aliases"}) do
	core[name] = globals[name] or {}
end

local make = core.make_callback_list
core.register_on_generated = make("registered_on_generateds")
core.register_on_mods_loaded = make("registered_on_mods_loaded")
core.register_on_shutdown = make("registered_on_shutdown")
