-- Accounts. The engine asks the handler in core.registered_auth_handler,
-- or this built-in one, which keeps them in the world's auth database
-- through core.auth.

-- The privileges a new account gets: the names in "default_privs".
local function default_privileges()
	local list = core.settings and core.settings:get("default_privs") or "interact, shout"
	local privs = {}
	for name in list:gmatch("[^,%s]+") do
		privs[name] = true
	end
	return privs
end

local function create_auth(name, password)
	-- -1: never logged in; the first join hears nil.
	core.auth.create({name = name, password = password,
		privileges = default_privileges(), last_login = -1})
end

local function record_login(name)
	local account = core.auth.read(name)
	if account then
		account.last_login = os.time()
		core.auth.save(account)
	end
end

core.builtin_auth_handler = {
	mod_origin = "*builtin*",

	get_auth = function(name)
		local account = core.auth.read(name)
		if not account then
			return nil
		end
		return {
			password = account.password,
			privileges = core.add_implied_privileges(name, account.privileges),
			last_login = account.last_login,
		}
	end,

	create_auth = create_auth,

	set_password = function(name, password)
		local account = core.auth.read(name)
		if not account then
			create_auth(name, password)
			return core.auth.read(name) ~= nil
		end
		account.password = password
		return core.auth.save(account)
	end,

	record_login = record_login,

	set_privileges = function(name, privileges)
		local account = core.auth.read(name)
		if not account then
			return false
		end
		account.privileges = privileges
		return core.auth.save(account)
	end,

	delete_auth = function(name)
		return core.auth.delete(name)
	end,
}

-- One mod may replace the built-in handler, before the world starts.
function core.register_authentication_handler(handler)
	if type(handler) ~= "table" then
		error("core.register_authentication_handler: the handler must be a table, not a "
			.. type(handler), 2)
	end
	if core.registered_auth_handler then
		error("core.register_authentication_handler: a handler was already registered by "
			.. tostring(core.registered_auth_handler.mod_origin), 2)
	end
	handler.mod_origin = core.get_current_modname() or "??"
	core.registered_auth_handler = handler
end

function core.get_auth_handler()
	return core.registered_auth_handler or core.builtin_auth_handler
end

-- The engine reads the previous login before the join callbacks run, so
-- this one may store the new time.
core.register_on_joinplayer(function(player)
	local handler = core.get_auth_handler()
	if handler.record_login then
		handler.record_login(player:get_player_name())
	end
end)
