-- The vector type of the Lua API: a table with x, y and z and one shared
-- metatable. The engine never builds or takes apart a vector itself; it
-- calls the four functions handed over below.
vector = vector or {}

local metatable = {}
vector.metatable = metatable
metatable.__index = vector

local setmetatable = setmetatable

function vector.new(x, y, z)
	return setmetatable({x = x, y = y, z = z}, metatable)
end

-- The value packer between states names a metatable when it packs and
-- finds it by that name when it unpacks.
if core.known_metatables then
	core.known_metatables["vector"] = metatable
	core.known_metatables[metatable] = "vector"
end

-- The engine reads a vector as three values (a missing one is nil, which
-- the engine reports) and a 2D vector as two; 2D vectors are plain tables.
core.set_read_vector(function(v)
	return v.x, v.y, v.z
end)

core.set_push_vector(function(x, y, z)
	return setmetatable({x = x, y = y, z = z}, metatable)
end)

core.set_read_vector2(function(v)
	return v.x, v.y
end)

core.set_push_vector2(function(x, y)
	return {x = x, y = y}
end)
