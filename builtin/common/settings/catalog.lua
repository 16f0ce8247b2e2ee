-- The settings the menu offers: each with its kind, the bounds the engine
-- holds it to, and whether a change waits for a restart. Defaults are not
-- repeated here: the engine's own defaults answer core.settings:get.
-- kind: "bool", "int", "float", "enum" (values), "string" or "key".
settings_catalog = {
	{section = "Graphics"},
	{name = "viewing_range", label = "Viewing range", kind = "int", min = 20, max = 4000},
	{name = "fov", label = "Field of view", kind = "int", min = 45, max = 160},
	{name = "fps_max", label = "Maximum frame rate", kind = "int", min = 1, max = 4294967295},
	{name = "fps_max_unfocused", label = "Frame rate when the window is not focused", kind = "int", min = 1,
		max = 4294967295},
	{name = "undersampling", label = "Undersampling", kind = "int", min = 1, max = 8},
	{name = "smooth_lighting", label = "Smooth lighting", kind = "bool"},
	{name = "enable_fog", label = "Fog", kind = "bool"},
	{name = "enable_clouds", label = "Clouds", kind = "bool"},
	{name = "enable_3d_clouds", label = "3D clouds", kind = "bool"},
	{name = "cloud_radius", label = "Cloud radius", kind = "int", min = 1, max = 62},
	{name = "leaves_style", label = "Leaves style", kind = "enum", values = {"fancy", "simple", "opaque"}},
	{name = "connected_glass", label = "Connected glass", kind = "bool"},
	{name = "translucent_liquids", label = "Translucent liquids", kind = "bool"},
	{name = "node_highlighting", label = "Node highlighting", kind = "enum", values = {"box", "halo", "none"}},
	{name = "enable_waving_water", label = "Waving water", kind = "bool"},
	{name = "enable_waving_leaves", label = "Waving leaves", kind = "bool"},
	{name = "enable_dynamic_shadows", label = "Dynamic shadows", kind = "bool"},
	{name = "shadow_map_max_distance", label = "Shadow distance", kind = "float", min = 1, max = 1000},
	{name = "enable_post_processing", label = "Post-processing", kind = "bool", restart = true},
	{name = "antialiasing", label = "Antialiasing", kind = "enum", values = {"none", "fsaa", "fxaa", "ssaa"},
		restart = true},
	{name = "enable_particles", label = "Particles", kind = "bool"},
	{name = "enable_minimap", label = "Minimap", kind = "bool"},
	{name = "crosshair_alpha", label = "Crosshair opacity", kind = "int", min = 0, max = 255},
	{name = "show_nametag_backgrounds", label = "Name tag backgrounds", kind = "bool"},
	{name = "fullscreen", label = "Full screen", kind = "bool"},
	{name = "vsync", label = "Vertical sync", kind = "bool"},
	{name = "screen_w", label = "Window width", kind = "int", min = 1, max = 65535, restart = true},
	{name = "screen_h", label = "Window height", kind = "int", min = 1, max = 65535, restart = true},
	{name = "gui_scaling", label = "Menu scale", kind = "float", min = 0.5, max = 20},
	{name = "hud_scaling", label = "HUD scale", kind = "float", min = 0.5, max = 20},
	{name = "font_size", label = "Font size", kind = "int", min = 5, max = 72, restart = true},
	{name = "chat_font_size", label = "Chat font size (0: the font size)", kind = "int", min = 0, max = 72},
	{name = "video_driver", label = "Video driver (empty: the best one)", kind = "enum",
		values = {"", "opengl3", "opengl", "ogles2"}, restart = true},
	{name = "texture_path", label = "Texture pack folder", kind = "string", restart = true},

	{section = "Sound"},
	{name = "enable_sound", label = "Sound", kind = "bool", restart = true},
	{name = "sound_volume", label = "Volume", kind = "float", min = 0, max = 1},
	{name = "sound_volume_unfocused", label = "Volume when not focused", kind = "float", min = 0, max = 1},
	{name = "mute_sound", label = "Mute", kind = "bool"},

	{section = "Controls"},
	{name = "mouse_sensitivity", label = "Mouse sensitivity", kind = "float", min = 0.001, max = 10},
	{name = "invert_mouse", label = "Invert mouse", kind = "bool"},
	{name = "autojump", label = "Jump up single steps by themselves", kind = "bool"},
	{name = "keymap_forward", label = "Key: forward", kind = "key"},
	{name = "keymap_backward", label = "Key: backward", kind = "key"},
	{name = "keymap_left", label = "Key: left", kind = "key"},
	{name = "keymap_right", label = "Key: right", kind = "key"},
	{name = "keymap_jump", label = "Key: jump", kind = "key"},
	{name = "keymap_sneak", label = "Key: sneak", kind = "key"},
	{name = "keymap_aux1", label = "Key: special (fast move)", kind = "key"},
	{name = "keymap_dig", label = "Key: dig", kind = "key"},
	{name = "keymap_place", label = "Key: place", kind = "key"},
	{name = "keymap_inventory", label = "Key: inventory", kind = "key"},
	{name = "keymap_drop", label = "Key: drop item", kind = "key"},
	{name = "keymap_chat", label = "Key: chat", kind = "key"},
	{name = "keymap_cmd", label = "Key: command", kind = "key"},
	{name = "keymap_camera_mode", label = "Key: camera mode", kind = "key"},
	{name = "keymap_toggle_hud", label = "Key: show or hide the HUD", kind = "key"},
	{name = "keymap_screenshot", label = "Key: screenshot", kind = "key"},
	{name = "keymap_pause", label = "Key: pause menu", kind = "key"},

	{section = "Server and network"},
	{name = "name", label = "Player name", kind = "string"},
	{name = "port", label = "Port to host on", kind = "int", min = 1, max = 65535},
	{name = "remote_port", label = "Port to join", kind = "int", min = 1, max = 65535},
	{name = "max_users", label = "Players at most", kind = "int", min = 1, max = 65535},
	{name = "enable_damage", label = "Damage", kind = "bool"},
	{name = "creative_mode", label = "Creative mode", kind = "bool"},
	{name = "server_announce", label = "Announce the server", kind = "bool"},
	{name = "language", label = "Language (empty: the system's)", kind = "string", restart = true},
	{name = "debug_log_level", label = "Log level of debug.txt", kind = "enum",
		values = {"", "none", "error", "warning", "action", "info", "verbose", "trace"}},
}

-- Graphics presets: each a set of the settings above.
settings_presets = {
	{name = "low", label = "Low", values = {viewing_range = "60", smooth_lighting = "false",
		enable_3d_clouds = "false", leaves_style = "opaque", enable_dynamic_shadows = "false",
		enable_waving_water = "false", enable_waving_leaves = "false", undersampling = "2",
		enable_particles = "false"}},
	{name = "medium", label = "Medium", values = {viewing_range = "140", smooth_lighting = "true",
		enable_3d_clouds = "true", leaves_style = "simple", enable_dynamic_shadows = "false",
		enable_waving_water = "false", enable_waving_leaves = "false", undersampling = "1",
		enable_particles = "true"}},
	{name = "high", label = "High", values = {viewing_range = "300", smooth_lighting = "true",
		enable_3d_clouds = "true", leaves_style = "fancy", enable_dynamic_shadows = "true",
		enable_waving_water = "true", enable_waving_leaves = "true", undersampling = "1",
		enable_particles = "true"}},
}

-- The value as it will be stored, or nil and why it is refused.
function settings_catalog.check(entry, text)
	text = (text or ""):trim()
	if entry.kind == "bool" then
		if text ~= "true" and text ~= "false" then
			return nil, "true or false"
		end
		return text
	elseif entry.kind == "int" or entry.kind == "float" then
		local n = tonumber(text)
		if not n or n ~= n or n == math.huge or n == -math.huge then
			return nil, "a number is needed"
		end
		if entry.kind == "int" and n ~= math.floor(n) then
			return nil, "a whole number is needed"
		end
		if n < entry.min or n > entry.max then
			return nil, ("from %s to %s"):format(tostring(entry.min), tostring(entry.max))
		end
		return entry.kind == "int" and ("%d"):format(n) or tostring(n)
	elseif entry.kind == "enum" then
		for _, v in ipairs(entry.values) do
			if v == text then
				return text
			end
		end
		return nil, "one of: " .. table.concat(entry.values, ", ")
	elseif entry.kind == "key" then
		if text == "" then
			return nil, "a key name such as W or KEY_SPACE"
		end
		-- A letter may be typed in either case.
		for _, candidate in ipairs({text, text:upper(), text:lower()}) do
			local ok, sym = pcall(core.normalize_keycode, candidate)
			if ok and sym ~= "" and sym ~= "SYSTEM_SCANCODE_0" then
				return sym
			end
		end
		return nil, ("\"%s\" is no key this program knows"):format(text)
	end
	if text:find("[%c]") then
		return nil, "no control characters"
	end
	return text
end
