-- The chat command registry and the help over it. A command definition
-- has params (a usage text), description, privs (a set, or a list of
-- names, all needed), privs_any (a list, one of them needed) and
-- func(name, param) returning success and a message for the caller.
core.registered_chatcommands = {}

local function load_error(mod, text)
	return "core.register_chatcommand (mod '" .. tostring(mod) .. "'): " .. text
end

local function normalise_privs(privs)
	local set = {}
	for k, v in pairs(privs or {}) do
		if type(k) == "number" then
			set[v] = true
		elseif v then
			set[k] = true
		end
	end
	return set
end

function core.register_chatcommand(cmd, def)
	local mod = core.get_current_modname and core.get_current_modname() or "??"
	if type(cmd) ~= "string" or not cmd:match("^[^%s/][^%s]*$") then
		error(load_error(mod, "'" .. tostring(cmd) ..
			"' is not a valid command name: one word, not starting with '/'"), 2)
	end
	if type(def) ~= "table" or type(def.func) ~= "function" then
		error(load_error(mod, "command '" .. cmd .. "' needs a definition table with func"), 2)
	end
	local existing = core.registered_chatcommands[cmd]
	if existing then
		error(load_error(mod, "command '" .. cmd .. "' was already registered by mod '" ..
			tostring(existing.mod_origin) .. "'"), 2)
	end
	if def.privs ~= nil and type(def.privs) ~= "table" then
		error(load_error(mod, "privs of command '" .. cmd .. "' must be a table"), 2)
	end
	if def.privs_any ~= nil and type(def.privs_any) ~= "table" then
		error(load_error(mod, "privs_any of command '" .. cmd .. "' must be a list"), 2)
	end
	def.params = def.params or ""
	def.description = def.description or ""
	def.privs = normalise_privs(def.privs)
	def.mod_origin = mod
	core.registered_chatcommands[cmd] = def
end

function core.unregister_chatcommand(name)
	if not core.registered_chatcommands[name] then
		error("core.unregister_chatcommand: no command '" .. tostring(name) .. "'", 2)
	end
	core.registered_chatcommands[name] = nil
end

-- Changes the fields given of a registered command.
function core.override_chatcommand(name, redefinition)
	local def = core.registered_chatcommands[name]
	if not def then
		error("core.override_chatcommand: no command '" .. tostring(name) .. "'", 2)
	end
	if type(redefinition) ~= "table" then
		error("core.override_chatcommand: the redefinition must be a table", 2)
	end
	if redefinition.func ~= nil and type(redefinition.func) ~= "function" then
		error("core.override_chatcommand: func must be a function", 2)
	end
	for k, v in pairs(redefinition) do
		def[k] = v
	end
	def.privs = normalise_privs(def.privs)
	def.mod_origin = core.get_current_modname and core.get_current_modname() or def.mod_origin
end

-- Whether the player may run the command: every privilege in privs, and
-- one at least of privs_any when the definition lists some.
local function may_run(name, def)
	local allowed, missing = core.check_player_privs(name, def.privs)
	if not allowed then
		return false, table.concat(missing, ", ")
	end
	if def.privs_any and #def.privs_any > 0 then
		for _, priv in ipairs(def.privs_any) do
			if core.check_player_privs(name, {[priv] = true}) then
				return true
			end
		end
		return false, "one of " .. table.concat(def.privs_any, ", ")
	end
	return true
end

-- Runs a chat line that starts with "/" for the player. Returns whether
-- the line was a command line (and so is not ordinary chat).
function core.run_chatcommand_line(name, line)
	if line:sub(1, 1) ~= "/" then
		return false
	end
	local cmd, param = line:match("^/([^%s]+)%s*(.-)%s*$")
	if not cmd then
		core.chat_send_player(name, "Empty command. Send /help for the list.")
		return true
	end
	local def = core.registered_chatcommands[cmd]
	if not def then
		core.chat_send_player(name, "Unknown command: /" .. cmd ..
			". Send /help for the list.")
		return true
	end
	local allowed, missing = may_run(name, def)
	if not allowed then
		core.chat_send_player(name, "You don't have permission to run /" .. cmd ..
			" (missing privileges: " .. missing .. ").")
		return true
	end
	if core.set_last_run_mod and def.mod_origin then
		core.set_last_run_mod(def.mod_origin)
	end
	local ok, success, message = pcall(def.func, name, param)
	if not ok then
		core.log("error", "The chat command /" .. cmd .. " of mod '" ..
			tostring(def.mod_origin) .. "' failed for " .. name .. ": " .. tostring(success))
		core.chat_send_player(name, "/" .. cmd .. " failed with an internal error.")
		return true
	end
	if message and message ~= "" then
		core.chat_send_player(name, message)
	end
	return true
end

-- The commands the player may run, sorted.
function core.get_allowed_chatcommands(name)
	local allowed = {}
	for cmd, def in pairs(core.registered_chatcommands) do
		if may_run(name, def) then
			allowed[#allowed + 1] = cmd
		end
	end
	table.sort(allowed)
	return allowed
end

local function usage_line(cmd, def)
	local line = "/" .. cmd
	if def.params ~= "" then
		line = line .. " " .. def.params
	end
	if def.description ~= "" then
		line = line .. ": " .. def.description
	end
	return line
end

function core.get_chatcommand_usage(cmd)
	local def = core.registered_chatcommands[cmd]
	return def and usage_line(cmd, def) or nil
end

-- The help text of one command, or of every command the player may run.
function core.chatcommand_help_text(name, cmd)
	if cmd and cmd ~= "" then
		local def = core.registered_chatcommands[cmd]
		if not def then
			return false, "No command /" .. cmd .. ". Send /help for the list."
		end
		local privs = core.privs_to_string(def.privs, ", ")
		return true, usage_line(cmd, def) ..
			(privs ~= "" and " (needs " .. privs .. ")" or "")
	end
	local lines = {"Commands you may run (\"/help <command>\" tells more):"}
	for _, c in ipairs(core.get_allowed_chatcommands(name)) do
		lines[#lines + 1] = usage_line(c, core.registered_chatcommands[c])
	end
	return true, table.concat(lines, "\n")
end
