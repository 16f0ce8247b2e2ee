-- The information forms of the built-in layer: the chat commands a player
-- may run and the privileges there are, as two tabs of one form. A click
-- on a row explains it below the list.
local FORM_NAME = "builtin:help_commands"
local TAB_COMMANDS, TAB_PRIVILEGES = 1, 2

-- The row each player chose last, by tab; forgotten when they leave.
local chosen_rows = {}

local function command_rows(name)
	local rows, details = {}, {}
	for i, cmd in ipairs(core.get_allowed_chatcommands(name)) do
		local def = core.registered_chatcommands[cmd]
		rows[i] = "/" .. cmd
		local needs = core.privs_to_string(def.privs, ", ")
		details[i] = core.get_chatcommand_usage(cmd) ..
			(needs ~= "" and "\nNeeds: " .. needs or "")
	end
	return rows, details
end

local function privilege_rows(name)
	local names = {}
	for priv in pairs(core.registered_privileges) do
		names[#names + 1] = priv
	end
	table.sort(names)
	local held = core.get_player_privs(name)
	local rows, details = {}, {}
	for i, priv in ipairs(names) do
		-- Green for what the player holds.
		rows[i] = (held[priv] and "#7FFF7F" or "") .. priv
		details[i] = priv .. ": " .. core.registered_privileges[priv].description ..
			(held[priv] and "\nYou hold it." or "\nYou do not hold it.")
	end
	return rows, details
end

local function build_form(name, tab)
	local rows, details, title
	if tab == TAB_PRIVILEGES then
		rows, details = privilege_rows(name)
		title = "Privileges (yours in green)"
	else
		tab = TAB_COMMANDS
		rows, details = command_rows(name)
		title = "Chat commands you may run"
	end
	local chosen = chosen_rows[name] and chosen_rows[name][tab] or 1
	chosen = math.max(1, math.min(chosen, #rows))
	local escaped = {}
	for i, row in ipairs(rows) do
		-- A leading "#" would be read as a colour: the colour written on
		-- purpose stays, a name is escaped.
		local colour, text = row:match("^(#%x%x%x%x%x%x)(.*)$")
		escaped[i] = (colour or "") .. core.formspec_escape(colour and text or row)
	end
	return "formspec_version[4]size[14,10]" ..
		"tabheader[0,0;tabs;Commands,Privileges;" .. tab .. ";false;false]" ..
		"label[0.4,0.5;" .. core.formspec_escape(title) .. "]" ..
		"textlist[0.4,1;13.2,5.6;rows;" .. table.concat(escaped, ",") .. ";" .. chosen ..
		";false]" ..
		"textarea[0.4,6.9;13.2,1.8;;;" .. core.formspec_escape(details[chosen] or "") .. "]" ..
		"button_exit[5.5,9;3,0.8;close;Close]"
end

function core.chatcommand_help_formspec(name)
	return build_form(name, TAB_COMMANDS)
end

function core.privileges_help_formspec(name)
	return build_form(name, TAB_PRIVILEGES)
end

-- Shows the form on the tab named "commands" or "privileges".
function core.show_help_formspec(name, tab)
	local tab_number = tab == "privileges" and TAB_PRIVILEGES or TAB_COMMANDS
	chosen_rows[name] = {tab = tab_number}
	core.show_formspec(name, FORM_NAME, build_form(name, tab_number))
end

if core.register_on_player_receive_fields then
	core.register_on_player_receive_fields(function(player, formname, fields)
		if formname ~= FORM_NAME then
			return false
		end
		local name = player:get_player_name()
		if fields.quit then
			chosen_rows[name] = nil
			return true
		end
		local state = chosen_rows[name] or {}
		chosen_rows[name] = state
		state.tab = tonumber(fields.tabs) or state.tab or TAB_COMMANDS
		if state.tab ~= TAB_PRIVILEGES then
			state.tab = TAB_COMMANDS
		end
		-- The list reports "CHG:<row>" for a click, "DCL:<row>" for a
		-- double click.
		local row = fields.rows and tonumber(fields.rows:match("^%u%u%u:(%d+)$"))
		if row then
			state[state.tab] = row
		end
		core.show_formspec(name, FORM_NAME, build_form(name, state.tab))
		return true
	end)
	core.register_on_leaveplayer(function(player)
		chosen_rows[player:get_player_name()] = nil
	end)
end
