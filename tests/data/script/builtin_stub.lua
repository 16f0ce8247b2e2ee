-- Stands in for the built-in Lua layer in the scripting tests: fills the
-- converter slots and runs callback lists. Mode 0 returns the first
-- callback's result, any other mode the last one's.
core.set_read_vector(function(v) return v.x, v.y, v.z end)
core.set_push_vector(function(x, y, z) return {x = x, y = y, z = z} end)
core.set_read_vector2(function(v) return v.x, v.y end)
core.set_push_vector2(function(x, y) return {x = x, y = y} end)
core.set_read_node(function(n) return n.name, n.param1 or 0, n.param2 or 0 end)
core.set_push_node(function(c, p1, p2) return {name = c, param1 = p1, param2 = p2} end)
core.set_push_moveresult1(function(...) return {...} end)

function core.run_callbacks(callbacks, mode, ...)
	local first, last
	for i, callback in ipairs(callbacks) do
		last = callback(...)
		if i == 1 then
			first = last
		end
	end
	if mode == 0 then
		return first
	end
	return last
end
