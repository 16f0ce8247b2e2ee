-- The 2D vector type of the Lua API (HUD offsets, texture sizes, noise
-- spreads in two dimensions): a table with x and y and one shared
-- metatable, the two-coordinate sibling of `vector`.
vector2 = vector2 or {}

local metatable = {}
vector2.metatable = metatable
metatable.__index = vector2

local setmetatable, type, sqrt, floor = setmetatable, type, math.sqrt, math.floor

local function new(x, y)
	return setmetatable({x = x, y = y}, metatable)
end

function vector2.new(x, y)
	return new(x, y)
end

function vector2.zero()
	return new(0, 0)
end

function vector2.copy(v)
	return new(v.x, v.y)
end

function vector2.check(v)
	return getmetatable(v) == metatable
end

function vector2.equals(a, b)
	return a.x == b.x and a.y == b.y
end

-- b may be a 2D vector or a number applied to both coordinates.
function vector2.add(a, b)
	if type(b) == "table" then
		return new(a.x + b.x, a.y + b.y)
	end
	return new(a.x + b, a.y + b)
end

function vector2.subtract(a, b)
	if type(b) == "table" then
		return new(a.x - b.x, a.y - b.y)
	end
	return new(a.x - b, a.y - b)
end

function vector2.multiply(a, b)
	if type(b) == "table" then
		return new(a.x * b.x, a.y * b.y)
	end
	return new(a.x * b, a.y * b)
end

function vector2.divide(a, b)
	if type(b) == "table" then
		return new(a.x / b.x, a.y / b.y)
	end
	return new(a.x / b, a.y / b)
end

function vector2.length(v)
	return sqrt(v.x * v.x + v.y * v.y)
end

function vector2.distance(a, b)
	local x, y = a.x - b.x, a.y - b.y
	return sqrt(x * x + y * y)
end

-- The unit vector of v; the zero vector stays zero.
function vector2.normalize(v)
	local len = vector2.length(v)
	if len == 0 then
		return new(0, 0)
	end
	return new(v.x / len, v.y / len)
end

function vector2.dot(a, b)
	return a.x * b.x + a.y * b.y
end

-- Halves away from zero, as vector.round does.
local function round(n)
	if n >= 0 then
		return floor(n + 0.5)
	end
	return math.ceil(n - 0.5)
end

function vector2.round(v)
	return new(round(v.x), round(v.y))
end

function vector2.floor(v)
	return new(floor(v.x), floor(v.y))
end

function vector2.apply(v, func, ...)
	return new(func(v.x, ...), func(v.y, ...))
end

function vector2.to_string(v)
	return "(" .. v.x .. ", " .. v.y .. ")"
end

-- The first "(x, y)" in text from position `init`, and the position after
-- it; nil when there is none.
function vector2.from_string(text, init)
	local x, y, after = text:match("^%s*%(%s*([^%s,]+)%s*[,%s]%s*([^%s,%)]+)%s*%)()", init)
	x, y = tonumber(x), tonumber(y)
	if not (x and y) then
		return nil
	end
	return new(x, y), after
end

metatable.__add = vector2.add
metatable.__sub = vector2.subtract
metatable.__eq = vector2.equals
metatable.__tostring = vector2.to_string

function metatable.__unm(v)
	return new(-v.x, -v.y)
end

function metatable.__mul(a, b)
	if type(a) == "number" then
		return vector2.multiply(b, a)
	end
	return vector2.multiply(a, b)
end

function metatable.__div(a, b)
	return vector2.divide(a, b)
end

core.register_portable_metatable("vector2", metatable)

-- The engine reads a 2D vector as two values and makes one from two.
core.set_read_vector2(function(v)
	return v.x, v.y
end)

core.set_push_vector2(function(x, y)
	return setmetatable({x = x, y = y}, metatable)
end)
