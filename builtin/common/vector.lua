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

local function new(x, y, z)
	return setmetatable({x = x, y = y, z = z}, metatable)
end

function vector.zero()
	return new(0, 0, 0)
end

function vector.copy(v)
	return new(v.x, v.y, v.z)
end

-- Whether v is a vector made here (a table with the shared metatable).
function vector.check(v)
	return getmetatable(v) == metatable
end

function vector.equals(a, b)
	return a.x == b.x and a.y == b.y and a.z == b.z
end

-- b may be a vector or a number applied to every coordinate.
function vector.add(a, b)
	if type(b) == "table" then
		return new(a.x + b.x, a.y + b.y, a.z + b.z)
	end
	return new(a.x + b, a.y + b, a.z + b)
end

function vector.subtract(a, b)
	if type(b) == "table" then
		return new(a.x - b.x, a.y - b.y, a.z - b.z)
	end
	return new(a.x - b, a.y - b, a.z - b)
end

-- Scaling by a number; coordinate by coordinate for a vector.
function vector.multiply(a, b)
	if type(b) == "table" then
		return new(a.x * b.x, a.y * b.y, a.z * b.z)
	end
	return new(a.x * b, a.y * b, a.z * b)
end

function vector.divide(a, b)
	if type(b) == "table" then
		return new(a.x / b.x, a.y / b.y, a.z / b.z)
	end
	return new(a.x / b, a.y / b, a.z / b)
end

function vector.length(v)
	return math.sqrt(v.x * v.x + v.y * v.y + v.z * v.z)
end

function vector.distance(a, b)
	local x, y, z = a.x - b.x, a.y - b.y, a.z - b.z
	return math.sqrt(x * x + y * y + z * z)
end

-- The unit vector of v; the zero vector stays zero.
function vector.normalize(v)
	local len = vector.length(v)
	if len == 0 then
		return new(0, 0, 0)
	end
	return new(v.x / len, v.y / len, v.z / len)
end

function vector.direction(from, to)
	return vector.normalize(vector.subtract(to, from))
end

function vector.apply(v, func, ...)
	return new(func(v.x, ...), func(v.y, ...), func(v.z, ...))
end

function vector.combine(a, b, func)
	return new(func(a.x, b.x), func(a.y, b.y), func(a.z, b.z))
end

-- Halves away from zero, as node positions are rounded.
local function round(n)
	if n >= 0 then
		return math.floor(n + 0.5)
	end
	return math.ceil(n - 0.5)
end

function vector.round(v)
	return new(round(v.x), round(v.y), round(v.z))
end

function vector.floor(v)
	return new(math.floor(v.x), math.floor(v.y), math.floor(v.z))
end

function vector.ceil(v)
	return new(math.ceil(v.x), math.ceil(v.y), math.ceil(v.z))
end

function vector.abs(v)
	return new(math.abs(v.x), math.abs(v.y), math.abs(v.z))
end

function vector.dot(a, b)
	return a.x * b.x + a.y * b.y + a.z * b.z
end

function vector.cross(a, b)
	return new(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x)
end

-- The angle between two vectors in radians.
function vector.angle(a, b)
	local cross = vector.cross(a, b)
	return math.atan2(vector.length(cross), vector.dot(a, b))
end

function vector.offset(v, x, y, z)
	return new(v.x + x, v.y + y, v.z + z)
end

-- Two corners made into the lowest and the highest one.
function vector.sort(a, b)
	return new(math.min(a.x, b.x), math.min(a.y, b.y), math.min(a.z, b.z)),
		new(math.max(a.x, b.x), math.max(a.y, b.y), math.max(a.z, b.z))
end

function vector.in_area(v, low, high)
	return v.x >= low.x and v.x <= high.x and v.y >= low.y and v.y <= high.y and
		v.z >= low.z and v.z <= high.z
end

function vector.to_string(v)
	return "(" .. v.x .. ", " .. v.y .. ", " .. v.z .. ")"
end

-- The first "(x, y, z)" in text from position `init`; also the position
-- after it. Nil when there is none.
function vector.from_string(text, init)
	local x, y, z, after = text:match("^%s*%(%s*([^%s,]+)%s*[,%s]%s*([^%s,]+)%s*[,%s]" ..
		"%s*([^%s,%)]+)%s*%)()", init)
	x, y, z = tonumber(x), tonumber(y), tonumber(z)
	if not (x and y and z) then
		return nil
	end
	return new(x, y, z), after
end

metatable.__add = vector.add
metatable.__sub = vector.subtract
metatable.__eq = vector.equals
metatable.__tostring = vector.to_string

function metatable.__unm(v)
	return new(-v.x, -v.y, -v.z)
end

function metatable.__mul(a, b)
	if type(a) == "number" then
		return vector.multiply(b, a)
	end
	return vector.multiply(a, b)
end

function metatable.__div(a, b)
	return vector.divide(a, b)
end

core.register_portable_metatable("vector", metatable)

-- The engine reads a vector as three values (a missing one is nil, which
-- the engine reports).
core.set_read_vector(function(v)
	return v.x, v.y, v.z
end)

core.set_push_vector(function(x, y, z)
	return setmetatable({x = x, y = y, z = z}, metatable)
end)
