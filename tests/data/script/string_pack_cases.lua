-- Runs string.pack, string.unpack and string.packsize over a table of
-- formats and values and writes one line per case into the global
-- `report`: packed bytes in hex, unpacked values, sizes, and for a failure
-- its reason without the position and function name, which differ between
-- Lua runtimes. Run by our Lua states and by the reference interpreter.

local function hex(s)
	return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

local function show(v)
	if type(v) == "number" then
		return string.format("%.17g", v)
	elseif type(v) == "string" then
		return "'" .. hex(v) .. "'"
	end
	return tostring(v)
end

local function reason(err)
	err = tostring(err):gsub("^[^:\n]*:%d+: ", "")
	err = err:gsub("bad argument #(%d+) to '[^']*'", "bad argument #%1")
	-- Lua 5.4's pack keeps a nil of its own on the stack, so a missing
	-- value is "nil" there and "no value" here; the fault is the same.
	err = err:gsub("got no value", "got nil")
	return "error: " .. err
end

local function results(ok, ...)
	if not ok then
		return reason((...))
	end
	local out = {}
	for i = 1, select("#", ...) do
		out[#out + 1] = show((select(i, ...)))
	end
	return table.concat(out, " ")
end

local pack_cases = {
	{"b", 127}, {"b", -128}, {"b", 128}, {"b", -129},
	{"B", 255}, {"B", 256}, {"B", -1},
	{"h", -2}, {">H", 0x1234}, {"<h", 32767}, {"<h", 32768},
	{"i3", -1}, {">I3", 16777215}, {"I3", 16777216}, {"i1", -1},
	{"i", 2147483647}, {"i", 2147483648}, {"I", 4294967295}, {"I", -1},
	{"i16", -3}, {">i16", -3}, {"I16", 12345}, {"<I9", 1}, {">i12", 7},
	{">j", -5}, {"J", 1099511627776}, {"T", 77}, {"j", 9007199254740991},
	{"f", 1.5}, {">f", -0.25}, {"d", 3.14159}, {">n", 1e300}, {"<d", -0.0},
	{"f", 1e300}, {"n", 0.1},
	{"s", "hello"}, {"s1", "abc"}, {"s1", string.rep("x", 256)}, {">s2", "hi"},
	{"s3", ""}, {"<s16", "long length"},
	{"z", "zero"}, {"z", "a\0b"}, {"z", ""},
	{"c5", "abc"}, {"c2", "abc"}, {"c0", ""}, {"c0", "a"}, {"c3", "abc"},
	{"x"}, {"xx b", 1}, {"  b  ", 2},
	{"!4 b i", 1, 2}, {"b i", 1, 2}, {"!8 b d", 1, 2.5}, {"! b j", 1, 2},
	{"!2 b Xi4 b", 1, 2}, {"b Xi8 b", 1, 2}, {"!8 b Xd b", 1, 2}, {"!16 b Xi16", 1},
	{"!3 b i", 1, 2}, {"!4 b c3 i", 1, "abc", 2}, {"!4 z i", "ab", 3}, {"!4 s2 b i", "abc", 1, 2},
	{"Xz", }, {"X"}, {"Xc1"}, {"b X"}, {"Xi0"},
	{"i17", 1}, {"i0", 1}, {"I99", 1}, {"s0", "a"}, {"s17", "a"}, {"!17"}, {"!0"},
	{"c", "a"}, {"y"}, {"%"},
	{"<i4 d s4", 7, 2.5, "abc"}, {">i4 d s4", -7, -2.5, ""},
	{"i", "12"}, {"i", "x"}, {"i"}, {"s"}, {"z", 5}, {"d", "1.5"}, {"f", {}},
	{"=I2 >I2 <I2", 1, 1, 1},
}

local lines = {}
for _, case in ipairs(pack_cases) do
	local fmt = case[1]
	local values = {}
	for i = 2, #case do
		values[#values + 1] = case[i]
	end
	local ok, packed = pcall(string.pack, fmt, (table.unpack or unpack)(values, 1, #case - 1))
	local line = "pack " .. fmt .. ": "
	if ok then
		line = line .. hex(packed) .. " | unpack " .. results(pcall(string.unpack, fmt, packed))
	else
		line = line .. reason(packed)
	end
	line = line .. " | size " .. results(pcall(string.packsize, fmt))
	lines[#lines + 1] = line
end

local unpack_cases = {
	{"z", "abc"}, {"z", "abc\0def"}, {"z z", "a\0\0"}, {"i4", "\1\2\3"}, {"s1", "\5ab"},
	{"s1", "\2ab"}, {"i16", string.rep("\255", 16)}, {"i16", string.rep("\0", 8) .. "\1" .. string.rep("\0", 7)},
	{"I9", string.rep("\0", 8) .. "\1"}, {"i9", string.rep("\255", 9)}, {"i9", string.rep("\255", 8) .. "\0"},
	{">i9", "\0" .. string.rep("\255", 8)}, {"<I16", "\1" .. string.rep("\0", 15)},
	{"b", "\200", 0}, {"b", "\1\2\3", -1}, {"b", "\1\2\3", -3}, {"b", "\1\2\3", -100},
	{"", "abc", 4}, {"", "abc", 5}, {"b", "abc", 4}, {"", "", 1},
	{"c3", "ab"}, {"c0", ""}, {"c214748364", "abc"}, {"!4 b i", "\1\0\0\0\2\0\0\0"},
	{"!4 b i", "\1\0\0\0\2\0\0"}, {"s4", "\255\255\255\127x"}, {"s8", string.rep("\255", 8)},
	{"Xi4 i4", "\1\0\0\0"}, {">d", "\64\9\33\251\84\68\45\24"}, {"<f", "\0\0\192\63"},
	{"b b b", "\1\2"}, {"s", "\3\0\0\0\0\0\0\0abc"}, {"x b", "\1\2"}, {"i3", 5},
}
for _, case in ipairs(unpack_cases) do
	local fmt, data, pos = case[1], case[2], case[3]
	local r
	if pos then
		r = results(pcall(string.unpack, fmt, data, pos))
	else
		r = results(pcall(string.unpack, fmt, data))
	end
	lines[#lines + 1] = "unpack " .. fmt .. " " .. show(data) .. " " .. tostring(pos) .. ": " .. r
end

local size_cases = {
	"s", "z", "i17", "c214748364c214748364", string.rep("c214748364", 11), "c2147483647",
	"!8 b d", "b Xd", "", "   ", "c0", "!16 i16 b Xi16",
}
for _, fmt in ipairs(size_cases) do
	lines[#lines + 1] = "packsize " .. fmt .. ": " .. results(pcall(string.packsize, fmt))
end

report = table.concat(lines, "\n") .. "\n"
