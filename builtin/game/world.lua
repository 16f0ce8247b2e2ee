-- Nodes as tables over the engine's raw reads, the default reactions of
-- nodes to digging, punching and placing, and the runner of loading block
-- modifiers.
local type = type

local function node_table(content, param1, param2)
	return {name = core.get_name_from_content_id(content), param1 = param1, param2 = param2}
end

-- Before the world exists nothing can be read; that is "ignore", as for a
-- block that is not loaded.
function core.get_node(pos)
	local content, param1, param2 = core.get_node_raw(pos.x, pos.y, pos.z)
	if not content then
		return {name = "ignore", param1 = 0, param2 = 0}
	end
	return node_table(content, param1, param2)
end

function core.get_node_or_nil(pos)
	local content, param1, param2, found = core.get_node_raw(pos.x, pos.y, pos.z)
	if not found then
		return nil
	end
	return node_table(content, param1, param2)
end

-- The item a dug node leaves: its definition's drop when that is a name,
-- else the node itself; an empty drop leaves nothing.
local function dropped_item(node)
	local def = core.registered_nodes[node.name]
	local drop = def and def.drop
	if drop == nil then
		return node.name
	end
	if type(drop) == "string" then
		return drop
	end
	return ""
end

-- Removes the node and gives its item to the digger's "main" list.
function core.node_dig(pos, node, digger)
	local def = core.registered_nodes[node.name]
	if def and def.diggable == false then
		return false
	end
	if not core.remove_node(pos) then
		return false
	end
	local item = dropped_item(node)
	if item ~= "" and digger and digger.get_inventory then
		local inv = digger:get_inventory()
		if inv then
			inv:add_item("main", item)
		end
	end
	return true
end

function core.node_punch(pos, node, puncher, pointed_thing)
end

-- Places the stack's node at the pointed "above" position when the node
-- there gives way, taking one item.
function core.item_place_node(itemstack, placer, pointed_thing)
	if type(pointed_thing) ~= "table" or pointed_thing.type ~= "node" then
		return itemstack
	end
	local above = pointed_thing.above
	local there = core.get_node_or_nil(above)
	local there_def = there and core.registered_nodes[there.name]
	if not there_def or not there_def.buildable_to then
		return itemstack
	end
	local name = itemstack:get_name()
	if not core.registered_nodes[name] then
		return itemstack
	end
	if core.set_node(above, {name = name}) then
		itemstack:take_item(1)
	end
	return itemstack
end

core.nodedef_default.on_dig = core.node_dig
core.nodedef_default.on_punch = core.node_punch
core.nodedef_default.on_place = core.item_place_node
-- The engine's own nodes were registered before these defaults existed.
for _, def in pairs(core.registered_nodes) do
	for _, key in ipairs({"on_dig", "on_punch", "on_place"}) do
		if def[key] == nil then
			def[key] = core.nodedef_default[key]
		end
	end
end

-- Each position of a freshly loaded block with its node, for the LBM at
-- that index of core.registered_lbms.
function core.run_lbm(id, pos_list, dtime_s)
	local lbm = core.registered_lbms[id]
	if not lbm then
		error("core.run_lbm: no loading block modifier at index " .. tostring(id))
	end
	for _, pos in ipairs(pos_list) do
		lbm.action(pos, core.get_node(pos), dtime_s)
	end
end
