-- The small helpers mods reach for: readable dumps, string splitting and
-- trimming, positions and areas as text, escaping for formspecs and
-- hypertext, text wrapping, colours, translation markup and tables.
local format, concat, type, pairs, tostring = string.format, table.concat, type, pairs, tostring

-- Dump ------------------------------------------------------------------

local function dump_key(k)
	if type(k) == "string" and k:match("^[%a_][%w_]*$") then
		return k
	end
	return "[" .. (type(k) == "string" and format("%q", k) or tostring(k)) .. "]"
end

local function dump_value(v, indent, depth, open)
	local t = type(v)
	if t == "string" then
		return format("%q", v)
	elseif t ~= "table" then
		return tostring(v)
	end
	if open[v] then
		return "<table seen before>"
	end
	if next(v) == nil then
		return "{}"
	end
	open[v] = true
	local inner = indent:rep(depth + 1)
	local keys = {}
	for k in pairs(v) do
		keys[#keys + 1] = k
	end
	-- A stable order, numbers first, so two dumps of one table compare.
	table.sort(keys, function(a, b)
		local ta, tb = type(a), type(b)
		if ta ~= tb then
			return ta < tb
		end
		if ta == "number" or ta == "string" then
			return a < b
		end
		return tostring(a) < tostring(b)
	end)
	local lines = {}
	for _, k in ipairs(keys) do
		lines[#lines + 1] = inner .. dump_key(k) .. " = " ..
			dump_value(v[k], indent, depth + 1, open)
	end
	open[v] = nil
	return "{\n" .. concat(lines, ",\n") .. "\n" .. indent:rep(depth) .. "}"
end

-- Any Lua value as readable text; tables nest with `indent` (a tab by
-- default) and a table met again inside itself is named, not followed.
function dump(value, indent)
	return dump_value(value, indent or "\t", 0, {})
end
core.dump = dump

-- Strings ---------------------------------------------------------------

-- The pieces of str between separators. include_empty (default true)
-- keeps empty pieces; max_splits (default unlimited) leaves the rest in
-- the last piece; sep_is_pattern reads sep as a Lua pattern.
function string.split(str, sep, include_empty, max_splits, sep_is_pattern)
	sep = sep or ","
	if sep == "" then
		error("string.split: the separator must not be empty", 2)
	end
	if include_empty == nil then
		include_empty = true
	end
	max_splits = max_splits or -1
	local plain = not sep_is_pattern
	local items, pos = {}, 1
	while true do
		if max_splits == 0 then
			break
		end
		local s, e = str:find(sep, pos, plain)
		if not s or e < s then
			break
		end
		local piece = str:sub(pos, s - 1)
		if include_empty or piece ~= "" then
			items[#items + 1] = piece
			max_splits = max_splits - 1
		end
		pos = e + 1
	end
	local rest = str:sub(pos)
	if include_empty or rest ~= "" then
		items[#items + 1] = rest
	end
	return items
end

function string.trim(str)
	return (str:match("^%s*(.-)%s*$"))
end

function string.startswith(str, prefix)
	return str:sub(1, #prefix) == prefix
end

function string.endswith(str, suffix)
	return suffix == "" or str:sub(-#suffix) == suffix
end

-- Positions -------------------------------------------------------------

local function round_to(n, decimals)
	if not decimals then
		return n
	end
	local m = 10 ^ decimals
	return math.floor(n * m + 0.5) / m
end

-- "(x,y,z)", each coordinate rounded to `decimals` places when given.
function core.pos_to_string(pos, decimals)
	return "(" .. round_to(pos.x, decimals) .. "," .. round_to(pos.y, decimals) .. "," ..
		round_to(pos.z, decimals) .. ")"
end

local number_pattern = "%s*([%-+]?%d*%.?%d+[eE]?[%-+]?%d*)%s*"

local function finite(n)
	return n and n == n and n ~= math.huge and n ~= -math.huge
end

-- A position from "(x,y,z)", "x,y,z" or "x y z"; nil for anything else,
-- including NaN and infinite coordinates.
function core.string_to_pos(text)
	if type(text) ~= "string" then
		return nil
	end
	local body = text:match("^%s*%((.*)%)%s*$") or text
	local x, y, z = body:match("^" .. number_pattern .. "[,%s]" .. number_pattern .. "[,%s]" ..
		number_pattern .. "$")
	x, y, z = tonumber(x), tonumber(y), tonumber(z)
	if not (finite(x) and finite(y) and finite(z)) then
		return nil
	end
	return vector.new(x, y, z)
end

-- Two corners from "(x1,y1,z1) (x2,y2,z2)"; a coordinate may be written
-- "~" or "~n", relative to `relative_to`. The corners come back sorted.
function core.string_to_area(text, relative_to)
	if type(text) ~= "string" then
		return nil
	end
	local a, b = text:match("^%s*%(([^%)]*)%)%s*%(([^%)]*)%)%s*$")
	if not a then
		return nil
	end
	local function corner(body)
		local parts = body:split(",", true)
		if #parts ~= 3 then
			return nil
		end
		local out = {}
		for i, axis in ipairs({"x", "y", "z"}) do
			local p = parts[i]:trim()
			local n
			local offset = p:match("^~(.*)$")
			if offset then
				if not relative_to then
					return nil
				end
				n = relative_to[axis] + (offset == "" and 0 or tonumber(offset) or 0 / 0)
			else
				n = tonumber(p)
			end
			if not finite(n) then
				return nil
			end
			out[axis] = n
		end
		return out
	end
	local p1, p2 = corner(a), corner(b)
	if not p1 or not p2 then
		return nil
	end
	return vector.new(math.min(p1.x, p2.x), math.min(p1.y, p2.y), math.min(p1.z, p2.z)),
		vector.new(math.max(p1.x, p2.x), math.max(p1.y, p2.y), math.max(p1.z, p2.z))
end

-- Escaping --------------------------------------------------------------

-- Text that stands as itself in a formspec element.
function core.formspec_escape(text)
	if text == nil then
		return ""
	end
	return (tostring(text):gsub("[\\%[%];,$]", "\\%0"))
end

-- Text that stands as itself in hypertext.
function core.hypertext_escape(text)
	return (tostring(text):gsub("[\\<>]", "\\%0"))
end

-- Text broken into lines of at most `limit` characters at spaces (a word
-- longer than the limit gets its own line); as_table returns the lines.
function core.wrap_text(text, limit, as_table)
	local lines, line = {}, ""
	for word in text:gmatch("%S+") do
		if line == "" then
			line = word
		elseif #line + 1 + #word <= limit then
			line = line .. " " .. word
		else
			lines[#lines + 1] = line
			line = word
		end
	end
	if line ~= "" or #lines == 0 then
		lines[#lines + 1] = line
	end
	return as_table and lines or concat(lines, "\n")
end

-- Colours ---------------------------------------------------------------

local ESC = "\027"
core.ESC = ESC

function core.get_color_escape_sequence(color)
	return ESC .. "(c@" .. color .. ")"
end

function core.get_background_escape_sequence(color)
	return ESC .. "(b@" .. color .. ")"
end

-- Text in a colour; each line is coloured, and the colour ends with the
-- text.
function core.colorize(color, text)
	local lines = tostring(text):split("\n", true)
	local start = core.get_color_escape_sequence(color)
	for i = 1, #lines do
		lines[i] = start .. lines[i]
	end
	return concat(lines, "\n") .. core.get_color_escape_sequence("#ffffff")
end

-- Text without colour escapes.
function core.strip_colors(text)
	return (text:gsub(ESC .. "%([bc]@[^)]+%)", ""))
end

-- Translation -----------------------------------------------------------

-- Translation markup for the text domain. The source text is written as
-- in a .tr file: "@1".."@9" take the arguments, "@@" is an at sign, "@="
-- an equals sign and "@n" a newline ("=" and newlines may also stand as
-- they are). The markup holds the plain text, which the engine looks up
-- with its at signs doubled: the key of the .tr entry.
function core.translate(textdomain, str, ...)
	local start = ESC .. "(T@" .. textdomain .. ")"
	local args = {n = select("#", ...), ...}
	local out = str:gsub("@(.?)", function(c)
		if c == "@" then
			return "@"
		elseif c == "=" then
			return "="
		elseif c == "n" then
			return "\n"
		end
		local i = tonumber(c)
		if not i or i < 1 then
			error("core.translate: unknown escape '@" .. c .. "' in '" .. str ..
				"' (an at sign is written \"@@\")", 3)
		end
		if i > args.n then
			error("core.translate: argument @" .. c .. " is missing for '" .. str .. "'", 3)
		end
		return ESC .. "F" .. tostring(args[i]) .. ESC .. "E"
	end)
	return start .. out .. ESC .. "E"
end

-- A function that marks its text for the domain, as core.translate does.
function core.get_translator(textdomain)
	if type(textdomain) ~= "string" or textdomain == "" then
		error("core.get_translator: the text domain must be a non-empty string", 2)
	end
	return function(str, ...)
		return core.translate(textdomain, str, ...)
	end
end

-- Tables ----------------------------------------------------------------

-- A deep copy; a table met twice is copied once and stays shared.
function table.copy(t, seen)
	seen = seen or {}
	if seen[t] then
		return seen[t]
	end
	local copy = {}
	seen[t] = copy
	for k, v in pairs(t) do
		if type(k) == "table" then
			k = table.copy(k, seen)
		end
		if type(v) == "table" then
			v = table.copy(v, seen)
		end
		copy[k] = v
	end
	return setmetatable(copy, getmetatable(t))
end

function table.key_value_swap(t)
	local swapped = {}
	for k, v in pairs(t) do
		swapped[v] = k
	end
	return swapped
end

-- Shuffles t[from..to] (all of t by default) in place, uniformly.
function table.shuffle(t, from, to, random)
	from = from or 1
	to = to or #t
	random = random or math.random
	for i = to, from + 1, -1 do
		local j = random(from, i)
		t[i], t[j] = t[j], t[i]
	end
end

function table.indexof(list, value)
	for i = 1, #list do
		if list[i] == value then
			return i
		end
	end
	return -1
end

-- Noise -----------------------------------------------------------------

-- A noise object made once per definition: generators that ask every
-- chunk for the same noise share it.
local noise_cache = setmetatable({}, {__mode = "k"})
function core.get_noise_from_def(def)
	if type(def) ~= "table" then
		error("core.get_noise_from_def: the noise definition must be a table", 2)
	end
	local noise = noise_cache[def]
	if not noise then
		noise = core.get_value_noise(def)
		noise_cache[def] = noise
	end
	return noise
end
