-- Every player gets the figure of our game when it joins; without it the
-- engine would draw a flat sprite of images we do not ship. The boxes and
-- the eye height are the ones the movement code already uses, so walking,
-- climbing and pointing feel the same as before.
local LOOK = {
	visual = "mesh",
	mesh = "sf_player_character.obj",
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

core.register_on_joinplayer(function(player)
	player:set_properties(LOOK)
	player:hud_add(MINIMAP)
end)
