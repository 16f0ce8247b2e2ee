-- Item and node look-ups that need only the registered definitions, for
-- every state that has them.

-- The rating of a definition in the group; 0 when it is not in it or unknown.
-- An alias answers for the item it stands for.
local function group_rating(defs, name, group)
	if not defs then
		return 0
	end
	local def = defs[name]
	if not def and core.registered_aliases then
		local target = core.registered_aliases[name]
		def = target and defs[target]
	end
	if not def or not def.groups then
		return 0
	end
	local rating = def.groups[group]
	return type(rating) == "number" and rating or 0
end

function core.get_item_group(name, group)
	return group_rating(core.registered_items, name, group)
end

function core.get_node_group(name, group)
	return group_rating(core.registered_nodes, name, group)
end
