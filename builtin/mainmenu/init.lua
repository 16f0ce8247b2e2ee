-- The main menu: tabs to start a local game, join a server, change
-- settings, look after installed content and read about the program;
-- dialogs for new worlds, deleting, a world's mods and registering; the
-- last game's error shown once; a Quit button, and the touch layout editor
-- from the settings tab.
local menu_dir = debug.getinfo(1, "S").source:sub(2):match("^(.*)[/\\]") or "."
local builtin_dir = menu_dir:match("^(.*)[/\\]") or ".."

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

function core.handle_async(func, param, callback)
	local id = core.do_async_callback(func, core.serialize(param))
	pending_jobs[id] = callback
end

menudata = {}

dofile(builtin_dir .. "/fstk/ui.lua")
dofile(builtin_dir .. "/common/filterlist.lua")
dofile(builtin_dir .. "/common/settings/catalog.lua")
dofile(menu_dir .. "/checks.lua")
dofile(menu_dir .. "/dialogs.lua")
dofile(menu_dir .. "/tab_local.lua")
dofile(menu_dir .. "/tab_online.lua")
dofile(menu_dir .. "/tab_settings.lua")
dofile(menu_dir .. "/tab_content.lua")
dofile(menu_dir .. "/tab_about.lua")

-- Starts the game the tab put in gamedata. The settings are written
-- first, so what the player chose survives a crash of the game.
function menudata.start()
	core.settings:set("menu_last_tab", ui.current.name)
	core.settings:write()
	core.start()
	ui.leaving = true
end

-- The top row's own buttons, beside the tabs.
local base_formspec = ui.formspec
function ui.formspec()
	local text = base_formspec()
	if #ui.dialogs == 0 then
		text = text .. ui.button(ui.width - 1.6, 0.2, 1.3, 0.7, "quit", "Quit")
	end
	return text
end

local base_handle = ui.handle
function ui.handle(fields)
	if #ui.dialogs == 0 and fields.quit then
		core.close()
		return
	end
	if fields.touch_layout then
		core.show_touchscreen_layout()
		return
	end
	base_handle(fields)
end

function core.button_handler(fields)
	ui.handle(fields)
end

function core.event_handler(event)
	if event == "WindowInfoChange" or event == "FullscreenChange" or event == "MenuQuit" then
		ui.update()
	end
end

-- The notice line shows two lines of text: a longer message, or one of
-- several lines (a mod's error with its stack), gets a dialog of its own.
local NOTICE_CHARACTERS = 120
local message = gamedata.errormessage or ""
if message ~= "" and (#message > NOTICE_CHARACTERS or message:find("\n")) then
	ui.open_dialog(dialogs.error_message(message))
elseif message ~= "" then
	ui.error(message)
elseif core.is_first_run then
	ui.set_notice("Welcome! Make a world with New, then press Play; or join a server in Join game.")
end

-- Without the clouds the menu shows its sky colour (or a background a
-- script set).
core.set_clouds(core.settings:get_bool("menu_clouds", true))

local last_tab = core.settings:get("menu_last_tab") or ""
ui.show_tab(ui.find_tab(last_tab) and last_tab or "local")
ui.update()

-- The world list is read again in the background, so worlds another
-- program made while the menu was open appear without a restart.
core.handle_async(function()
	return #core.get_worlds()
end, nil, function(count)
	if count and count ~= #menudata.worlds.all and #ui.dialogs == 0 then
		menudata.worlds:refresh()
		ui.update()
	end
end)
