-- Start a game: the world list with each world's game, making, deleting
-- and the mods of a world, the creative, damage and hosting switches, and
-- for hosting the name, password and port others join with.
local settings = core.settings

local function game_title(gameid)
	for _, game in ipairs(core.get_games()) do
		if game.id == gameid then
			return game.title ~= "" and game.title or game.id
		end
	end
end

local worlds = filterlist.new({
	fetch = core.get_worlds,
	key = function(w) return w.path end,
	text = function(w) return w.name .. " " .. w.gameid end,
	less = function(a, b) return a.name:lower() < b.name:lower() end,
	page_size = 8,
	empty_text = "No worlds yet: make one with New.",
})
menudata.worlds = worlds

local function summarize_mods(world)
	if not world then
		return nil
	end
	-- The game's and the world's own mods, and those of the user folder
	-- the world switches on.
	local ok, result = pcall(core.check_mod_configuration, world.path, dialogs.enabled_world_mods(world))
	if not ok then
		return "Mods: " .. tostring(result)
	end
	if result.error_message then
		return "Mods: " .. result.error_message
	end
	if not result.is_consistent then
		local names = {}
		for _, mod in ipairs(result.unsatisfied_mods) do
			names[#names + 1] = mod.name
		end
		return "Mods missing dependencies: " .. table.concat(names, ", ")
	end
	return ("Mods: %d, all dependencies met"):format(#result.satisfied_mods)
end

-- Selects the world with this path (nil: none) and reads its mods.
function menudata.select_world(path)
	worlds:select_key(path or "")
	menudata.mod_summary = summarize_mods(worlds:selected())
end

-- The index core.get_worlds (and so start and delete_world) gives a world.
function menudata.engine_world_index(world)
	for i, w in ipairs(core.get_worlds()) do
		if w.path == world.path then
			return i
		end
	end
end

local tab = {name = "local", caption = "Start game"}

function tab:on_enter()
	worlds:refresh()
	menudata.select_world(worlds.selected_key or settings:get("menu_last_world"))
end

function tab:get_formspec()
	local esc = ui.esc
	local fs = {
		ui.label(0.3, 1.3, "Worlds"),
		ui.field(3.3, 1.05, 3.7, "world_search", "", worlds.filter),
		ui.button(7.1, 1.05, 1.2, 0.7, "world_search_go", "Search"),
	}
	for _, e in ipairs(worlds:formspec("world", 0.3, 1.9, 8,
			function(w)
				return w.name .. " [" .. w.gameid .. (game_title(w.gameid) and "" or ": game missing") .. "]"
			end)) do
		fs[#fs + 1] = e
	end
	if worlds.fetch_error then
		fs[#fs + 1] = ui.label(0.3, 1.9, "The world list could not be read: " .. worlds.fetch_error)
	end
	fs[#fs + 1] = ui.button(0.3, 7.5, 2.5, 0.8, "new", "New")
	fs[#fs + 1] = ui.button(3.0, 7.5, 2.5, 0.8, "delete", "Delete")
	fs[#fs + 1] = ui.button(5.7, 7.5, 2.6, 0.8, "world_mods", "Mods")

	if menudata.mod_summary then
		fs[#fs + 1] = ui.label(0.3, 7.2, menudata.mod_summary)
	end
	local host = settings:get_bool("menu_host_server")
	fs[#fs + 1] = ui.toggle(8.8, 1.05, 4.9, "toggle_creative", "Creative mode",
			settings:get_bool("creative_mode"))
	fs[#fs + 1] = ui.toggle(8.8, 1.85, 4.9, "toggle_damage", "Enable damage",
			settings:get_bool("enable_damage", true))
	fs[#fs + 1] = ui.toggle(8.8, 2.65, 4.9, "toggle_host", "Host server", host)
	fs[#fs + 1] = ui.field(8.8, 3.9, 4.9, "name", "Name", menudata.player_name or settings:get("name") or "")
	if host then
		fs[#fs + 1] = ui.pwdfield(8.8, 5.0, 4.9, "host_password", "Password")
		fs[#fs + 1] = ui.field(8.8, 6.1, 2.4, "host_port", "Port",
				menudata.host_port or settings:get("port") or "30000")
	end
	fs[#fs + 1] = ui.button(8.8, 7.5, 4.9, 0.8, "play", "Play")
	return fs
end

local function keep_fields(fields)
	if fields.name then
		menudata.player_name = fields.name
	end
	if fields.host_port then
		menudata.host_port = fields.host_port
	end
end

local function play(fields)
	local world = worlds:selected()
	if not world and #worlds.all == 0 and #core.get_worlds() == 0 then
		-- No worlds at all: the launcher's own world (--world) plays, or
		-- it says that none is chosen.
		gamedata.mode = "singleplayer"
		gamedata.playername = menudata.player_name or ""
		gamedata.password = ""
		gamedata.address = ""
		gamedata.port = ""
		gamedata.do_reconnect = false
		gamedata.selected_world = nil
		menudata.start()
		return
	end
	if not world then
		ui.error("Choose a world first, or make one with New.")
		return
	end
	-- The list may be older than the disk: the world or its game may have
	-- gone since.
	local index = menudata.engine_world_index(world)
	if not index then
		worlds:refresh()
		ui.error(("The world \"%s\" is gone."):format(world.name))
		return
	end
	if not game_title(world.gameid) then
		ui.error(("The game \"%s\" of the world \"%s\" is not installed."):format(world.gameid, world.name))
		return
	end
	local host = settings:get_bool("menu_host_server")
	gamedata.selected_world = index
	gamedata.do_reconnect = false
	gamedata.address = ""
	gamedata.allow_login_or_register = "any"
	if host then
		local name, err = checks.player_name(menudata.player_name or settings:get("name"))
		if not name then
			ui.error(err)
			return
		end
		local port, perr = checks.port(fields.host_port or menudata.host_port or settings:get("port") or "30000")
		if not port then
			ui.error(perr)
			return
		end
		settings:set("port", port)
		gamedata.mode = "host"
		gamedata.playername = name
		gamedata.password = fields.host_password or ""
		gamedata.port = port
	else
		gamedata.mode = "singleplayer"
		gamedata.playername = menudata.player_name or ""
		gamedata.password = ""
		gamedata.port = ""
	end
	settings:set("menu_last_world", world.path)
	menudata.start()
end

function tab:handle(fields)
	keep_fields(fields)
	if fields.world_search_go or (fields.key_enter_field == "world_search") then
		worlds:set_filter(fields.world_search)
		return
	end
	if worlds:handle("world", fields) then
		ui.set_notice(nil)
		menudata.select_world(worlds.selected_key)
		return
	end
	-- A text list's "CHG:<row>" (or "DCL:<row>", a double click, which
	-- plays).
	local row = fields.worlds and tonumber(fields.worlds:match("^%a+:(%d+)$") or "")
	if row then
		worlds:select_index(row)
		menudata.select_world(worlds.selected_key)
		if not fields.worlds:find("^DCL:") then
			return
		end
		fields.play = true
	end
	if fields.toggle_creative then
		settings:set_bool("creative_mode", not settings:get_bool("creative_mode"))
	elseif fields.toggle_damage then
		settings:set_bool("enable_damage", not settings:get_bool("enable_damage", true))
	elseif fields.toggle_host then
		settings:set_bool("menu_host_server", not settings:get_bool("menu_host_server"))
	elseif fields.new then
		ui.set_notice(nil)
		ui.open_dialog(dialogs.create_world())
	elseif fields.delete then
		local world = worlds:selected()
		if not world then
			ui.error("Choose the world to delete first.")
		else
			ui.set_notice(nil)
			ui.open_dialog(dialogs.delete_world(world))
		end
	elseif fields.world_mods then
		local world = worlds:selected()
		if not world then
			ui.error("Choose the world whose mods to change first.")
		else
			ui.set_notice(nil)
			ui.open_dialog(dialogs.world_mods(world))
		end
	elseif fields.play or fields.key_enter then
		play(fields)
	end
end

ui.add_tab(tab)
