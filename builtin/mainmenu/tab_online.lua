-- Join a server: address, port, name and password, the servers joined
-- lately (kept in the user folder), registration of a new account, and
-- the public server list when its address can be reached.
local settings = core.settings

local RECENT_MAX = 20

local function recent_path()
	return core.get_user_path() .. "/client/recent_servers.json"
end

-- The text of a file of the user's client folder, nil when there is none.
local function read_client_file(path)
	local file = io.open(path, "rb")
	if not file then
		return nil
	end
	local text = file:read("*a")
	file:close()
	return text or ""
end

-- A server as the files keep it, checked; nil when it is no server.
local function checked_server(s)
	if type(s) == "table" and type(s.address) == "string" and checks.address(s.address)
			and checks.port(tostring(s.port)) then
		return {address = s.address, port = tostring(s.port), name = type(s.name) == "string" and s.name or ""}
	end
end

-- A damaged file is no reason to stop the menu: it reads as empty, and
-- the reason is logged.
local function read_recent()
	local text = read_client_file(recent_path())
	if not text then
		return {}
	end
	local list = core.parse_json(text)
	if type(list) ~= "table" then
		core.log("warning", "Main menu: " .. recent_path() .. " holds no server list; starting a new one")
		return {}
	end
	local servers = {}
	for _, s in ipairs(list) do
		servers[#servers + 1] = checked_server(s)
	end
	return servers
end

local function write_client_file(path, value)
	core.create_dir(core.get_user_path() .. "/client")
	-- An empty table would be written as null, which reads as a damaged
	-- list.
	local json = next(value) == nil and "[]" or core.write_json(value)
	if not json or not core.safe_file_write(path, json) then
		core.log("warning", "Main menu: could not write " .. path)
	end
end

-- The kept servers without the one at that address and port; whether it
-- was among them.
local function recent_without(server)
	local servers, found = read_recent(), false
	for i = #servers, 1, -1 do
		if servers[i].address == server.address and servers[i].port == server.port then
			table.remove(servers, i)
			found = true
		end
	end
	return servers, found
end

local function remember(server)
	local servers = recent_without(server)
	table.insert(servers, 1, {address = server.address, port = server.port, name = server.name})
	while #servers > RECENT_MAX do
		servers[#servers] = nil
	end
	write_client_file(recent_path(), servers)
end

-- A join lists its server at once, and notes it in a file of its own until
-- the menu comes back: when the game came back with an error and never got
-- in (a wrong address, a server that did not answer, a refused login), the
-- server leaves the list again unless it was there before. A program that
-- ended in the game (Exit to OS, the window closed) keeps it.
local function pending_path()
	return core.get_user_path() .. "/client/joining_server.json"
end

local function settle_pending()
	local text = read_client_file(pending_path())
	if not text then
		return
	end
	os.remove(pending_path())
	local note = core.parse_json(text)
	local server = checked_server(note)
	if not server or note.was_listed or gamedata.joined or not gamedata.errormessage then
		return
	end
	write_client_file(recent_path(), (recent_without(server)))
end
settle_pending()

local recent = filterlist.new({
	fetch = read_recent,
	key = function(s) return s.address .. ":" .. s.port end,
	text = function(s) return s.address .. ":" .. s.port .. " " .. s.name end,
	page_size = 6,
})

local tab = {name = "online", caption = "Join game"}
local form = {}

function tab:on_enter()
	recent:refresh()
	form.address = form.address or settings:get("address") or ""
	form.port = form.port or settings:get("remote_port") or "30000"
	form.name = form.name or settings:get("name") or ""
end

function tab:get_formspec()
	local fs = {
		ui.field(0.3, 1.5, 5.5, "join_address", "Address", form.address),
		ui.field(6.0, 1.5, 2.0, "join_port", "Port", form.port),
		ui.field(0.3, 2.7, 3.8, "join_name", "Name", form.name),
		ui.pwdfield(4.2, 2.7, 3.8, "join_password", "Password"),
		ui.button(0.3, 3.7, 3.8, 0.8, "join_go", "Join"),
		ui.button(4.2, 3.7, 3.8, 0.8, "join_register", "Register"),
		ui.text(0.3, 4.8, 7.7, 1.6, "Join logs in to your account on the server; Register makes a new account there " ..
				"with the name and password you choose."),
		ui.label(8.5, 1.3, "Recent servers"),
	}
	for _, e in ipairs(recent:formspec("recent", 8.5, 1.6, 5.2, function(s)
		return s.address .. ":" .. s.port .. (s.name ~= "" and (" as " .. s.name) or "")
	end)) do
		fs[#fs + 1] = e
	end
	if recent:selected() then
		fs[#fs + 1] = ui.button(8.5, 7.0, 5.2, 0.7, "recent_forget", "Forget this server")
	end
	local list_url = settings:get("serverlist_url") or ""
	fs[#fs + 1] = ui.text(0.3, 6.5, 7.7, 1.2, list_url == "" and "Public server list: not available " ..
			"(no serverlist_url set)." or ("Public server list: not shown here; join a server by its address (" ..
			list_url .. ")."))
	return fs
end

local function keep(fields)
	form.address = fields.join_address or form.address
	form.port = fields.join_port or form.port
	form.name = fields.join_name or form.name
end

local function join(name, password, login_or_register)
	local address, err = checks.address(form.address)
	if not address then
		ui.error(err)
		return
	end
	local port, perr = checks.port(form.port)
	if not port then
		ui.error(perr)
		return
	end
	local player, nerr = checks.player_name(name)
	if not player then
		ui.error(nerr)
		return
	end
	settings:set("address", address)
	settings:set("remote_port", port)
	local _, was_listed = recent_without({address = address, port = port})
	remember({address = address, port = port, name = player})
	write_client_file(pending_path(), {address = address, port = port, name = player, was_listed = was_listed})
	gamedata.mode = "join"
	gamedata.address = address
	gamedata.port = port
	gamedata.playername = player
	gamedata.password = password
	gamedata.selected_world = nil
	gamedata.do_reconnect = false
	gamedata.allow_login_or_register = login_or_register
	menudata.start()
end

function tab:handle(fields)
	keep(fields)
	if recent:handle("recent", fields) then
		local s = recent:selected()
		if s then
			form.address, form.port = s.address, s.port
			if s.name ~= "" then
				form.name = s.name
			end
		end
		return
	end
	if fields.recent_forget then
		local s = recent:selected()
		if s then
			write_client_file(recent_path(), (recent_without(s)))
		end
		recent:refresh()
	elseif fields.join_register then
		local address, err = checks.address(form.address)
		local port, perr = checks.port(form.port)
		if not address or not port then
			ui.error(err or perr)
			return
		end
		-- The reason the last join failed ("Name is not registered") is
		-- answered by this dialog: it goes.
		ui.set_notice(nil)
		ui.open_dialog(dialogs.register({address = address, port = port, name = form.name,
				password = fields.join_password},
				function(name, password)
					form.name = name
					join(name, password, "register")
				end))
	elseif fields.join_go or fields.key_enter then
		join(form.name, fields.join_password or "", "login")
	end
end

ui.add_tab(tab)
