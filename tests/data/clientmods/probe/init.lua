-- Once a second this mod reads every getter of core.localplayer (and the
-- camera's and minimap's state when they exist) into its mod storage, which
-- lives in the client's mod storage database under the user folder. It shows
-- one HUD text of its own, keeps a looping sound playing, and adds a local
-- particle spawner when the player sends ".probe_spark".
probe = {storage = core.get_mod_storage(), readings = 0}

local since_last = 1

local function read_player(p)
	local r = {
		name = p:get_name(),
		pos = p:get_pos(),
		velocity = p:get_velocity(),
		last_pos = p:get_last_pos(),
		last_velocity = p:get_last_velocity(),
		last_look_horizontal = p:get_last_look_horizontal(),
		last_look_vertical = p:get_last_look_vertical(),
		hp = p:get_hp(),
		breath = p:get_breath(),
		wield_index = p:get_wield_index(),
		wielded_item = p:get_wielded_item():to_string(),
		attached = p:is_attached(),
		touching_ground = p:is_touching_ground(),
		in_liquid = p:is_in_liquid(),
		in_liquid_stable = p:is_in_liquid_stable(),
		climbing = p:is_climbing(),
		swimming_vertical = p:swimming_vertical(),
		move_resistance = p:get_move_resistance(),
		physics = p:get_physics_override(),
		control = p:get_control(),
		movement_acceleration = p:get_movement_acceleration(),
		movement_speed = p:get_movement_speed(),
		movement = p:get_movement(),
		armor_groups = p:get_armor_groups(),
	}
	if core.camera then
		r.camera_mode = core.camera:get_camera_mode()
		r.camera_pos = core.camera:get_pos()
	end
	if core.ui.minimap then
		r.minimap_mode = core.ui.minimap:get_mode()
	end
	return r
end

core.register_globalstep(function(dtime)
	since_last = since_last + dtime
	if since_last < 1 then
		return
	end
	since_last = 0
	local p = core.localplayer
	if not p then
		return
	end
	if not probe.hud then
		probe.hud = p:hud_add({type = "text", name = "probe_view", text = "probe view",
			position = {x = 0.5, y = 0.1}, number = 0xFFFF00, alignment = {x = 0, y = 0}})
	end
	if not probe.sound then
		probe.sound = core.sound_play("probe_hum", {loop = true, gain = 0.5})
	end
	probe.readings = probe.readings + 1
	probe.storage:set_string("readings", core.write_json(read_player(p)))
end)

core.register_on_sending_chat_message(function(message)
	if message ~= ".probe_spark" then
		return false
	end
	probe.spawner = core.add_particlespawner({
		amount = 10, time = 2, texture = "probe_spark.png",
		pos = {min = {x = -1, y = 0, z = -1}, max = {x = 1, y = 2, z = 1}},
	})
	core.display_chat_message("probe spawner " .. string.format("%d", probe.spawner))
	return true
end)
