-- How the engine hands nodes and single-node collision results to scripts.
-- A node is {name = ..., param1 = ..., param2 = ...}; the engine reads and
-- writes it as a content id and two parameters, through the name look-ups
-- of the Lua API.

core.set_read_node(function(node)
	return core.get_content_id(node.name), node.param1 or 0, node.param2 or 0
end)

core.set_push_node(function(content, param1, param2)
	return {name = core.get_name_from_content_id(content), param1 = param1, param2 = param2}
end)

local axis_names = {[0] = "x", "y", "z"}

-- The common case of an entity step, one node collision, arrives as plain
-- values; this builds the same table the engine builds for the others.
core.set_push_moveresult1(function(touching_ground, collides, standing_on_object, axis,
		node_x, node_y, node_z, pos_x, pos_y, pos_z,
		old_vx, old_vy, old_vz, new_vx, new_vy, new_vz)
	return {
		touching_ground = touching_ground,
		collides = collides,
		standing_on_object = standing_on_object,
		collisions = {{
			type = "node",
			axis = axis_names[axis],
			node_pos = vector.new(node_x, node_y, node_z),
			new_pos = vector.new(pos_x, pos_y, pos_z),
			old_velocity = vector.new(old_vx, old_vy, old_vz),
			new_velocity = vector.new(new_vx, new_vy, new_vz),
		}},
	}
end)
