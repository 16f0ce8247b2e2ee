-- What the menu's fields must hold before anything is made, deleted or
-- started: each check returns the value to use, or nil and the message
-- the player sees.
checks = {}

-- Names a world folder cannot take on every system the worlds may be
-- copied to.
local reserved_names = {CON = true, PRN = true, AUX = true, NUL = true}
for i = 1, 9 do
	reserved_names["COM" .. i] = true
	reserved_names["LPT" .. i] = true
end

checks.WORLD_NAME_MAX = 100

function checks.world_name(text, worlds)
	local name = (text or ""):trim()
	if name == "" then
		return nil, "Give the world a name."
	end
	if #name > checks.WORLD_NAME_MAX then
		return nil, ("A world name may be at most %d bytes long; this one has %d."):format(
				checks.WORLD_NAME_MAX, #name)
	end
	if name:find("[/\\:*?\"<>|%c]") then
		return nil, "A world name may not contain / \\ : * ? \" < > | or control characters."
	end
	if name:find("%.%.") or name:sub(1, 1) == "." or name:sub(-1) == "." then
		return nil, "A world name may not start or end with a dot, or contain \"..\"."
	end
	local stem = name:match("^([^.]*)"):upper():trim()
	if reserved_names[stem] then
		return nil, ("\"%s\" is a name the system reserves for a device; choose another."):format(name)
	end
	for _, world in ipairs(worlds or {}) do
		if world.name:lower() == name:lower() then
			return nil, ("A world named \"%s\" exists already."):format(world.name)
		end
	end
	return name
end

-- A port as the launcher takes it: 1 to 65535.
function checks.port(text)
	local s = (text or ""):trim()
	if s == "" then
		return nil, "Give a port number (1 to 65535)."
	end
	local n = tonumber(s)
	if not s:match("^%d+$") or not n or n < 1 or n > 65535 then
		return nil, ("The port must be a number from 1 to 65535, not \"%s\"."):format(s)
	end
	return tostring(n)
end

function checks.address(text)
	local s = (text or ""):trim()
	if s == "" then
		return nil, "Give the server's address."
	end
	if s:find("[%s%c/\\]") or #s > 253 then
		return nil, ("\"%s\" is no host name or address."):format(s)
	end
	return s
end

function checks.player_name(text)
	local s = (text or ""):trim()
	if s == "" then
		return nil, "Choose a name."
	end
	if not core.is_valid_player_name(s) then
		return nil, "A name is 1 to 20 letters, digits, - or _."
	end
	return s
end
