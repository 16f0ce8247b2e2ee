-- The chat command registry and the help over it. A command definition
-- has params (a usage text), description, privs (all needed), privs_any
-- (one of them needed), each a set {name = true} or a list {"name"}, and
-- func(name, param) returning success and a message for the caller.
core.registered_chatcommands = {}

local function load_error(mod, text, func)
	return (func or "core.register_chatcommand") .. " (mod '" .. tostring(mod) .. "'): " .. text
end

-- A set or a list of privilege names as a set: a name key counts unless
-- its value is false (so {kick = true} and {"kick"} ask the same), a list
-- entry must be a name. Anything else gives nil and a message, so that a
-- command is never left open by a form the check would not read.
local function privs_set(privs, field, cmd)
	local set = {}
	if privs == nil then
		return set
	end
	local function refused(detail)
		return nil, field .. " of command '" .. cmd .. "' must be a set {name = true} " ..
			"or a list {\"name\"} of privileges" .. detail
	end
	if type(privs) ~= "table" then
		return refused(", not a " .. type(privs))
	end
	for k, v in pairs(privs) do
		if type(k) == "number" and type(v) == "string" then
			set[v] = true
		elseif type(k) == "string" then
			set[k] = v ~= false or nil
		else
			return refused(": [" .. dump(k) .. "] = " .. dump(v) .. " is neither")
		end
	end
	return set
end

-- Both privilege fields of the definition as sets; raises at the level
-- given (as error does) naming the command when one cannot be read.
local function normalise_def_privs(def, cmd, mod, level, func)
	local sets = {}
	for _, field in ipairs({"privs", "privs_any"}) do
		local set, problem = privs_set(def[field], field, cmd)
		if not set then
			error(load_error(mod, problem, func), level + 1)
		end
		sets[field] = set
	end
	def.privs, def.privs_any = sets.privs, sets.privs_any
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
	normalise_def_privs(def, cmd, mod, 2)
	def.params = def.params or ""
	def.description = def.description or ""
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
	local mod = core.get_current_modname and core.get_current_modname() or def.mod_origin
	-- Checked on a copy: a refused redefinition leaves the command as it was.
	local merged = {}
	for k, v in pairs(def) do
		merged[k] = v
	end
	for k, v in pairs(redefinition) do
		merged[k] = v
	end
	normalise_def_privs(merged, name, mod, 2, "core.override_chatcommand")
	for k, v in pairs(merged) do
		def[k] = v
	end
	def.mod_origin = mod
end

-- Whether the player may run the command: every privilege in privs, and
-- one at least of privs_any when the definition names some.
local function may_run(name, def)
	local allowed, missing = core.check_player_privs(name, def.privs)
	if not allowed then
		return false, table.concat(missing, ", ")
	end
	local any = {}
	for priv in pairs(def.privs_any or {}) do
		if core.check_player_privs(name, {[priv] = true}) then
			return true
		end
		any[#any + 1] = priv
	end
	if #any > 0 then
		table.sort(any)
		return false, "one of " .. table.concat(any, ", ")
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
