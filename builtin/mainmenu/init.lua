-- The main menu: the last game's error, a player name, Play and Quit, and
-- the editor of the on-screen touch buttons.
-- Choosing and making worlds comes with the menu's content functions.
local esc = core.formspec_escape

-- Results of background jobs come back here; jobs are added by the
-- functions that queue them.
local pending_jobs = {}
function core.async_event_handler(job_id, serialized_result)
	local callback = pending_jobs[job_id]
	pending_jobs[job_id] = nil
	if callback then
		callback(core.deserialize(serialized_result, true))
	end
end

local player_name = ""

local function show_menu()
	local fs = {
		"formspec_version[6]",
		"size[10,7]",
		"label[0.5,0.6;", esc("Ostravelund"), "]",
		"button[6.5,0.2;3,0.7;touch_layout;", esc("Touch layout"), "]",
	}
	if gamedata.errormessage then
		fs[#fs + 1] = "box[0.4,1.1;9.2,1.4;#600000C0]"
		fs[#fs + 1] = "textarea[0.5,1.2;9,1.2;;;" .. esc(gamedata.errormessage) .. "]"
	end
	fs[#fs + 1] = "field[0.5,3.2;5,0.8;name;" .. esc("Name") .. ";" .. esc(player_name) .. "]"
	fs[#fs + 1] = "label[0.5,4.6;" .. esc("No worlds yet") .. "]"
	fs[#fs + 1] = "button[0.5,5.8;4,0.8;play;" .. esc("Play") .. "]"
	fs[#fs + 1] = "button[5.5,5.8;4,0.8;quit;" .. esc("Quit") .. "]"
	core.update_formspec(table.concat(fs))
end

local function play_click()
	if core.sound_play then
		core.sound_play("menu_click", false)
	end
end

function core.button_handler(fields)
	if fields.name then
		player_name = fields.name
	end
	if fields.quit then
		play_click()
		core.close()
	elseif fields.touch_layout then
		play_click()
		core.show_touchscreen_layout()
	elseif fields.play or fields.key_enter then
		play_click()
		gamedata.mode = "singleplayer"
		gamedata.playername = player_name
		gamedata.password = ""
		gamedata.address = ""
		gamedata.port = ""
		gamedata.do_reconnect = false
		gamedata.selected_world = nil
		core.start()
	end
end

function core.event_handler(event)
	if event == "WindowInfoChange" or event == "FullscreenChange" then
		show_menu()
	end
end

show_menu()
