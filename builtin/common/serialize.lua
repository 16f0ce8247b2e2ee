-- core.serialize turns a value of nil, booleans, numbers, strings and
-- tables of them into Lua source that core.deserialize reads back. Shared
-- sub-tables are written once per use; a table that contains itself is
-- refused. Functions, userdata and threads cannot be written.
local format, concat, type, pairs, tostring = string.format, table.concat, type, pairs, tostring

local function write_number(n)
	if n ~= n then
		return "0/0"
	elseif n == math.huge then
		return "1/0"
	elseif n == -math.huge then
		return "-1/0"
	elseif n == math.floor(n) and math.abs(n) < 2^53 then
		return format("%d", n)
	end
	return format("%.17g", n)
end

local function write_string(s)
	-- Every byte that is not printable ASCII is escaped by its number, so
	-- the text survives any transport that changes line ends.
	return '"' .. s:gsub('[%c"\\\128-\255]', function(c)
		return format("\\%03d", c:byte())
	end) .. '"'
end

local write_value

local function write_table(t, open, out)
	if open[t] then
		error("core.serialize: a table contains itself", 0)
	end
	open[t] = true
	out[#out + 1] = "{"
	local n = #t
	for i = 1, n do
		write_value(t[i], open, out)
		out[#out + 1] = ", "
	end
	for k, v in pairs(t) do
		local kt = type(k)
		local in_array = kt == "number" and k >= 1 and k <= n and k == math.floor(k)
		if not in_array then
			out[#out + 1] = "["
			write_value(k, open, out)
			out[#out + 1] = "] = "
			write_value(v, open, out)
			out[#out + 1] = ", "
		end
	end
	out[#out + 1] = "}"
	open[t] = nil
end

function write_value(v, open, out)
	local t = type(v)
	if t == "nil" or t == "boolean" then
		out[#out + 1] = tostring(v)
	elseif t == "number" then
		out[#out + 1] = write_number(v)
	elseif t == "string" then
		out[#out + 1] = write_string(v)
	elseif t == "table" then
		write_table(v, open, out)
	else
		error("core.serialize: cannot serialize a " .. t, 0)
	end
end

function core.serialize(value)
	local out = {"return "}
	write_value(value, {}, out)
	return concat(out)
end

local function holds_function(v, seen)
	if type(v) == "function" then
		return true
	elseif type(v) ~= "table" or seen[v] then
		return false
	end
	seen[v] = true
	for k, x in pairs(v) do
		if holds_function(k, seen) or holds_function(x, seen) then
			return true
		end
	end
	return false
end

-- The text runs with an empty environment and no bytecode; with `safe`
-- a result that holds a function is refused. Returns nil and the reason
-- on failure.
function core.deserialize(str, safe)
	if type(str) ~= "string" then
		return nil, "core.deserialize: a string is required, not a " .. type(str)
	end
	if str:byte(1) == 0x1B then
		return nil, "core.deserialize: bytecode is not allowed"
	end
	local f, err = loadstring(str, "=(deserialize)")
	if not f then
		return nil, err
	end
	setfenv(f, {})
	local ok, value = pcall(f)
	if not ok then
		return nil, value
	end
	if safe and holds_function(value, {}) then
		return nil, "core.deserialize: functions are not allowed"
	end
	return value
end
