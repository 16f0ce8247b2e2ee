-- The node converters the engine calls in the states that see the map: a
-- node is a table with name, param1 and param2.
core.set_read_node(function(node)
	return node.name, node.param1, node.param2
end)

core.set_push_node(function(name, param1, param2)
	return {name = name, param1 = param1, param2 = param2}
end)

-- A collision of one moving object with one node, as the entity step
-- callback receives it.
core.set_push_moveresult1(function(touching_ground, collides, standing_on_object,
		type, axis, node_pos, new_pos, old_velocity, new_velocity)
	return {
		touching_ground = touching_ground,
		collides = collides,
		standing_on_object = standing_on_object,
		collisions = {{
			type = type,
			axis = axis,
			node_pos = node_pos,
			new_pos = new_pos,
			old_velocity = old_velocity,
			new_velocity = new_velocity,
		}},
	}
end)
