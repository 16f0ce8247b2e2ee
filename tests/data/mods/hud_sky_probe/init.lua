-- Each "/hud_sky_probe <step>" changes the HUD or the sky of the player
-- who sends it, so a client test can watch one change arrive at a time.
-- Every step answers with "probe <step> done" in the server's log.

local probe_ids = {}

local steps = {}

function steps.hud_add(player)
	probe_ids[player:get_player_name()] = player:hud_add({
		type = "text",
		name = "hud_sky_probe",
		position = {x = 0.25, y = 0.75},
		text = "probe text",
		number = 0xFFAA00,
		alignment = {x = 1, y = 0},
		z_index = 12,
	})
end

function steps.hud_change(player)
	local id = probe_ids[player:get_player_name()]
	player:hud_change(id, "text", "changed text")
	player:hud_change(id, "number", 0x00FF00)
	player:hud_change(id, "z_index", -7)
	player:hud_change(id, "position", {x = 0.5, y = 0.1})
end

function steps.hud_remove(player)
	player:hud_remove(probe_ids[player:get_player_name()])
	probe_ids[player:get_player_name()] = nil
end

function steps.hud_huge(player)
	-- More text than a message can carry: refused, the server goes on.
	local ok, err = pcall(player.hud_add, player, {
		type = "text",
		name = "hud_sky_probe_huge",
		text = string.rep("x", 1024 * 1024),
	})
	core.log("action", "probe hud_huge " .. (ok and "accepted" or "refused: " .. tostring(err)))
end

function steps.sky(player)
	-- High above the ground and held there, so a slow first map cannot
	-- leave the player under it looking at its underside.
	player:set_physics_override({gravity = 0})
	player:set_pos({x = 0, y = 60, z = 0})
	-- Nothing drawn but the clear colour: a plain sky, no bodies, no clouds.
	player:set_sky({
		type = "plain",
		base_color = "#1EC80A",
		clouds = false,
		body_orbit_tilt = 120,
		fog = {fog_distance = -1, fog_start = 2.0},
	})
	-- The built-in hotbar would cover most of the test's small window, and
	-- the hand its lower right corner.
	player:hud_set_flags({hotbar = false, wielditem = false})
	player:set_sun({visible = false, sunrise_visible = false, scale = 2.5})
	player:set_moon({visible = false, scale = 0.5})
	player:set_stars({visible = false, count = 65535, star_color = "#FFFFFF80"})
	player:set_clouds({density = 0.7, height = 180, thickness = 8,
		color = "#F0F0F0E5", shadow = "#101010FF", speed = {x = 1, z = -2}})
end

core.register_chatcommand("hud_sky_probe", {
	params = "<step>",
	description = "Changes the HUD or the sky of the caller (a test step)",
	privs = {},
	func = function(name, param)
		local player = core.get_player_by_name(name)
		local step = steps[param]
		if not player or not step then
			return false, "no such step: " .. param
		end
		step(player)
		core.log("action", "probe " .. param .. " done")
		return true, "probe " .. param .. " done"
	end,
})
