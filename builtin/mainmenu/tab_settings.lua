-- Settings: a searchable list of what the engine reads, an editor for the
-- chosen one with its bounds, key bindings, graphics presets, and a note
-- when a change waits for a restart. Every change is written to the
-- configuration file at once.
local settings = core.settings

local entries = {}
for _, e in ipairs(settings_catalog) do
	if e.name then
		entries[#entries + 1] = e
	end
end

local list = filterlist.new({
	fetch = function() return entries end,
	key = function(e) return e.name end,
	text = function(e) return e.name .. " " .. e.label end,
	page_size = 9,
})

local restart_pending = {}

-- A key setting holds alternatives ("a|b"); the first keyboard or mouse
-- one is the one the menu shows and replaces, gamepad ones stay.
local function key_parts(value)
	local parts = (value or ""):split("|")
	local main, rest = nil, {}
	for _, p in ipairs(parts) do
		if not main and not p:find("^GAMEPAD_") then
			main = p
		else
			rest[#rest + 1] = p
		end
	end
	return main, rest
end

-- Keys the engine binds whatever the setting holds, as the player knows
-- them: Esc always opens the pause menu.
local fixed_keys = {keymap_pause = "Esc"}

local function key_description(key)
	local ok, desc = pcall(core.get_key_description, key)
	return ok and desc ~= "" and desc or key
end

local function shown_value(e)
	local value = settings:get(e.name)
	if e.kind == "key" then
		local main = key_parts(value)
		local fixed = fixed_keys[e.name]
		local shown = {}
		if fixed then
			shown[#shown + 1] = fixed
		end
		if main and not (fixed and main == "KEY_ESCAPE") then
			shown[#shown + 1] = key_description(main)
		end
		return #shown > 0 and table.concat(shown, " or ") or "(none)"
	end
	if value == nil then
		return "(not set)"
	end
	return value
end

local function store(e, value)
	if e.kind == "key" then
		local _, rest = key_parts(settings:get(e.name))
		table.insert(rest, 1, value)
		value = table.concat(rest, "|")
	end
	if settings:get(e.name) == value then
		return
	end
	settings:set(e.name, value)
	-- Some settings only the configuration file may change.
	if settings:get(e.name) ~= value then
		ui.error(("%s can only be changed in the configuration file."):format(e.name))
		return
	end
	if e.restart then
		restart_pending[e.name] = true
	end
	if not settings:write() then
		ui.error("The configuration file could not be written.")
		return
	end
	ui.set_notice(("%s is now %s."):format(e.label, shown_value(e)) ..
			(e.restart and " It takes effect after a restart." or ""))
end

local tab = {name = "settings", caption = "Settings"}

function tab:get_formspec()
	local fs = {
		ui.field(0.3, 1.05, 4.9, "set_search", "", list.filter),
		ui.button(5.3, 1.05, 1.5, 0.7, "set_search_go", "Search"),
	}
	for _, e in ipairs(list:formspec("set", 0.3, 1.9, 6.5, function(e)
		return e.label .. ": " .. shown_value(e)
	end)) do
		fs[#fs + 1] = e
	end
	local e = list:selected()
	local x = 7.3
	if e then
		local bounds = ""
		if e.kind == "int" or e.kind == "float" then
			bounds = ("From %s to %s."):format(tostring(e.min), tostring(e.max))
		elseif e.kind == "enum" then
			bounds = "One of: " .. table.concat(e.values, ", ") .. "."
		elseif e.kind == "key" then
			bounds = "Type a key (a letter, or a name such as KEY_SPACE) and press Set."
		end
		fs[#fs + 1] = ui.label(x, 1.3, e.label)
		fs[#fs + 1] = ui.text(x, 1.6, 6.4, 1.6, ("Setting %s. Now: %s. %s%s"):format(e.name, shown_value(e),
				bounds, e.restart and " Changes take effect after a restart." or ""))
		if e.kind == "bool" then
			fs[#fs + 1] = ui.toggle(x, 3.5, 6.4, "set_toggle", e.label, settings:get_bool(e.name, false))
		elseif e.kind == "enum" then
			fs[#fs + 1] = ui.button(x, 3.5, 6.4, 0.7, "set_next", "Next value")
		else
			fs[#fs + 1] = ui.field(x, 3.5, 4.5, "set_value", "",
					e.kind == "key" and "" or (settings:get(e.name) or ""))
			fs[#fs + 1] = ui.button(x + 4.6, 3.5, 1.8, 0.7, "set_apply", "Set")
		end
		fs[#fs + 1] = ui.button(x, 4.4, 6.4, 0.7, "set_default", "Reset to the default")
	end
	fs[#fs + 1] = ui.label(x, 5.6, "Graphics preset")
	for i, p in ipairs(settings_presets) do
		fs[#fs + 1] = ui.button(x + (i - 1) * 2.15, 5.9, 2.05, 0.7, "preset_" .. p.name, p.label)
	end
	-- Where the on-screen buttons of touch controls sit; the editor is the
	-- engine's own window over the menu (handled beside Quit).
	fs[#fs + 1] = ui.button(x, 6.8, 3.1, 0.7, "touch_layout", "Touch layout")
	if next(restart_pending) then
		local names = {}
		for name in pairs(restart_pending) do
			names[#names + 1] = name
		end
		table.sort(names)
		fs[#fs + 1] = ui.text(x, 7.6, 6.4, 0.8, "Restart the program for: " .. table.concat(names, ", "))
	end
	return fs
end

function tab:handle(fields)
	if fields.set_search_go or fields.key_enter_field == "set_search" then
		list:set_filter(fields.set_search)
		return
	end
	if list:handle("set", fields) then
		ui.set_notice(nil)
		return
	end
	for _, p in ipairs(settings_presets) do
		if fields["preset_" .. p.name] then
			for name, value in pairs(p.values) do
				settings:set(name, value)
			end
			if settings:write() then
				ui.set_notice(("Graphics preset \"%s\" set."):format(p.label))
			else
				ui.error("The configuration file could not be written.")
			end
			return
		end
	end
	local e = list:selected()
	if not e then
		return
	end
	if fields.set_toggle then
		store(e, settings:get_bool(e.name, false) and "false" or "true")
	elseif fields.set_next then
		local current = settings:get(e.name) or ""
		local index = 0
		for i, v in ipairs(e.values) do
			if v == current then
				index = i
			end
		end
		store(e, e.values[index % #e.values + 1])
	elseif fields.set_apply or fields.key_enter_field == "set_value" then
		local value, why = settings_catalog.check(e, fields.set_value)
		if not value then
			ui.error(("%s: %s; kept %s."):format(e.label, why, shown_value(e)))
			return
		end
		store(e, value)
	elseif fields.set_default then
		settings:remove(e.name)
		if e.restart then
			restart_pending[e.name] = true
		end
		if settings:write() then
			ui.set_notice(("%s is back to its default: %s."):format(e.label, shown_value(e)))
		else
			ui.error("The configuration file could not be written.")
		end
	end
end

ui.add_tab(tab)
