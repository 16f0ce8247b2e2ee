-- Globals that no script declared: reading one logs a warning once per
-- name and place, naming the mod; assigning one inside a function (not in
-- a mod's main chunk) does too. A global is declared by assigning it in a
-- main chunk, or with rawset.
local declared = {}
local warned = {}
local getinfo = debug.getinfo

local function where(level)
	local info = getinfo(level, "Sl")
	if not info then
		return "?"
	end
	return info.short_src .. ":" .. (info.currentline or 0)
end

local function warn_once(kind, name, level)
	local place = where(level + 1)
	local key = kind .. "\0" .. name .. "\0" .. place
	if warned[key] then
		return
	end
	warned[key] = true
	local mod = core.get_current_modname and core.get_current_modname() or
		core.get_last_run_mod and core.get_last_run_mod()
	local text = kind .. " global variable \"" .. name .. "\" at " .. place ..
		(mod and mod ~= "" and " (mod '" .. mod .. "')" or "")
	if core.log then
		core.log("warning", text)
	else
		print("WARNING: " .. text)
	end
end

local meta = getmetatable(_G)
if meta == nil then
	meta = {}
	setmetatable(_G, meta)
end

function meta.__newindex(t, name, value)
	if not declared[name] then
		local info = getinfo(2, "S")
		-- A main chunk declares; a function assigning an undeclared global
		-- most likely forgot "local".
		if info and info.what ~= "main" and info.what ~= "C" then
			warn_once("Assignment to undeclared", tostring(name), 2)
		end
		declared[name] = true
	end
	rawset(t, name, value)
end

function meta.__index(t, name)
	if not declared[name] then
		local info = getinfo(2, "S")
		if info and info.what ~= "C" then
			warn_once("Undeclared", tostring(name), 2)
		end
	end
	return nil
end
