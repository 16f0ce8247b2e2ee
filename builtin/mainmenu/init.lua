-- The main menu: the worlds to play, making and deleting them, the mods a
-- world would load, the last game's error, a player name, and the editor
-- of the on-screen touch buttons.
local esc = core.formspec_escape

-- Results of background jobs come back here, each to the callback its job
-- was queued with.
local pending_jobs = {}
function core.async_event_handler(job_id, serialized_result)
	local callback = pending_jobs[job_id]
	pending_jobs[job_id] = nil
	if callback then
		callback(core.deserialize(serialized_result, true))
	end
end

local function run_in_background(func, param, callback)
	local id = core.do_async_callback(func, core.serialize(param))
	pending_jobs[id] = callback
end

local menu = {
	player_name = "",
	worlds = {},
	games = {},
	selected = nil, -- index into worlds, as get_worlds counts
	page = "main", -- "main", "new" or "delete"
	message = nil, -- the outcome of the last action, shown once
	new_name = "",
	new_game = 1,
	mod_summary = nil, -- of the selected world
}

local function summarize_mods(world)
	if not world then
		return nil
	end
	local ok, result = pcall(core.check_mod_configuration, world.path, {})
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

local function select_world(index)
	if index and menu.worlds[index] then
		menu.selected = index
	else
		menu.selected = nil
	end
	menu.mod_summary = summarize_mods(menu.worlds[menu.selected])
end

local function refresh_worlds()
	menu.worlds = core.get_worlds()
	table.sort(menu.worlds, function(a, b) return a.name:lower() < b.name:lower() end)
	menu.games = core.get_games()
	select_world(menu.selected)
end

-- The index get_worlds (and so start and delete_world) uses for a world of
-- our sorted list.
local function engine_world_index(world)
	for i, w in ipairs(core.get_worlds()) do
		if w.path == world.path then
			return i
		end
	end
end

local function main_page(fs)
	fs[#fs + 1] = "field[0.5,3.2;4.5,0.8;name;" .. esc("Name") .. ";" .. esc(menu.player_name) .. "]"
	fs[#fs + 1] = "label[5.5,2.9;" .. esc("Worlds") .. "]"
	if #menu.worlds == 0 then
		fs[#fs + 1] = "label[5.5,3.5;" .. esc("No worlds yet") .. "]"
	else
		local items = {}
		for i, world in ipairs(menu.worlds) do
			items[i] = esc(world.name .. " [" .. world.gameid .. "]")
		end
		fs[#fs + 1] = "textlist[5.5,3.1;4,2.1;worlds;" .. table.concat(items, ",") .. ";" ..
				(menu.selected or 0) .. ";false]"
	end
	if menu.mod_summary then
		fs[#fs + 1] = "label[0.5,4.6;" .. esc(menu.mod_summary) .. "]"
	end
	fs[#fs + 1] = "button[0.5,5.0;2,0.7;new;" .. esc("New") .. "]"
	fs[#fs + 1] = "button[2.6,5.0;2,0.7;delete;" .. esc("Delete") .. "]"
	fs[#fs + 1] = "button[0.5,5.8;4,0.8;play;" .. esc("Play") .. "]"
	fs[#fs + 1] = "button[5.5,5.8;4,0.8;quit;" .. esc("Quit") .. "]"
end

local function new_page(fs)
	fs[#fs + 1] = "field[0.5,3.2;5,0.8;world_name;" .. esc("World name") .. ";" .. esc(menu.new_name) .. "]"
	if #menu.games == 0 then
		fs[#fs + 1] = "label[0.5,4.4;" .. esc("No games installed") .. "]"
	else
		local items = {}
		for i, game in ipairs(menu.games) do
			items[i] = esc(game.title ~= "" and game.title or game.id)
		end
		fs[#fs + 1] = "textlist[5.5,3.1;4,2.1;games;" .. table.concat(items, ",") .. ";" ..
				menu.new_game .. ";false]"
	end
	fs[#fs + 1] = "button[0.5,5.8;4,0.8;create;" .. esc("Create") .. "]"
	fs[#fs + 1] = "button[5.5,5.8;4,0.8;cancel;" .. esc("Cancel") .. "]"
end

local function delete_page(fs)
	local world = menu.worlds[menu.selected]
	fs[#fs + 1] = "label[0.5,3.2;" .. esc("Delete the world \"" .. world.name .. "\"?") .. "]"
	fs[#fs + 1] = "button[0.5,5.8;4,0.8;confirm_delete;" .. esc("Delete") .. "]"
	fs[#fs + 1] = "button[5.5,5.8;4,0.8;cancel;" .. esc("Cancel") .. "]"
end

local function show_menu()
	local fs = {
		"formspec_version[6]",
		"size[10,7]",
		"label[0.5,0.6;", esc("Ostravelund"), "]",
		"button[6.5,0.2;3,0.7;touch_layout;", esc("Touch layout"), "]",
	}
	local notice = menu.message or gamedata.errormessage
	if notice then
		fs[#fs + 1] = "box[0.4,1.1;9.2,1.4;#600000C0]"
		fs[#fs + 1] = "textarea[0.5,1.2;9,1.2;;;" .. esc(notice) .. "]"
	end
	if menu.page == "new" then
		new_page(fs)
	elseif menu.page == "delete" and menu.worlds[menu.selected] then
		delete_page(fs)
	else
		menu.page = "main"
		main_page(fs)
	end
	core.update_formspec(table.concat(fs))
end

local function play_click()
	core.sound_play("menu_click", false)
end

-- "CHG:3" and "DCL:3" of a text list.
local function list_row(value)
	local row = value and tonumber(value:match("^%a+:(%d+)$"))
	return row
end

local function create_world()
	local game = menu.games[menu.new_game]
	local name = menu.new_name:gsub("^%s+", ""):gsub("%s+$", "")
	if name == "" then
		menu.message = "Give the world a name."
		return
	end
	if not game then
		menu.message = "No game to make the world with."
		return
	end
	local err = core.create_world(name, game.id, {})
	if err then
		menu.message = err
		return
	end
	menu.message = nil
	menu.page = "main"
	menu.new_name = ""
	refresh_worlds()
	for i, world in ipairs(menu.worlds) do
		if world.name == name then
			select_world(i)
		end
	end
end

local function delete_selected()
	local world = menu.worlds[menu.selected]
	local index = world and engine_world_index(world)
	menu.page = "main"
	if not index then
		menu.message = "That world is gone already."
	else
		local err = core.delete_world(index)
		menu.message = err
	end
	menu.selected = nil
	refresh_worlds()
end

local function start_game()
	local world = menu.worlds[menu.selected]
	if not world then
		menu.message = "Choose a world first, or make one with New."
		return
	end
	gamedata.mode = "singleplayer"
	gamedata.playername = menu.player_name
	gamedata.password = ""
	gamedata.address = ""
	gamedata.port = ""
	gamedata.do_reconnect = false
	gamedata.selected_world = engine_world_index(world)
	core.start()
end

function core.button_handler(fields)
	if fields.name then
		menu.player_name = fields.name
	end
	if fields.world_name then
		menu.new_name = fields.world_name
	end
	if fields.worlds then
		select_world(list_row(fields.worlds))
	end
	if fields.games then
		menu.new_game = list_row(fields.games) or menu.new_game
	end

	if fields.quit then
		play_click()
		core.close()
		return
	elseif fields.touch_layout then
		play_click()
		core.show_touchscreen_layout()
	elseif fields.new then
		menu.page = "new"
		menu.message = nil
	elseif fields.create then
		create_world()
	elseif fields.delete then
		if menu.worlds[menu.selected] then
			menu.page = "delete"
		else
			menu.message = "Choose the world to delete first."
		end
	elseif fields.confirm_delete then
		delete_selected()
	elseif fields.cancel then
		menu.page = "main"
		menu.message = nil
	elseif fields.play or (fields.key_enter and menu.page == "main") then
		play_click()
		-- Without worlds the game starts as before: the launcher picks.
		if #menu.worlds == 0 then
			gamedata.mode = "singleplayer"
			gamedata.playername = menu.player_name
			gamedata.password = ""
			gamedata.address = ""
			gamedata.port = ""
			gamedata.do_reconnect = false
			gamedata.selected_world = nil
			core.start()
			return
		end
		start_game()
		if menu.message == nil then
			return
		end
	end
	show_menu()
end

function core.event_handler(event)
	if event == "WindowInfoChange" or event == "FullscreenChange" then
		show_menu()
	end
end

refresh_worlds()
show_menu()

-- The world list is read again in the background, so worlds another
-- program made while the menu was open appear without a restart.
run_in_background(function()
	return #core.get_worlds()
end, nil, function(count)
	if count and count ~= #menu.worlds and menu.page == "main" then
		refresh_worlds()
		show_menu()
	end
end)
