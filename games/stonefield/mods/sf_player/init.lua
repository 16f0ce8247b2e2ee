-- Every player gets the figure of our game when it joins; without it the
-- engine would draw a flat sprite of images we do not ship. The boxes and
-- the eye height are the ones the movement code already uses, so walking,
-- climbing and pointing feel the same as before.
local LOOK = {
	visual = "mesh",
	mesh = "sf_player_character.b3d",
	textures = {"sf_player_character.png"},
	-- The model is drawn in world units (ten to a node), feet on y 0.
	visual_size = {x = 1, y = 1, z = 1},
	collisionbox = {-0.3, 0.0, -0.3, 0.3, 1.77, 0.3},
	selectionbox = {-0.3, 0.0, -0.3, 0.3, 1.77, 0.3},
	eye_height = 1.625,
}

-- The minimap in the top right corner; the minimap key cycles its modes,
-- the radar among them. The minimap and radar flags are on unless a mod
-- turns them off.
local MINIMAP = {
	type = "minimap",
	position = {x = 1, y = 0},
	alignment = {x = -1, y = 1},
	offset = {x = -10, y = 10},
	size = {x = 256, y = 256},
}

-- The model's frame ranges (tools/make_player_model.py), played at FPS
-- frames a second: the same ranges drive the player's own figure in the
-- third-person view, so the server's choice for the others never restarts
-- the one the player's client plays for itself.
local FRAMES = {
	stand = {x = 0, y = 40},
	walk = {x = 50, y = 90},
	dig = {x = 100, y = 120},
	walk_dig = {x = 130, y = 170},
}
local FPS = 30
-- A head turn smaller than this (radians) is not sent again: the look
-- changes every step, and each override is a message to every viewer.
local HEAD_STEP = math.rad(2)
-- The head tilts with the look, but no further than a neck can bend.
local HEAD_LIMIT = math.rad(70)

-- Per player name: the animation shown, its speed and the head's tilt.
local shown = {}

local function animation_for(control)
	local walking = control.up or control.down or control.left or control.right
	local working = control.dig or control.place
	local kind = walking and (working and "walk_dig" or "walk") or (working and "dig" or "stand")
	-- A sneaking player walks at half the pace.
	local speed = (walking and control.sneak) and FPS / 2 or FPS
	return kind, speed
end

local function show(player)
	local name = player:get_player_name()
	local state = shown[name]
	if not state then
		return
	end
	local kind, speed = animation_for(player:get_player_control())
	if kind ~= state.kind or speed ~= state.speed then
		state.kind, state.speed = kind, speed
		player:set_animation(FRAMES[kind], speed, 0)
	end
	local tilt = math.max(-HEAD_LIMIT, math.min(HEAD_LIMIT, player:get_look_vertical()))
	if not state.tilt or math.abs(tilt - state.tilt) >= HEAD_STEP then
		state.tilt = tilt
		player:set_bone_override("Head", {
			rotation = {vec = {x = tilt, y = 0, z = 0}, interpolation = 0.1},
		})
	end
end

core.register_on_joinplayer(function(player)
	player:set_properties(LOOK)
	player:set_local_animation(FRAMES.stand, FRAMES.walk, FRAMES.dig, FRAMES.walk_dig, FPS)
	player:hud_add(MINIMAP)
	shown[player:get_player_name()] = {}
	show(player)
end)

core.register_on_leaveplayer(function(player)
	shown[player:get_player_name()] = nil
end)

core.register_globalstep(function()
	for _, player in ipairs(core.get_connected_players()) do
		show(player)
	end
end)
