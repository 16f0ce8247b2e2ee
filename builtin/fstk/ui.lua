-- The menu's form toolkit: a row of tab buttons, a stack of dialogs shown
-- over the tabs, one notice line for the outcome of the last action, and
-- the dispatch of a form's fields to whatever is showing. A page (tab or
-- dialog) is a table with
--   get_formspec(page, layout) -> list of element strings
--   handle(page, fields)       -> nothing; changes state, opens dialogs
--   on_enter(page)             -> optional, when it comes to the front
-- Every string that reaches the form from outside (names, descriptions,
-- file contents) goes through esc.
ui = {
	tabs = {},
	current = nil,
	dialogs = {},
	notice = nil,
	notice_is_error = false,
	-- The form's size in real coordinates; pages place within it.
	width = 14,
	height = 9.5,
}

local esc = core.formspec_escape
ui.esc = esc

function ui.add_tab(page)
	assert(type(page.name) == "string" and page.name ~= "")
	ui.tabs[#ui.tabs + 1] = page
	if not ui.current then
		ui.current = page
	end
end

function ui.find_tab(name)
	for _, page in ipairs(ui.tabs) do
		if page.name == name then
			return page
		end
	end
end

function ui.show_tab(name)
	local page = ui.find_tab(name)
	if not page then
		return
	end
	ui.current = page
	if page.on_enter then
		page:on_enter()
	end
end

function ui.open_dialog(page)
	ui.dialogs[#ui.dialogs + 1] = page
	if page.on_enter then
		page:on_enter()
	end
end

function ui.close_dialog()
	ui.dialogs[#ui.dialogs] = nil
	local top = ui.dialogs[#ui.dialogs] or ui.current
	if top and top.on_enter then
		top:on_enter()
	end
end

function ui.top()
	return ui.dialogs[#ui.dialogs] or ui.current
end

-- The notice stays until the next action clears or replaces it.
function ui.set_notice(text, is_error)
	ui.notice = text
	ui.notice_is_error = text ~= nil and is_error or false
end

function ui.error(text)
	ui.set_notice(text, true)
end

function ui.button(x, y, w, h, name, caption)
	return ("button[%g,%g;%g,%g;%s;%s]"):format(x, y, w, h, name, esc(caption))
end

function ui.label(x, y, text)
	return ("label[%g,%g;%s]"):format(x, y, esc(text))
end

function ui.field(x, y, w, name, caption, value)
	return ("field[%g,%g;%g,0.7;%s;%s;%s]"):format(x, y, w, name, esc(caption), esc(value or ""))
end

function ui.pwdfield(x, y, w, name, caption)
	return ("pwdfield[%g,%g;%g,0.7;%s;%s]"):format(x, y, w, name, esc(caption))
end

-- A read-only block of text, wrapped by the form.
function ui.text(x, y, w, h, text)
	return ("textarea[%g,%g;%g,%g;;;%s]"):format(x, y, w, h, esc(text))
end

-- An on/off switch drawn as a button whose caption tells the state.
function ui.toggle(x, y, w, name, caption, on)
	return ui.button(x, y, w, 0.7, name, caption .. ": " .. (on and "on" or "off"))
end

local function tab_row(fs)
	local x = 0.3
	for _, page in ipairs(ui.tabs) do
		local caption = page.caption
		if page == ui.current then
			caption = "[ " .. caption .. " ]"
		end
		fs[#fs + 1] = ui.button(x, 0.2, 2.3, 0.7, "tab_" .. page.name, caption)
		x = x + 2.4
	end
end

function ui.formspec()
	local fs = {
		"formspec_version[6]",
		("size[%g,%g]"):format(ui.width, ui.height),
		-- Every button clicks as it is pressed: the form plays the sound
		-- before the page hears of the press.
		"style_type[button;sound=menu_click]",
	}
	local top = ui.top()
	if #ui.dialogs == 0 then
		tab_row(fs)
	end
	if top then
		for _, element in ipairs(top:get_formspec()) do
			fs[#fs + 1] = element
		end
	end
	if ui.notice then
		local text = (ui.notice_is_error and "Error: " or "") .. ui.notice
		fs[#fs + 1] = ui.text(0.3, ui.height - 1.1, ui.width - 0.6, 0.9, text)
	end
	return table.concat(fs)
end

function ui.update()
	core.update_formspec(ui.formspec())
end

-- One form submission. A page's failure is shown as a notice and leaves
-- the menu as it was: a fault in one page never closes the menu.
local answers = 0
function ui.handle(fields)
	-- The names only, never the values: fields hold passwords.
	answers = answers + 1
	local names = {}
	for name in pairs(fields) do
		names[#names + 1] = name
	end
	table.sort(names)
	core.log("info", ("Main menu: answer %d: %s"):format(answers, table.concat(names, " ")))
	if #ui.dialogs == 0 then
		for _, page in ipairs(ui.tabs) do
			if fields["tab_" .. page.name] then
				ui.set_notice(nil)
				ui.show_tab(page.name)
				ui.update()
				return
			end
		end
	end
	local top = ui.top()
	if top then
		local ok, err = pcall(top.handle, top, fields)
		-- Once a game is starting the form is no longer shown: a notice
		-- would go unseen, so the error goes to the engine.
		if not ok and ui.leaving then
			error(err, 0)
		elseif not ok then
			core.log("error", "Main menu: " .. tostring(err))
			ui.error(tostring(err))
		end
	end
	ui.update()
end
