-- Nodes as tables over the engine's raw reads, and the runner of loading
-- block modifiers.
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
