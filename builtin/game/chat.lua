-- The chat commands a server owner needs, and the routing of "/" lines.
-- Every command answers its caller with one message; on bad input it
-- changes nothing.
local register = core.register_chatcommand

-- Lines starting with "/" are commands, run before any mod hears them as
-- chat (this callback is registered before any mod's).
core.register_on_chat_message(function(name, message)
	return core.run_chatcommand_line(name, message)
end)

-- Helpers ---------------------------------------------------------------

local MAP_LIMIT = core.MAX_MAP_GENERATION_LIMIT

-- A position in the map from "x,y,z", "(x,y,z)" or "x y z"; nil and the
-- reason otherwise.
local function parse_map_pos(text)
	local pos = core.string_to_pos(text)
	if not pos then
		return nil, "\"" .. text .. "\" is not a position; write it as x,y,z."
	end
	for _, axis in ipairs({"x", "y", "z"}) do
		if math.abs(pos[axis]) > MAP_LIMIT then
			return nil, "The position " .. core.pos_to_string(pos) ..
				" is beyond the map (coordinates reach " .. MAP_LIMIT .. ")."
		end
	end
	return pos
end

local function online_player(name)
	return core.get_player_by_name(name)
end

local function account_exists(name)
	return core.get_auth_handler().get_auth(name) ~= nil
end

local function split_words(param)
	local words = {}
	for w in param:gmatch("%S+") do
		words[#words + 1] = w
	end
	return words
end

-- Privileges ------------------------------------------------------------

register("privs", {
	params = "[<name>]",
	description = "Show the privileges of a player (yourself by default)",
	func = function(caller, param)
		local name = param ~= "" and param or caller
		if not account_exists(name) then
			return false, "Player " .. name .. " does not exist."
		end
		return true, "Privileges of " .. name .. ": " ..
			core.privs_to_string(core.get_player_privs(name), ", ")
	end,
})

register("whohas", {
	params = "<privilege>",
	description = "List the players online who hold a privilege",
	func = function(caller, param)
		if param == "" then
			return false, "Usage: /whohas <privilege>"
		end
		if not core.registered_privileges[param] then
			return false, "Unknown privilege: " .. param
		end
		local holders = {}
		for _, player in ipairs(core.get_connected_players()) do
			local name = player:get_player_name()
			if core.check_player_privs(name, {[param] = true}) then
				holders[#holders + 1] = name
			end
		end
		table.sort(holders)
		return true, "Players online with the \"" .. param .. "\" privilege: " ..
			(#holders > 0 and table.concat(holders, ", ") or "none")
	end,
})

-- The privileges the caller may change: all with "grant_all", those new
-- players get (the "default_privs" setting) with "grant_basic".
local function may_change(caller, priv)
	if core.check_player_privs(caller, {grant_all = true}) then
		return true
	end
	if not core.check_player_privs(caller, {grant_basic = true}) then
		return false
	end
	local basic = core.string_to_privs(core.settings:get("default_privs") or "interact, shout")
	return basic[priv] == true
end

-- Grants or revokes the privileges in priv_text ("a, b" or "all") of
-- target; checks everything first so a refusal changes nothing.
local function change_privs(caller, target, priv_text, grant)
	local verb = grant and "grant" or "revoke"
	if not target or target == "" or not priv_text or priv_text == "" then
		return false, "Usage: /" .. verb .. " <name> (<privilege> [, <privilege2> [<...>]] | all)"
	end
	if not account_exists(target) then
		return false, "Player " .. target .. " does not exist."
	end
	local asked = {}
	if priv_text:trim() == "all" then
		for priv in pairs(core.registered_privileges) do
			if may_change(caller, priv) then
				asked[#asked + 1] = priv
			end
		end
	else
		for priv in pairs(core.string_to_privs(priv_text)) do
			asked[#asked + 1] = priv
		end
	end
	table.sort(asked)
	local unknown, refused = {}, {}
	for _, priv in ipairs(asked) do
		if not core.registered_privileges[priv] then
			unknown[#unknown + 1] = priv
		elseif not may_change(caller, priv) then
			refused[#refused + 1] = priv
		end
	end
	if #unknown > 0 then
		return false, "Unknown privileges: " .. table.concat(unknown, ", ") ..
			" (names are separated by commas)."
	end
	if #refused > 0 then
		return false, "Your privileges are insufficient to " .. verb .. " " ..
			table.concat(refused, ", ") .. "."
	end
	local privs = core.get_player_privs(target)
	local changed = {}
	for _, priv in ipairs(asked) do
		if (grant and not privs[priv]) or (not grant and privs[priv]) then
			privs[priv] = grant or nil
			changed[#changed + 1] = priv
		end
	end
	if #changed == 0 then
		return true, "Nothing to change: " .. target ..
			(grant and " already holds " or " holds none of ") .. table.concat(asked, ", ") .. "."
	end
	if not core.set_player_privs(target, privs) then
		return false, "The privileges of " .. target .. " could not be stored."
	end
	for _, priv in ipairs(changed) do
		core.run_priv_callbacks(target, priv, caller, verb)
	end
	local list = table.concat(changed, ", ")
	core.log("action", caller .. (grant and " granted (" or " revoked (") .. list ..
		(grant and ") privileges to " or ") privileges from ") .. target)
	if target ~= caller then
		core.chat_send_player(target, caller .. (grant and " granted you privileges: " or
			" revoked privileges from you: ") .. list)
	end
	return true, "Privileges of " .. target .. " " ..
		(grant and "now include: " or "no longer include: ") .. list
end

-- Either granting privilege lets a player change privileges; which ones
-- is checked per privilege when they are changed.
local function may_change_privs(caller)
	return core.check_player_privs(caller, {grant_all = true}) or
		core.check_player_privs(caller, {grant_basic = true})
end

register("grant", {
	privs_any = {"grant_all", "grant_basic"},
	params = "<name> (<privilege> [, <privilege2> [<...>]] | all)",
	description = "Give privileges to a player",
	func = function(caller, param)
		if not may_change_privs(caller) then
			return false, "You don't have permission to grant privileges."
		end
		local target, privs = param:match("^(%S+)%s+(.+)$")
		return change_privs(caller, target, privs, true)
	end,
})

register("grantself", {
	privs_any = {"grant_all", "grant_basic"},
	params = "<privilege> [, <privilege2> [<...>]] | all",
	description = "Give privileges to yourself",
	func = function(caller, param)
		if not may_change_privs(caller) then
			return false, "You don't have permission to grant privileges."
		end
		return change_privs(caller, caller, param, true)
	end,
})

register("revoke", {
	privs_any = {"grant_all", "grant_basic"},
	params = "<name> (<privilege> [, <privilege2> [<...>]] | all)",
	description = "Remove privileges from a player",
	func = function(caller, param)
		if not may_change_privs(caller) then
			return false, "You don't have permission to revoke privileges."
		end
		local target, privs = param:match("^(%S+)%s+(.+)$")
		return change_privs(caller, target, privs, false)
	end,
})

register("revokeself", {
	privs_any = {"grant_all", "grant_basic"},
	params = "<privilege> [, <privilege2> [<...>]] | all",
	description = "Remove privileges from yourself",
	func = function(caller, param)
		if not may_change_privs(caller) then
			return false, "You don't have permission to revoke privileges."
		end
		return change_privs(caller, caller, param, false)
	end,
})

-- Passwords -------------------------------------------------------------

register("newpassword", {
	params = "<name> <password>",
	description = "Set a player's password",
	privs = {password = true},
	func = function(caller, param)
		local target, password = param:match("^(%S+)%s+(.+)$")
		if not target then
			return false, "Usage: /newpassword <name> <password> (/nopassword empties it)"
		end
		if not account_exists(target) then
			return false, "Player " .. target .. " does not exist."
		end
		local hash = core.get_password_hash(target, password)
		if not core.get_auth_handler().set_password(target, hash) then
			return false, "The password of " .. target .. " could not be stored."
		end
		core.log("action", caller .. " set the password of " .. target)
		if target ~= caller then
			core.chat_send_player(target, "Your password was set by " .. caller .. ".")
		end
		return true, "Password of player " .. target .. " set."
	end,
})

register("nopassword", {
	params = "<name>",
	description = "Set a player's password to empty",
	privs = {password = true},
	func = function(caller, param)
		if param == "" or param:find("%s") then
			return false, "Usage: /nopassword <name>"
		end
		if not account_exists(param) then
			return false, "Player " .. param .. " does not exist."
		end
		if not core.get_auth_handler().set_password(param, "") then
			return false, "The password of " .. param .. " could not be stored."
		end
		core.log("action", caller .. " cleared the password of " .. param)
		return true, "Password of player " .. param .. " cleared."
	end,
})

-- Moving players --------------------------------------------------------

register("teleport", {
	params = "<X>,<Y>,<Z> | <to_name> | <name> <X>,<Y>,<Z> | <name> <to_name>",
	description = "Teleport yourself or another player to a position or a player",
	privs = {teleport = true},
	func = function(caller, param)
		local words = split_words(param)
		if #words == 0 then
			return false, "Usage: /teleport " ..
				core.registered_chatcommands.teleport.params
		end
		-- "x y z" as three words is one position.
		local mover, target_text = caller, param
		local first_pos = parse_map_pos(param)
		if not first_pos and #words >= 2 then
			local rest = param:match("^%S+%s+(.+)$")
			if core.string_to_pos(rest) or online_player(rest) then
				mover, target_text = words[1], rest
			end
		end
		if mover ~= caller and not core.check_player_privs(caller, {teleport_others = true}) then
			return false, "You need the \"teleport_others\" privilege to teleport other players."
		end
		local mover_object = online_player(mover)
		if not mover_object then
			return false, "Player " .. mover .. " is not online."
		end
		local pos, err
		-- Player names hold no commas: such a text is meant as a position.
		if core.string_to_pos(target_text) or target_text:find(",") then
			pos, err = parse_map_pos(target_text)
			if not pos then
				return false, err
			end
		else
			local to = online_player(target_text)
			if not to then
				return false, "Player " .. target_text .. " is not online."
			end
			local p = to:get_pos()
			pos = vector.new(p.x, p.y + 1, p.z)
		end
		if mover_object.get_attach and mover_object:get_attach() then
			mover_object:set_detach()
		end
		mover_object:set_pos(pos)
		core.log("action", caller .. " teleported " .. mover .. " to " .. core.pos_to_string(pos))
		return true, "Teleported " .. mover .. " to " .. core.pos_to_string(pos, 1) .. "."
	end,
})

-- Settings --------------------------------------------------------------

register("setting", {
	params = "([-n] <name> <value>) | <name>",
	description = "Read or change a setting; -n creates a setting that is not set yet",
	privs = {server = true},
	func = function(caller, param)
		local create, name, value = false, nil, nil
		local rest = param:match("^%-n%s+(.+)$")
		if rest then
			create = true
			name, value = rest:match("^(%S+)%s+(.+)$")
			if not name then
				return false, "Usage: /setting -n <name> <value>"
			end
		else
			name, value = param:match("^(%S+)%s+(.+)$")
			if not name then
				name = param:match("^(%S+)$")
				if not name then
					return false, "Usage: /setting " .. core.registered_chatcommands.setting.params
				end
				local current = core.settings:get(name)
				if current == nil then
					return false, "Setting " .. name .. " is not set."
				end
				return true, name .. " = " .. current
			end
		end
		if name:find("[=\"#%[%]]") then
			return false, "\"" .. name .. "\" is not a valid setting name."
		end
		if not create and core.settings:get(name) == nil then
			return false, "Setting " .. name .. " is not set yet; /setting -n creates it."
		end
		-- Security settings and a few others refuse changes from a game.
		local ok, err = pcall(core.settings.set, core.settings, name, value)
		if not ok then
			return false, "Setting " .. name .. " cannot be changed from the game: " ..
				tostring(err)
		end
		-- A password (default_password) or another secret stays out of the log.
		local lower = name:lower()
		local secret = lower:find("password", 1, true) or lower:find("secret", 1, true) or
			lower:find("token", 1, true)
		core.log("action", caller .. " set " .. name ..
			(secret and " (value not logged)" or " = " .. value))
		return true, name .. " = " .. value
	end,
})

-- Time ------------------------------------------------------------------

register("time", {
	params = "[<0..23>:<0..59> | <0..24000>]",
	description = "Show or set the time of day",
	func = function(caller, param)
		if param == "" then
			local t = core.get_timeofday()
			local minutes = math.floor(t * 1440 + 0.5) % 1440
			return true, string.format("Current time is %d:%02d.", math.floor(minutes / 60),
				minutes % 60)
		end
		if not core.check_player_privs(caller, {settime = true}) then
			return false, "You don't have permission to set the time (missing privilege: settime)."
		end
		local value
		local h, m = param:match("^(%d+):(%d+)$")
		if h then
			h, m = tonumber(h), tonumber(m)
			if h > 23 or m > 59 then
				return false, "Invalid time: hours go from 0 to 23, minutes from 0 to 59."
			end
			value = (h * 60 + m) / 1440
		else
			local n = param:match("^%d+$") and tonumber(param)
			if not n or n > 24000 then
				return false, "Invalid time: write <hours>:<minutes> or a number from 0 to 24000."
			end
			value = (n % 24000) / 24000
		end
		core.set_timeofday(value)
		core.log("action", caller .. " set the time to " .. param)
		return true, "Time of day changed."
	end,
})

register("daycount", {
	description = "Show the day count of the world",
	func = function()
		return true, "Current day is " .. core.get_day_count() .. "."
	end,
})

-- Items and objects -----------------------------------------------------

local MAX_GIVE = 65535

local function give_item(caller, receiver, param)
	local item, count_text = param:match("^(%S+)%s*(%S*)$")
	if not item then
		return false, "Usage: /give <name> <item> [<count>]"
	end
	local count = 1
	if count_text ~= "" then
		count = tonumber(count_text)
		if not count or count ~= math.floor(count) or count < 1 or count > MAX_GIVE then
			return false, "Invalid count \"" .. count_text .. "\": give from 1 to " ..
				MAX_GIVE .. "."
		end
	end
	local stack = ItemStack(item)
	if stack:is_empty() or not stack:is_known() then
		return false, "Unknown item: \"" .. item .. "\"."
	end
	local player = online_player(receiver)
	if not player then
		return false, "Player " .. receiver .. " is not online."
	end
	-- In stacks of at most the item's maximum: an empty slot would take a
	-- larger stack whole.
	local inv = player:get_inventory()
	local per_stack = math.max(1, stack:get_stack_max())
	local remaining = count
	while remaining > 0 do
		local part = ItemStack(stack)
		part:set_count(math.min(remaining, per_stack))
		local left = inv:add_item("main", part)
		remaining = remaining - (part:get_count() - left:get_count())
		if not left:is_empty() then
			break
		end
	end
	local leftover_count = remaining
	local given = count - remaining
	if given == 0 then
		return false, receiver .. "'s inventory is full."
	end
	core.log("action", caller .. " gave " .. given .. " " .. stack:get_name() .. " to " ..
		receiver)
	if receiver ~= caller then
		core.chat_send_player(receiver, caller .. " gave you " .. given .. " " ..
			stack:get_name() .. ".")
	end
	return true, "Gave " .. given .. " " .. stack:get_name() .. " to " .. receiver ..
		(leftover_count == 0 and "." or
			" (the inventory is full: " .. leftover_count .. " did not fit).")
end

register("give", {
	params = "<name> <item> [<count>]",
	description = "Give items to a player",
	privs = {give = true},
	func = function(caller, param)
		local receiver, rest = param:match("^(%S+)%s+(.+)$")
		if not receiver then
			return false, "Usage: /give <name> <item> [<count>]"
		end
		return give_item(caller, receiver, rest)
	end,
})

register("giveself", {
	params = "<item> [<count>]",
	description = "Give items to yourself",
	privs = {give = true},
	func = function(caller, param)
		return give_item(caller, caller, param)
	end,
})

register("destroyheld", {
	description = "Destroy the item in your hand",
	func = function(caller)
		local player = online_player(caller)
		if not player then
			return false, "You are not online."
		end
		local wielded = player:get_wielded_item()
		if wielded:is_empty() then
			return false, "You are holding nothing."
		end
		player:set_wielded_item(ItemStack(""))
		return true, "Pulverized " .. wielded:get_count() .. " " .. wielded:get_name() .. "."
	end,
})

register("summon", {
	params = "<entity> [<X>,<Y>,<Z>]",
	description = "Spawn an entity at a position (beside you by default)",
	privs = {give = true, interact = true},
	func = function(caller, param)
		local entity, pos_text = param:match("^(%S+)%s*(.-)$")
		if not entity then
			return false, "Usage: /summon <entity> [<X>,<Y>,<Z>]"
		end
		if not core.registered_entities[entity] then
			return false, "Unknown entity: \"" .. entity .. "\"."
		end
		local pos
		if pos_text ~= "" then
			local err
			pos, err = parse_map_pos(pos_text)
			if not pos then
				return false, err
			end
		else
			local player = online_player(caller)
			if not player then
				return false, "You are not online; give a position."
			end
			local p = player:get_pos()
			pos = vector.new(p.x, p.y + 1, p.z)
		end
		if not core.add_entity(pos, entity) then
			return false, "The entity could not be added at " .. core.pos_to_string(pos) .. "."
		end
		return true, "Spawned " .. entity .. " at " .. core.pos_to_string(pos, 1) .. "."
	end,
})

register("removeobjects", {
	params = "[full | quick]",
	description = "Remove all objects from the world (quick by default)",
	privs = {server = true},
	func = function(caller, param)
		local mode = param == "" and "quick" or param
		if mode ~= "full" and mode ~= "quick" then
			return false, "Usage: /removeobjects [full | quick]"
		end
		core.log("action", caller .. " clears objects (" .. mode .. ")")
		core.chat_send_all("Clearing all objects. This may take a while.")
		core.clear_objects({mode = mode})
		return true, "Cleared all objects."
	end,
})

-- Map areas -------------------------------------------------------------

local BLOCK = core.MAP_BLOCKSIZE
-- As many blocks as "here" with the largest radius can cover.
local MAX_AREA_BLOCKS = 128 * 128 * 128

local function area_of(caller, param)
	local player = online_player(caller)
	local here = player and player:get_pos()
	if param == "here" or param:match("^here%s+%d+$") then
		if not here then
			return nil, nil, "You are not online; give two corners."
		end
		local radius = tonumber(param:match("%d+$") or "0")
		if radius > 1000 then
			return nil, nil, "The radius must not exceed 1000."
		end
		here = vector.new(math.floor(here.x + 0.5), math.floor(here.y + 0.5),
			math.floor(here.z + 0.5))
		return vector.new(here.x - radius, here.y - radius, here.z - radius),
			vector.new(here.x + radius, here.y + radius, here.z + radius)
	end
	local p1, p2 = core.string_to_area(param, here)
	if not p1 then
		return nil, nil, "Write the area as (x1,y1,z1) (x2,y2,z2) or as here [<radius>]."
	end
	for _, p in ipairs({p1, p2}) do
		for _, axis in ipairs({"x", "y", "z"}) do
			if math.abs(p[axis]) > MAP_LIMIT then
				return nil, nil, "The area reaches beyond the map (coordinates reach " ..
					MAP_LIMIT .. ")."
			end
		end
	end
	-- Two far corners would queue the whole map and stall the server.
	local blocks = 1
	for _, axis in ipairs({"x", "y", "z"}) do
		blocks = blocks * (math.floor(p2[axis] / BLOCK) - math.floor(p1[axis] / BLOCK) + 1)
	end
	if blocks > MAX_AREA_BLOCKS then
		return nil, nil, "The area is too large: " .. blocks .. " map blocks, at most " ..
			MAX_AREA_BLOCKS .. "."
	end
	return p1, p2
end

local AREA_PARAMS = "(here [<radius>]) | (<pos1> <pos2>)"

register("loadarea", {
	params = AREA_PARAMS,
	description = "Load (or generate) the map blocks of an area",
	privs = {server = true},
	func = function(caller, param)
		local p1, p2, err = area_of(caller, param)
		if not p1 then
			return false, err
		end
		local failed = 0
		core.emerge_area(p1, p2, function(_, action, remaining)
			if action == core.EMERGE_CANCELLED or action == core.EMERGE_ERRORED then
				failed = failed + 1
			end
			if remaining == 0 then
				core.chat_send_player(caller, "Finished emerging " ..
					core.pos_to_string(p1) .. " to " .. core.pos_to_string(p2) ..
					(failed > 0 and " (" .. failed .. " blocks failed)." or "."))
			end
		end)
		return true, "Started emerging " .. core.pos_to_string(p1) .. " to " ..
			core.pos_to_string(p2) .. "."
	end,
})

register("resetarea", {
	params = AREA_PARAMS,
	description = "Delete the map blocks of an area (they generate anew)",
	privs = {server = true},
	func = function(caller, param)
		local p1, p2, err = area_of(caller, param)
		if not p1 then
			return false, err
		end
		if not core.delete_area(p1, p2) then
			return false, "Failed to delete the blocks of " .. core.pos_to_string(p1) ..
				" to " .. core.pos_to_string(p2) .. "."
		end
		core.log("action", caller .. " deleted " .. core.pos_to_string(p1) .. " to " ..
			core.pos_to_string(p2))
		return true, "Deleted " .. core.pos_to_string(p1) .. " to " ..
			core.pos_to_string(p2) .. "."
	end,
})

register("relight", {
	params = AREA_PARAMS,
	description = "Recompute the light of an area",
	privs = {server = true},
	func = function(caller, param)
		local p1, p2, err = area_of(caller, param)
		if not p1 then
			return false, err
		end
		if not core.fix_light(p1, p2) then
			return false, "Failed to fix the light of " .. core.pos_to_string(p1) .. " to " ..
				core.pos_to_string(p2) .. "."
		end
		return true, "Fixed the light of " .. core.pos_to_string(p1) .. " to " ..
			core.pos_to_string(p2) .. "."
	end,
})

-- Server ----------------------------------------------------------------

register("mods", {
	description = "List the mods of the server",
	func = function()
		local names = core.get_modnames()
		return true, "Mods: " .. table.concat(names, ", ")
	end,
})

register("status", {
	description = "Show the server's status",
	func = function()
		return true, core.get_server_status()
	end,
})

-- "/shutdown [<delay>] [-r] [<message>]": a delay in seconds (now by
-- default; -1 cancels one that counts down), -r asks clients to reconnect.
register("shutdown", {
	params = "[<delay>] [-r] [<message>]",
	description = "Shut down the server (-1 cancels a delayed shutdown; -r asks to reconnect)",
	privs = {server = true},
	func = function(caller, param)
		local words = split_words(param)
		local delay = 0
		local i = 1
		if words[i] and words[i]:match("^%-?%d+%.?%d*$") then
			delay = tonumber(words[i])
			i = i + 1
		end
		if delay ~= delay or delay == math.huge or delay < -1 or delay > 86400 then
			return false, "The delay is from 0 to 86400 seconds, or -1 to cancel."
		end
		if delay < 0 then
			core.request_shutdown("", false, -1)
			core.log("action", caller .. " cancelled the server shutdown")
			return true, "Shutdown cancelled."
		end
		local reconnect = false
		if words[i] == "-r" then
			reconnect = true
			i = i + 1
		end
		local message = table.concat(words, " ", i)
		message = message:match('^"(.*)"$') or message
		core.log("action", caller .. " shuts down the server in " .. delay .. " s")
		if delay == 0 then
			core.chat_send_all("The server shuts down now.")
		end
		core.request_shutdown(message, reconnect, delay)
		return true, delay == 0 and "Shutting down." or
			("Shutting down in " .. delay .. " seconds.")
	end,
})

-- Players ---------------------------------------------------------------

register("kick", {
	params = "<name> [<reason>]",
	description = "Disconnect a player with an optional reason",
	privs = {kick = true},
	func = function(caller, param)
		local target, reason = param:match("^(%S+)%s*(.-)$")
		if not target then
			return false, "Usage: /kick <name> [<reason>]"
		end
		local text = "You have been kicked" .. (reason ~= "" and ": " .. reason or ".")
		if not core.disconnect_player(target, text) then
			return false, "Player " .. target .. " is not online."
		end
		core.log("action", caller .. " kicked " .. target ..
			(reason ~= "" and " (" .. reason .. ")" or ""))
		return true, "Kicked " .. target .. "."
	end,
})

register("ban", {
	params = "[<name>]",
	description = "Ban the address of an online player, or list the bans",
	privs = {ban = true},
	func = function(caller, param)
		if param == "" then
			local list = core.get_ban_list()
			return true, list == "" and "The ban list is empty." or ("Ban list: " .. list)
		end
		if param:find("%s") then
			return false, "Usage: /ban [<name>]"
		end
		if not core.get_player_by_name(param) then
			return false, "Player " .. param .. " is not online: only an online player " ..
				"can be banned."
		end
		if not core.ban_player(param) then
			return false, "Failed to ban " .. param .. "."
		end
		core.log("action", caller .. " banned " .. param)
		return true, "Banned " .. core.get_ban_description(param) .. "."
	end,
})

register("unban", {
	params = "<name> | <IP address>",
	description = "Remove a ban by player name or address",
	privs = {ban = true},
	func = function(caller, param)
		if param == "" or param:find("%s") then
			return false, "Usage: /unban <name> | <IP address>"
		end
		if core.get_ban_description(param) == "" then
			return false, "No ban matches " .. param .. "."
		end
		core.unban_player_or_ip(param)
		core.log("action", caller .. " unbanned " .. param)
		return true, "Unbanned " .. param .. "."
	end,
})

register("msg", {
	params = "<name> <message>",
	description = "Send a private message",
	privs = {shout = true},
	func = function(caller, param)
		local target, message = param:match("^(%S+)%s+(.+)$")
		if not target then
			return false, "Usage: /msg <name> <message>"
		end
		if not core.get_player_by_name(target) then
			return false, "Player " .. target .. " is not online."
		end
		core.log("action", "Private message from " .. caller .. " to " .. target .. ": " .. message)
		core.chat_send_player(target, "(private) " .. caller .. ": " .. message)
		return true, "Message sent."
	end,
})

register("me", {
	params = "<action>",
	description = "Show a line about yourself in chat",
	privs = {shout = true},
	func = function(caller, param)
		if param == "" then
			return false, "Usage: /me <action>"
		end
		core.chat_send_all("* " .. caller .. " " .. param)
		return true
	end,
})

register("lastseen", {
	params = "[<name>]",
	description = "Show when a player last logged in",
	func = function(caller, param)
		local name = param ~= "" and param or caller
		local auth = core.get_auth_handler().get_auth(name)
		if not auth then
			return false, "Player " .. name .. " does not exist."
		end
		if not auth.last_login or auth.last_login < 0 then
			return true, name .. " has not logged in yet."
		end
		return true, name .. "'s last login time was " ..
			os.date("!%Y-%m-%dT%H:%M:%SZ", auth.last_login) .. "."
	end,
})

register("emptyinv", {
	params = "[<name>]",
	description = "Empty the inventory of a player (yourself by default)",
	func = function(caller, param)
		local name = param ~= "" and param or caller
		if name ~= caller and not core.check_player_privs(caller, {server = true}) then
			return false, "You need the \"server\" privilege to clear another " ..
				"player's inventory."
		end
		local player = online_player(name)
		if not player then
			return false, "Player " .. name .. " is not online."
		end
		local inv = player:get_inventory()
		for _, list in ipairs({"main", "craft", "craftpreview"}) do
			inv:set_list(list, {})
		end
		core.log("action", caller .. " cleared the inventory of " .. name)
		return true, "Cleared the inventory of " .. name .. "."
	end,
})

register("showinv", {
	params = "[<name>]",
	description = "List what a player carries (yourself by default)",
	func = function(caller, param)
		local name = param ~= "" and param or caller
		if name ~= caller and not core.check_player_privs(caller, {server = true}) then
			return false, "You need the \"server\" privilege to look into another " ..
				"player's inventory."
		end
		local player = online_player(name)
		if not player then
			return false, "Player " .. name .. " is not online."
		end
		local items = {}
		for _, stack in ipairs(player:get_inventory():get_list("main") or {}) do
			if not stack:is_empty() then
				items[#items + 1] = stack:to_string()
			end
		end
		return true, "Inventory of " .. name .. ": " ..
			(#items > 0 and table.concat(items, ", ") or "empty")
	end,
})

register("kill", {
	params = "[<name>]",
	description = "Kill a player (yourself by default)",
	func = function(caller, param)
		local name = param ~= "" and param or caller
		if name ~= caller and not core.check_player_privs(caller, {server = true}) then
			return false, "You need the \"server\" privilege to kill another player."
		end
		local player = online_player(name)
		if not player then
			return false, "Player " .. name .. " is not online."
		end
		player:set_hp(0, {type = "set_hp", from = "mod"})
		core.log("action", caller .. " killed " .. name)
		return true, name .. " has been killed."
	end,
})

register("forget", {
	params = "<name>",
	description = "Remove an offline player's data and account",
	privs = {server = true},
	func = function(caller, param)
		if param == "" or param:find("%s") then
			return false, "Usage: /forget <name>"
		end
		if core.get_player_by_name(param) then
			return false, "Player " .. param .. " is online; kick them first."
		end
		local result = core.remove_player(param)
		local handler = core.get_auth_handler()
		local removed_auth = handler.delete_auth and handler.delete_auth(param)
		if result ~= 0 and not removed_auth then
			return false, "Player " .. param .. " does not exist."
		end
		core.log("action", caller .. " removed the data of " .. param)
		return true, "Removed the data of " .. param .. "."
	end,
})

-- Rollback --------------------------------------------------------------

local function rollback_enabled()
	return core.settings:get_bool("enable_rollback_recording", false)
end

register("changes", {
	params = "<X>,<Y>,<Z> [<range>] [<seconds>]",
	description = "Show who changed the nodes around a position lately",
	privs = {rollback = true},
	func = function(caller, param)
		if not rollback_enabled() then
			return false, "Rollback recording is off (enable_rollback_recording)."
		end
		local pos_text, range, seconds = param:match("^(%S+)%s*(%d*)%s*(%d*)$")
		if not pos_text then
			return false, "Usage: /changes " ..
				core.registered_chatcommands.changes.params
		end
		local pos, err = parse_map_pos(pos_text)
		if not pos then
			return false, err
		end
		range = math.min(tonumber(range) or 0, 100)
		seconds = tonumber(seconds) or 86400
		local actions = core.rollback_get_node_actions(pos, range, seconds, 100)
		if not actions or #actions == 0 then
			return true, "No changes recorded near " .. core.pos_to_string(pos) .. "."
		end
		local lines = {}
		for _, a in ipairs(actions) do
			lines[#lines + 1] = string.format("%s %s: %s -> %s", a.actor or "?",
				core.pos_to_string(a.pos), a.oldnode and a.oldnode.name or "?",
				a.newnode and a.newnode.name or "?")
		end
		return true, table.concat(lines, "\n")
	end,
})

register("revert", {
	params = "(<name> [<seconds>]) | (:<actor> [<seconds>])",
	description = "Revert the changes of a player over the last seconds",
	privs = {rollback = true},
	func = function(caller, param)
		if not rollback_enabled() then
			return false, "Rollback recording is off (enable_rollback_recording)."
		end
		local target, seconds = param:match("^(%S+)%s*(%d*)$")
		if not target then
			return false, "Usage: /revert " .. core.registered_chatcommands.revert.params
		end
		local actor = target:sub(1, 1) == ":" and target:sub(2) or ("player:" .. target)
		seconds = tonumber(seconds) or 60
		if seconds > 2147483647 then
			return false, "Invalid number of seconds: at most 2147483647."
		end
		local ok, log = core.rollback_revert_actions_by(actor, seconds)
		-- The log holds one line per change tried, the first under 0.
		local tried, failed = 0, 0
		for i = 0, math.huge do
			local line = type(log) == "table" and log[i]
			if not line then
				break
			end
			if line ~= "Nothing to do." then
				tried = tried + 1
				if line:sub(-7) == " failed" then
					failed = failed + 1
				end
			end
		end
		if tried == 0 then
			return true, "Nothing of " .. actor .. " to revert over the last " .. seconds ..
				" seconds."
		end
		core.log("action", caller .. " reverted the actions of " .. actor .. " over " ..
			seconds .. " s: " .. (tried - failed) .. " of " .. tried .. " undone")
		local text = "Reverted " .. (tried - failed) .. " of " .. tried .. " changes of " ..
			actor .. " over the last " .. seconds .. " seconds"
		if failed > 0 then
			text = text .. "; " .. failed .. " could not be undone (changed again since)"
		end
		return ok and failed == 0, text .. "."
	end,
})

-- Help ------------------------------------------------------------------

register("help", {
	params = "[all | privs | <command>] [-t]",
	description = "List the commands you may run (in a window; all or -t: in the chat), " ..
		"or tell about one",
	func = function(caller, param)
		local words = split_words(param)
		local as_text = false
		for i = #words, 1, -1 do
			if words[i] == "-t" then
				as_text = true
				table.remove(words, i)
			end
		end
		local what = words[1] or ""
		-- A player reads the window; the same text in the chat behind it
		-- would only push the conversation away. Without a window (a name
		-- that is no player online) the text is the answer.
		local window = not as_text and core.get_player_by_name(caller) ~= nil
		if what == "privs" then
			if window then
				core.show_help_formspec(caller, "privileges")
				return true
			end
			local names = {}
			for priv in pairs(core.registered_privileges) do
				names[#names + 1] = priv
			end
			table.sort(names)
			local lines = {"Privileges:"}
			for _, priv in ipairs(names) do
				lines[#lines + 1] = priv .. ": " .. core.registered_privileges[priv].description
			end
			return true, table.concat(lines, "\n")
		end
		if what == "all" then
			return core.chatcommand_help_text(caller)
		end
		if what ~= "" then
			return core.chatcommand_help_text(caller, what)
		end
		if window then
			core.show_help_formspec(caller, "commands")
			return true
		end
		return core.chatcommand_help_text(caller)
	end,
})
