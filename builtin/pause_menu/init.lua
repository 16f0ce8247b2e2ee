-- The in-game menus' state: a small settings page the pause menu opens,
-- saved to the user's configuration file, with the way to the touch
-- layout editor.
local make = core.make_callback_list
core.register_on_formspec_input = make("registered_on_formspec_input")

local FORM_NAME = "__builtin:settings"

-- The settings the page offers: a checkbox or a number field each.
local page = {
	{name = "enable_fog", label = "Fog", kind = "bool"},
	{name = "viewing_range", label = "Viewing range (nodes)", kind = "number", min = 20, max = 4000},
	{name = "fov", label = "Field of view (degrees)", kind = "number", min = 45, max = 160},
}

local translate = core.gettext

local function form()
	-- Clicks as the pause menu that opens it.
	local rows = {"formspec_version[4]size[8,6.2]style_type[button;sound=menu_click]",
		"label[0.5,0.6;" .. core.formspec_escape(translate("Settings")) .. "]"}
	local y = 1.4
	for _, s in ipairs(page) do
		local label = core.formspec_escape(translate(s.label))
		if s.kind == "bool" then
			rows[#rows + 1] = ("checkbox[0.5,%g;%s;%s;%s]"):format(y, s.name, label,
				tostring(core.settings:get_bool(s.name) == true))
		else
			rows[#rows + 1] = ("field[0.5,%g;4,0.8;%s;%s;%s]"):format(y, s.name, label,
				core.formspec_escape(core.settings:get(s.name) or ""))
		end
		y = y + 1.2
	end
	rows[#rows + 1] = ("button_exit[0.5,%g;3.5,0.8;touch_layout;%s]"):format(y,
		core.formspec_escape(translate("Touch layout")))
	rows[#rows + 1] = ("button_exit[5,%g;2.5,0.8;save;%s]"):format(y,
		core.formspec_escape(translate("Save")))
	return table.concat(rows)
end

function core.open_settings()
	core.show_formspec(FORM_NAME, form())
end

-- A number field keeps its setting unless it holds a number in range.
local function accept(s, value)
	if s.kind == "bool" then
		return value == "true" or value == "false", value
	end
	local n = tonumber(value)
	if not n or n ~= n or n < s.min or n > s.max then
		return false
	end
	return true, tostring(n)
end

core.register_on_formspec_input(function(formname, fields)
	if formname ~= FORM_NAME then
		return false
	end
	local changed = false
	for _, s in ipairs(page) do
		local value = fields[s.name]
		if value ~= nil then
			local ok, text = accept(s, value)
			if ok and core.settings:get(s.name) ~= text then
				core.settings:set(s.name, text)
				changed = true
			end
		end
	end
	if changed then
		core.settings:write()
	end
	-- The page closes; the game opens the editor on its next pass.
	if fields.touch_layout then
		core.show_touchscreen_layout()
	end
	return true
end)
