-- The menu's dialogs: new world, delete world, a world's mods, an error
-- too long for the notice line, and the registration of a new account on a
-- server.
dialogs = {}
local settings = core.settings

-- Dialogs with a question and two answers.
local function confirm(question, yes_caption, on_yes, yes_name)
	yes_name = yes_name or "confirm"
	return {
		get_formspec = function()
			return {
				ui.text(0.5, 1.0, ui.width - 1, 2.5, question),
				ui.button(0.5, 4.5, 4, 0.8, yes_name, yes_caption),
				ui.button(5, 4.5, 4, 0.8, "cancel", "Cancel"),
			}
		end,
		handle = function(_, fields)
			if fields.cancel or fields.try_quit then
				ui.close_dialog()
			elseif fields[yes_name] then
				ui.close_dialog()
				on_yes()
			end
		end,
	}
end
dialogs.confirm = confirm

function dialogs.create_world()
	local games = core.get_games()
	table.sort(games, function(a, b) return a.id < b.id end)
	local mapgens = core.get_mapgen_names()
	local default_game = settings:get("menu_last_game") or "stonefield"
	local state = {name = "", seed = "", flags = "", game = 1, mapgen = 1}
	for i, game in ipairs(games) do
		if game.id == default_game then
			state.game = i
		end
	end
	for i, mg in ipairs(mapgens) do
		if mg == (settings:get("mg_name") or "v7") then
			state.mapgen = i
		end
	end

	local dlg = {}
	function dlg.get_formspec()
		local fs = {
			ui.label(0.5, 0.6, "New world"),
			ui.field(0.5, 1.5, 6, "world_name", "World name", state.name),
			ui.field(0.5, 2.7, 6, "cw_seed", "Seed (empty: random)", state.seed),
			ui.field(0.5, 3.9, 6, "cw_flags", "Generator flags (e.g. caves)", state.flags),
			ui.label(7.2, 1.2, "Game"),
		}
		if #games == 0 then
			fs[#fs + 1] = ui.label(7.2, 1.8, "No games installed: add one in Content.")
		end
		for i, game in ipairs(games) do
			local caption = game.title ~= "" and game.title or game.id
			if i == state.game then
				caption = "> " .. caption .. " <"
			end
			if i <= 6 then
				fs[#fs + 1] = ui.button(7.2, 1.5 + (i - 1) * 0.65, 6.3, 0.6, "cw_game_" .. i, caption)
			end
		end
		fs[#fs + 1] = ui.button(0.5, 5.0, 6, 0.7, "cw_mapgen",
				"Map generator: " .. (mapgens[state.mapgen] or "?") .. " (click to change)")
		fs[#fs + 1] = ui.button(0.5, 6.6, 4, 0.8, "create", "Create")
		fs[#fs + 1] = ui.button(5, 6.6, 4, 0.8, "cancel", "Cancel")
		return fs
	end
	function dlg.handle(_, fields)
		state.name = fields.world_name or state.name
		state.seed = fields.cw_seed or state.seed
		state.flags = fields.cw_flags or state.flags
		if fields.cancel or fields.try_quit then
			ui.set_notice(nil)
			ui.close_dialog()
			return
		end
		for name in pairs(fields) do
			local i = tonumber(name:match("^cw_game_(%d+)$") or "")
			if i and games[i] then
				state.game = i
				return
			end
		end
		if fields.cw_mapgen and #mapgens > 0 then
			state.mapgen = state.mapgen % #mapgens + 1
			return
		end
		if not (fields.create or fields.key_enter) then
			return
		end
		local name, err = checks.world_name(state.name, core.get_worlds())
		if not name then
			ui.error(err)
			return
		end
		local game = games[state.game]
		if not game then
			ui.error("No game to make the world with: install one first.")
			return
		end
		-- The game's folder may have gone while the dialog was open.
		if not core.is_dir(game.path) then
			ui.error(("The game \"%s\" is no longer installed (%s is gone)."):format(game.id, game.path))
			return
		end
		-- A text seed is hashed by the engine: kept as typed.
		local seed = state.seed:trim()
		local world_settings = {mg_name = mapgens[state.mapgen] or "v7"}
		if seed ~= "" then
			world_settings.fixed_map_seed = seed
		end
		local flags = state.flags:trim()
		if flags ~= "" then
			if flags:find("[^%w_, ]") then
				ui.error("Generator flags are names separated by commas, such as caves,nodungeons.")
				return
			end
			world_settings.mg_flags = flags
		end
		local create_err = core.create_world(name, game.id, world_settings)
		if create_err then
			ui.error(("The world \"%s\" could not be made: %s"):format(name, create_err))
			return
		end
		settings:set("menu_last_game", game.id)
		ui.set_notice(("Made the world \"%s\" of %s."):format(name, game.id))
		ui.close_dialog()
		menudata.worlds:refresh()
		for _, w in ipairs(menudata.worlds.all) do
			if w.name == name then
				menudata.worlds:set_filter("")
				menudata.select_world(w.path)
			end
		end
	end
	return dlg
end

function dialogs.delete_world(world)
	return confirm(("Delete the world \"%s\" (%s)? Its folder and everything in it is removed:\n%s")
			:format(world.name, world.gameid, world.path), "Delete", function()
		local index = menudata.engine_world_index(world)
		if not index then
			ui.error(("The world \"%s\" is gone already."):format(world.name))
		else
			local err = core.delete_world(index)
			if err then
				ui.error(("The world \"%s\" could not be deleted: %s"):format(world.name, err))
			else
				ui.set_notice(("Deleted the world \"%s\"."):format(world.name))
			end
		end
		menudata.worlds:refresh()
		menudata.select_world(nil)
	end, "confirm_delete")
end

-- The mods of the user folder a world loads: each one on or off, written
-- to the world's world.zm as load_mod_<name>, the file the server reads.
-- Only the mods switched here are written: every other line of the file
-- (the world's settings, comments, a mod tied to one folder) stays as it
-- was.
local function mod_is_on(value, mod)
	if value == nil or value == "false" or value == "nil" then
		return false
	end
	-- A yes value takes the mod from every folder; any other text names the
	-- one folder to take it from.
	return core.is_yes(value) or value == mod.virtual_path
end

-- The mods of the user folder, sorted by name; or nil and why the folder
-- could not be read.
local function user_mods()
	local ok, list = pcall(core.get_mod_list, core.get_modpath(), "mods")
	if not ok then
		return nil, tostring(list)
	end
	local mods = {}
	for _, mod in ipairs(list) do
		if not mod.is_modpack then
			mods[#mods + 1] = mod
		end
	end
	table.sort(mods, function(a, b) return a.name < b.name end)
	return mods
end

-- The user folder's mods a world's world.zm switches on, as
-- core.check_mod_configuration takes them: each one's virtual path to its
-- folder.
function dialogs.enabled_world_mods(world)
	local conf = Settings(world.path .. "/world.zm")
	local selected = {}
	for _, mod in ipairs(user_mods() or {}) do
		if mod_is_on(conf:get("load_mod_" .. mod.name), mod) then
			selected[mod.virtual_path] = mod.path
		end
	end
	return selected
end

function dialogs.world_mods(world)
	local conf_path = world.path .. "/world.zm"
	local mods, read_error = user_mods()
	mods = mods or {}
	local conf = Settings(conf_path)
	local was_on, enabled = {}, {}
	for _, mod in ipairs(mods) do
		was_on[mod.name] = mod_is_on(conf:get("load_mod_" .. mod.name), mod)
		enabled[mod.name] = was_on[mod.name]
	end
	local list_view = filterlist.new({
		fetch = function() return mods end,
		key = function(m) return m.name end,
		text = function(m) return m.name .. " " .. (m.description or "") end,
		page_size = 8,
	})

	local dlg = {}
	function dlg.get_formspec()
		local fs = {ui.label(0.5, 0.6, ("Mods of the world \"%s\" (click one to switch it)"):format(world.name))}
		if read_error then
			fs[#fs + 1] = ui.label(0.5, 1.2, "The mod folder could not be read: " .. read_error)
		elseif #mods == 0 then
			fs[#fs + 1] = ui.text(0.5, 1.2, 12, 1.5, "No mods installed. Put mods in " .. core.get_modpath() ..
					", then come back here.")
		end
		-- With no mods the text above says why the list is empty.
		if #mods > 0 then
			for _, e in ipairs(list_view:formspec("wm", 0.5, 1.2, 6.5, function(m)
				return (enabled[m.name] and "[on] " or "[off] ") .. m.name
			end)) do
				fs[#fs + 1] = e
			end
		end
		local selected = list_view:selected()
		if selected then
			fs[#fs + 1] = ui.text(7.3, 1.2, 6.2, 5, selected.name .. "\n\n" ..
					(selected.description ~= "" and selected.description or "No description."))
		end
		fs[#fs + 1] = ui.button(0.5, 7.5, 4, 0.8, "wm_save", "Save")
		fs[#fs + 1] = ui.button(5, 7.5, 4, 0.8, "cancel", "Cancel")
		return fs
	end
	function dlg.handle(_, fields)
		if fields.cancel or fields.try_quit then
			ui.close_dialog()
			return
		end
		if list_view:handle("wm", fields) then
			local mod = list_view:selected()
			if mod then
				enabled[mod.name] = not enabled[mod.name]
			end
			return
		end
		if fields.wm_save then
			if not core.is_dir(world.path) then
				ui.error(("The world \"%s\" is gone."):format(world.name))
				ui.close_dialog()
				return
			end
			-- Read again: the server may have rewritten the file since the
			-- dialog opened.
			conf = Settings(conf_path)
			for _, mod in ipairs(mods) do
				if enabled[mod.name] ~= was_on[mod.name] then
					conf:set("load_mod_" .. mod.name, enabled[mod.name] and "true" or "false")
				end
			end
			if not conf:write() then
				ui.error("Could not write " .. conf_path)
				return
			end
			-- The mods switched on take part in the check, so a missing
			-- dependency of one is told now, not when the world fails to
			-- start.
			local checked, result = pcall(core.check_mod_configuration, world.path,
					dialogs.enabled_world_mods(world))
			if not checked then
				result = {error_message = tostring(result)}
			end
			if result.error_message then
				ui.error(result.error_message)
			elseif not result.is_consistent then
				local names = {}
				for _, mod in ipairs(result.unsatisfied_mods) do
					names[#names + 1] = mod.name
				end
				ui.error("Saved, but these mods miss dependencies: " .. table.concat(names, ", "))
			else
				ui.set_notice(("Saved the mods of \"%s\"."):format(world.name))
			end
			ui.close_dialog()
		end
	end
	return dlg
end

-- An error in full, over the whole form: a mod's error names the file, then
-- the line and the reason, then the stack, and a mod author must read all
-- of it, wrapped and scrollable.
function dialogs.error_message(text)
	local dlg = {}
	function dlg.get_formspec()
		return {
			ui.label(0.5, 0.6, "Error"),
			ui.text(0.5, 1.1, ui.width - 1, ui.height - 2.6, text),
			ui.button(ui.width / 2 - 2, ui.height - 1.2, 4, 0.8, "error_ok", "OK"),
		}
	end
	function dlg.handle(_, fields)
		if fields.error_ok or fields.try_quit or fields.key_enter then
			ui.close_dialog()
		end
	end
	return dlg
end

-- A new account: the name and the password twice, then the game starts
-- with registration asked for. A password typed on the Join tab is kept:
-- it stands in for an empty first field, so typing it once more confirms
-- it.
function dialogs.register(server, on_register)
	local state = {name = server.name or "", password = server.password or ""}
	local dlg = {}
	function dlg.get_formspec()
		-- Wrapped texts: an address may be as long as a host name gets, and
		-- the hint is longer than a field's caption may be.
		local fs = {
			ui.text(0.5, 0.25, ui.width - 1, 0.9,
					("Register a new account on %s:%s"):format(server.address, server.port)),
			ui.field(0.5, 1.6, 6, "reg_name", "Name", state.name),
			ui.pwdfield(0.5, 2.8, 6, "reg_password", "Password"),
			ui.pwdfield(0.5, 4.0, 6, "reg_confirm", "Password again"),
			ui.button(0.5, 5.5, 4, 0.8, "reg_go", "Register and join"),
			ui.button(5, 5.5, 4, 0.8, "cancel", "Cancel"),
		}
		if state.password ~= "" then
			fs[#fs + 1] = ui.text(7, 2.8, ui.width - 7.5, 1.9,
					"Left empty, the password typed on the Join tab is taken.")
		end
		return fs
	end
	function dlg.handle(_, fields)
		state.name = fields.reg_name or state.name
		if fields.cancel or fields.try_quit then
			ui.close_dialog()
			return
		end
		if not (fields.reg_go or fields.key_enter) then
			return
		end
		local name, err = checks.player_name(state.name)
		if not name then
			ui.error(err)
			return
		end
		local password = fields.reg_password or ""
		if password == "" then
			password = state.password
		end
		if password ~= (fields.reg_confirm or "") then
			ui.error("The two passwords differ.")
			return
		end
		ui.close_dialog()
		on_register(name, password)
	end
	return dlg
end
