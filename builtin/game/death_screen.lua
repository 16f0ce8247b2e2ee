-- A dead player sees a screen with one button that respawns it; a player
-- who joins dead sees it again.
local FORM_NAME = "__builtin:death"

function core.show_death_screen(player, reason)
	local formspec = "formspec_version[1]" ..
		"size[11,5.5]" ..
		"bgcolor[#320000b4;true]" ..
		"label[4.85,1.35;" .. core.formspec_escape("You died") .. "]" ..
		"button_exit[4,3;3,0.5;btn_respawn;" .. core.formspec_escape("Respawn") .. "]"
	core.show_formspec(player:get_player_name(), FORM_NAME, formspec)
end

core.register_on_dieplayer(function(player, reason)
	core.show_death_screen(player, reason)
end)

core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	if name and name ~= "" and player:get_hp() == 0 and
			core.settings:get_bool("enable_damage", true) then
		core.show_death_screen(player, nil)
	end
end)

-- Whatever closes the screen respawns: a dead player cannot play on.
core.register_on_player_receive_fields(function(player, formname, fields)
	if formname ~= FORM_NAME then
		return false
	end
	if player:get_hp() == 0 then
		player:respawn()
	end
	return true
end)
