-- Detached inventories: the engine keeps the lists, the game layer keeps
-- each one's callbacks in core.detached_inventories, where the engine looks
-- for them when a player moves items.
local type, pairs, error = type, pairs, error

core.detached_inventories = {}

local callback_names = {"allow_move", "allow_put", "allow_take", "on_move", "on_put", "on_take"}

-- player_name: when given, only that player sees the inventory.
function core.create_detached_inventory(name, callbacks, player_name)
	if type(name) ~= "string" then
		error("core.create_detached_inventory: the name must be a string, not a "
			.. type(name), 2)
	end
	if callbacks ~= nil and type(callbacks) ~= "table" then
		error("core.create_detached_inventory: the callbacks must be a table, not a "
			.. type(callbacks), 2)
	end
	local entry = {mod_origin = core.get_current_modname() or "??"}
	for _, key in pairs(callback_names) do
		entry[key] = callbacks and callbacks[key]
	end
	local inv = core.create_detached_inventory_raw(name, player_name)
	if inv then
		core.detached_inventories[name] = entry
	end
	return inv
end

function core.remove_detached_inventory(name)
	core.detached_inventories[name] = nil
	return core.remove_detached_inventory_raw(name)
end
