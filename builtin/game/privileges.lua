-- Privileges: what mods register, what a player holds, and the checks.
core.registered_privileges = {}

-- A privilege name is one word: it is stored in lists separated by commas
-- and typed in chat commands.
local function valid_priv_name(name)
	return type(name) == "string" and name:match("^[%w_%-%.:]+$") ~= nil
end
core.is_valid_privilege_name = valid_priv_name

-- def: a description string, or a table with description,
-- give_to_singleplayer and give_to_admin (both true unless false),
-- on_grant and on_revoke.
function core.register_privilege(name, def)
	local mod = core.get_current_modname and core.get_current_modname() or "??"
	if not valid_priv_name(name) then
		error("core.register_privilege (mod '" .. mod .. "'): '" .. tostring(name) ..
			"' is not a valid privilege name: use letters, digits, '_', '-', '.' or ':'", 2)
	end
	if core.registered_privileges[name] then
		error("core.register_privilege (mod '" .. mod .. "'): privilege '" .. name ..
			"' was already registered by mod '" ..
			tostring(core.registered_privileges[name].mod_origin) .. "'", 2)
	end
	if def == nil then
		def = {}
	elseif type(def) == "string" then
		def = {description = def}
	elseif type(def) ~= "table" then
		error("core.register_privilege (mod '" .. mod .. "'): the definition of '" .. name ..
			"' must be a table or a description, not a " .. type(def), 2)
	end
	for _, field in ipairs({"on_grant", "on_revoke"}) do
		if def[field] ~= nil and type(def[field]) ~= "function" then
			error("core.register_privilege (mod '" .. mod .. "'): " .. field .. " of '" ..
				name .. "' must be a function", 2)
		end
	end
	def.description = def.description or ""
	if def.give_to_singleplayer == nil then
		def.give_to_singleplayer = true
	end
	if def.give_to_admin == nil then
		def.give_to_admin = true
	end
	def.mod_origin = mod
	core.registered_privileges[name] = def
end

-- The player of a singleplayer world owns it: every engine privilege is
-- theirs, as the owner of a server holds them (give_to_singleplayer and
-- give_to_admin both left at true).
local builtin_privileges = {
	{"interact", "Dig, place and use things in the world"},
	{"shout", "Write in the public chat"},
	{"grant_all", "Grant and revoke every privilege"},
	{"grant_basic", "Grant and revoke the privileges new players get (default_privs)"},
	{"teleport", "Move yourself anywhere with /teleport"},
	{"teleport_others", "Move other players with /teleport"},
	{"give", "Create items with /give and /giveself"},
	{"settime", "Change the time of day"},
	{"server", "Run the server: settings, map areas, objects, shutdown"},
	{"ban", "Ban and unban addresses"},
	{"kick", "Disconnect players"},
	{"password", "Set and clear other players' passwords"},
	{"fly", "Fly"},
	{"fast", "Move fast"},
	{"noclip", "Move through solid nodes while flying"},
	{"rollback", "Inspect and revert recorded changes to the map"},
	{"bypass_protection", "Change nodes that protection mods guard"},
	{"debug", "Show debugging views such as the wireframe"},
}
for _, p in ipairs(builtin_privileges) do
	core.register_privilege(p[1], {description = p[2]})
end

-- Lists -----------------------------------------------------------------

-- "a, b" or "a,b" to {a = true, b = true}; the separator may be given.
function core.string_to_privs(text, delim)
	if type(text) ~= "string" then
		error("core.string_to_privs: a string is required, not a " .. type(text), 2)
	end
	delim = delim or ","
	local privs = {}
	for _, name in ipairs(text:split(delim, false)) do
		name = name:trim()
		if name ~= "" then
			privs[name] = true
		end
	end
	return privs
end

function core.privs_to_string(privs, delim)
	if type(privs) ~= "table" then
		error("core.privs_to_string: a table is required, not a " .. type(privs), 2)
	end
	local names = {}
	for name, granted in pairs(privs) do
		if granted then
			names[#names + 1] = name
		end
	end
	table.sort(names)
	return table.concat(names, delim or ",")
end

-- Checks ----------------------------------------------------------------

-- Whether the player (a name or a player object) holds every privilege
-- asked: a list {"a", "b"}, a set {a = true}, or names as further
-- arguments. Returns true, or false and the list of missing ones.
function core.check_player_privs(name_or_player, ...)
	local name = name_or_player
	if type(name) ~= "string" then
		if type(name) ~= "userdata" or not name.get_player_name then
			error("core.check_player_privs: a player name or player is required", 2)
		end
		name = name:get_player_name()
	end
	local asked = {}
	local first = ...
	if type(first) == "table" then
		for k, v in pairs(first) do
			if type(k) == "number" then
				asked[#asked + 1] = v
			elseif v then
				asked[#asked + 1] = k
			end
		end
	else
		for i = 1, select("#", ...) do
			asked[#asked + 1] = select(i, ...)
		end
	end
	local held = core.get_player_privs(name)
	local missing = {}
	for _, priv in ipairs(asked) do
		if not held[priv] then
			missing[#missing + 1] = priv
		end
	end
	table.sort(missing)
	if #missing > 0 then
		return false, missing
	end
	return true, ""
end

-- The owner of the server (the "name" setting) holds every privilege
-- meant for an admin, whatever the auth database says; in singleplayer
-- the one player holds those meant for singleplayer.
function core.get_owner_name()
	local owner = core.settings and core.settings:get("name")
	if owner == "" then
		return nil
	end
	return owner
end

function core.add_implied_privileges(name, privs)
	local singleplayer = core.is_singleplayer and core.is_singleplayer()
	local owner = not singleplayer and core.get_owner_name()
	if singleplayer or name == owner then
		for priv, def in pairs(core.registered_privileges) do
			if (singleplayer and def.give_to_singleplayer) or
					(not singleplayer and def.give_to_admin) then
				privs[priv] = true
			end
		end
	end
	return privs
end

-- Changes ---------------------------------------------------------------

local make = core.make_callback_list
core.register_on_priv_grant = make("registered_on_priv_grant")
core.register_on_priv_revoke = make("registered_on_priv_revoke")

-- Runs a privilege's own callback and then every registered one, for a
-- grant or a revoke by `actor` (nil when no player made the change).
function core.run_priv_callbacks(name, priv, actor, kind)
	local def = core.registered_privileges[priv]
	local own = def and def["on_" .. kind]
	if own then
		own(name, actor)
	end
	local list = kind == "grant" and core.registered_on_priv_grant or
		core.registered_on_priv_revoke
	for i = 1, #list do
		list[i](name, actor, priv)
	end
end

-- Replaces the stored privileges of an account; false when there is none.
function core.set_player_privs(name, privs)
	if type(name) ~= "string" or type(privs) ~= "table" then
		error("core.set_player_privs: a name and a table of privileges are required", 2)
	end
	local handler = core.get_auth_handler()
	if not handler.set_privileges then
		error("core.set_player_privs: the auth handler of mod '" ..
			tostring(handler.mod_origin) .. "' cannot change privileges", 2)
	end
	local stored = {}
	for priv, granted in pairs(privs) do
		if granted then
			stored[priv] = true
		end
	end
	local ok = handler.set_privileges(name, stored)
	if ok ~= false then
		core.notify_authentication_modified(name)
	end
	return ok ~= false
end

-- The privileges stored for an account (without the implied ones); nil
-- when there is no such account.
function core.get_stored_privs(name)
	local auth = core.get_auth_handler().get_auth(name)
	if not auth then
		return nil
	end
	local privs = {}
	for priv, granted in pairs(auth.privileges or {}) do
		if granted then
			privs[priv] = true
		end
	end
	return privs
end
