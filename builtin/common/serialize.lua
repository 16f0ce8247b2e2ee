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

-- The writers run interpreted. Under heavy use (thousands of entities
-- saving their state in a few steps) the JIT compiler of the LuaJIT we
-- ship with now and then builds a trace of the table walk that stops
-- after the first key, so `{name = "x", param1 = 0, param2 = 0}` came out
-- as `{["param2"] = 0}` until the trace was flushed: falling nodes lost
-- their node and were refused. Saved data must be right before it is fast.
if jit then
	for _, writer in ipairs({write_number, write_string, write_table, write_value,
			core.serialize}) do
		jit.off(writer)
	end
end

-- Reading ---------------------------------------------------------------
-- core.deserialize reads data, never runs it: a small reader accepts what
-- core.serialize writes (and Lua table constructors of literals), so text
-- from a file or a peer cannot call anything, loop or allocate beyond its
-- own size.

local byte, sub, find, char = string.byte, string.sub, string.find, string.char
local MAX_DEPTH = 200

local reader_error = {}

local function fail(state, what)
	state.message = what .. " at byte " .. state.pos
	error(reader_error, 0)
end

local function skip_space(state)
	local text = state.text
	while true do
		local _, e = find(text, "^%s+", state.pos)
		if e then
			state.pos = e + 1
		end
		if sub(text, state.pos, state.pos + 1) == "--" then
			local level = text:match("^%-%-%[(=*)%[", state.pos)
			if level then
				local _, close = find(text, "]" .. level .. "]", state.pos, true)
				if not close then
					fail(state, "unfinished comment")
				end
				state.pos = close + 1
			else
				local nl = find(text, "\n", state.pos, true)
				state.pos = nl and nl + 1 or #text + 1
			end
		else
			return
		end
	end
end

local escapes = {a = "\a", b = "\b", f = "\f", n = "\n", r = "\r", t = "\t", v = "\v",
	["\\"] = "\\", ['"'] = '"', ["'"] = "'", ["\n"] = "\n"}

local function read_quoted(state, quote)
	local text, pos = state.text, state.pos + 1
	local parts = {}
	while true do
		local s = find(text, "[\\\n" .. quote .. "]", pos)
		if not s then
			fail(state, "unfinished string")
		end
		parts[#parts + 1] = sub(text, pos, s - 1)
		local c = sub(text, s, s)
		if c == quote then
			state.pos = s + 1
			return concat(parts)
		elseif c == "\n" then
			fail(state, "unfinished string")
		end
		local e = sub(text, s + 1, s + 1)
		if escapes[e] then
			parts[#parts + 1] = escapes[e]
			pos = s + 2
		else
			local digits = text:match("^%d%d?%d?", s + 1)
			if not digits or tonumber(digits) > 255 then
				state.pos = s
				fail(state, "invalid escape in string")
			end
			parts[#parts + 1] = char(tonumber(digits))
			pos = s + 1 + #digits
		end
	end
end

local function read_long_string(state)
	local level = state.text:match("^%[(=*)%[", state.pos)
	local open_end = state.pos + #level + 2
	local _, close = find(state.text, "]" .. level .. "]", open_end, true)
	if not close then
		fail(state, "unfinished long string")
	end
	local body = sub(state.text, open_end, close - #level - 2)
	-- A newline right after the opening bracket is not part of the text.
	body = body:gsub("^\r?\n", "")
	state.pos = close + 1
	return body
end

local function read_number(state)
	local text = state.text
	local lit = text:match("^0[xX]%x+", state.pos) or
		text:match("^%d*%.?%d+[eE][%+%-]?%d+", state.pos) or
		text:match("^%d+%.?%d*[eE][%+%-]?%d+", state.pos) or
		text:match("^%d*%.%d+", state.pos) or text:match("^%d+%.?", state.pos)
	local n = lit and tonumber(lit)
	if not n then
		fail(state, "invalid number")
	end
	state.pos = state.pos + #lit
	return n
end

local read_value

-- A number, possibly negated and divided by another (how NaN and the
-- infinities are written).
local function read_arithmetic(state)
	local negative = false
	while sub(state.text, state.pos, state.pos) == "-" do
		negative = not negative
		state.pos = state.pos + 1
		skip_space(state)
	end
	local n = read_number(state)
	skip_space(state)
	if sub(state.text, state.pos, state.pos) == "/" then
		state.pos = state.pos + 1
		skip_space(state)
		local d_negative = false
		if sub(state.text, state.pos, state.pos) == "-" then
			d_negative = true
			state.pos = state.pos + 1
		end
		local d = read_number(state)
		n = n / (d_negative and -d or d)
	end
	return negative and -n or n
end

local function read_table(state, depth)
	if depth > MAX_DEPTH then
		fail(state, "tables nested too deeply")
	end
	local t, n = {}, 0
	state.pos = state.pos + 1
	while true do
		skip_space(state)
		local c = sub(state.text, state.pos, state.pos)
		if c == "}" then
			state.pos = state.pos + 1
			return t
		end
		local key, value
		local name = state.text:match("^[%a_][%w_]*", state.pos)
		local after_name = name and state.text:match("^%s*=", state.pos + #name)
		if c == "[" and not state.text:match("^%[=*%[", state.pos) then
			state.pos = state.pos + 1
			key = read_value(state, depth + 1)
			skip_space(state)
			if sub(state.text, state.pos, state.pos) ~= "]" then
				fail(state, "']' expected")
			end
			state.pos = state.pos + 1
			skip_space(state)
			if sub(state.text, state.pos, state.pos) ~= "=" then
				fail(state, "'=' expected")
			end
			state.pos = state.pos + 1
			if key == nil or key ~= key then
				fail(state, "a table key is nil or NaN")
			end
			value = read_value(state, depth + 1)
		elseif after_name and name ~= "nil" and name ~= "true" and name ~= "false" then
			key = name
			state.pos = state.pos + #name
			skip_space(state)
			state.pos = state.pos + 1
			value = read_value(state, depth + 1)
		else
			n = n + 1
			key = n
			value = read_value(state, depth + 1)
		end
		t[key] = value
		skip_space(state)
		c = sub(state.text, state.pos, state.pos)
		if c == "," or c == ";" then
			state.pos = state.pos + 1
		elseif c ~= "}" then
			fail(state, "',' or '}' expected")
		end
	end
end

function read_value(state, depth)
	skip_space(state)
	local text, pos = state.text, state.pos
	local c = sub(text, pos, pos)
	if c == "{" then
		return read_table(state, depth)
	elseif c == '"' or c == "'" then
		return read_quoted(state, c)
	elseif c == "[" then
		return read_long_string(state)
	elseif c == "-" or c == "." or find(c, "^%d") then
		return read_arithmetic(state)
	end
	local word = text:match("^[%a_][%w_]*", pos)
	if word == "nil" or word == "true" or word == "false" then
		state.pos = pos + #word
		if word == "nil" then
			return nil
		end
		return word == "true"
	end
	fail(state, "a value expected")
end

local function read_data(text)
	local state = {text = text, pos = 1}
	local ok, value = pcall(function()
		skip_space(state)
		if text:match("^return[^%w_]", state.pos) or text:match("^return$", state.pos) then
			state.pos = state.pos + 6
		end
		skip_space(state)
		if state.pos > #text then
			return nil
		end
		local v = read_value(state, 0)
		skip_space(state)
		if state.pos <= #text then
			fail(state, "unexpected text after the value")
		end
		return v
	end)
	if ok then
		return true, value
	elseif value == reader_error then
		return false, "core.deserialize: " .. state.message
	end
	return false, "core.deserialize: " .. tostring(value)
end

-- Old data written as code is read only when the caller trusts it, with
-- an empty environment and a budget of instructions.
local CODE_BUDGET = 1000000

local function run_trusted(text)
	local f, err = loadstring(text, "=(deserialize)")
	if not f then
		return false, "core.deserialize: " .. err
	end
	setfenv(f, {})
	-- Compiled code never calls count hooks: the budget needs the
	-- interpreter.
	if jit then
		jit.off(f, true)
	end
	local co = coroutine.create(f)
	debug.sethook(co, function()
		error("core.deserialize: the data ran out of its instruction budget", 0)
	end, "", CODE_BUDGET)
	local ok, value = coroutine.resume(co)
	if not ok then
		return false, value
	end
	return true, value
end

-- The value the text holds; nil and the reason for text that is not data.
-- Text that is not plain data runs as code only when the options say
-- {run_code = true} (see above). A plain true as second argument asked
-- older versions to refuse functions: data never holds any, so it changes
-- nothing.
function core.deserialize(str, options)
	if type(str) ~= "string" then
		return nil, "core.deserialize: a string is required, not a " .. type(str)
	end
	if str:byte(1) == 0x1B then
		return nil, "core.deserialize: bytecode is not allowed"
	end
	local ok, value = read_data(str)
	if not ok and type(options) == "table" and options.run_code == true then
		ok, value = run_trusted(str)
	end
	if not ok then
		return nil, value
	end
	return value
end
