-- A new player's first minutes. The engine's spawn is the first dry land
-- near the origin, which is as often a beach or a snowfield as a wood: a
-- player with no tree in sight has nothing to start from. Our game picks a
-- spot of grassland once per world, before anyone joins, from the map
-- generator's noise alone (no map needs to be made for it), so a newcomer
-- arrives there and is never moved after. An apple tree is grown in front
-- of that spot when its part of the map is made, so the first trunk is
-- always a few steps away. A player's first join also shows a hint.
local S = core.get_translator("sf_start")
local storage = core.get_mod_storage()

-- Columns are tried this far apart, out to this distance from the origin,
-- nearest first, for at most this long (microseconds): a server start
-- stays quick whatever the seed.
local STEP, RADIUS, BUDGET_US = 16, 1600, 200000
-- The tree stands this many nodes in front of the spawn, where a new
-- player looks (a look straight ahead, yaw 0, faces +z): within the hand's
-- reach without a step.
local TREE_AHEAD = 3
-- The apple tree's extent from its root (sf_mapgen's shape, with a node to
-- spare): it is grown wholly inside one map chunk, whose generation is the
-- only moment it can be added before anyone sees the place.
local CROWN_RADIUS, TREE_HEIGHT = 6, 12
-- The generator's spawn level is this far above the ground it predicts
-- (for the default generator; others are near enough).
local LEVEL_ABOVE_GROUND = 2

-- The spawn, as the world stored it: a position string. Worlds from before
-- the tree was grown keep theirs.
local SPAWN_KEY = "spawn"
-- The root of the tree still to grow at the spawn, until its map chunk is
-- made.
local TREE_KEY = "spawn_tree"

local spawn = core.string_to_pos(storage:get_string(SPAWN_KEY))
local tree = core.string_to_pos(storage:get_string(TREE_KEY))
local searched = spawn ~= nil

local function engine_spawn_fixed()
	local text = core.settings:get("static_spawnpoint")
	return text ~= nil and text ~= ""
end

-- The ground the generator will make in the column and the biome there,
-- from noise; nil for a column that is water, too high or otherwise no
-- place to stand.
local function predicted(x, z)
	local level = core.get_spawn_level(x, z)
	if not level then
		return nil
	end
	local ground = level - LEVEL_ABOVE_GROUND
	local data = core.get_biome_data({x = x, y = ground, z = z})
	return ground, data and data.biome
end

-- The map chunk (min and max node positions) holding a node, as the
-- engine lays chunks out: whole chunks of chunksize blocks, the one at the
-- origin reaching half a chunk below it.
local function chunk_of(pos)
	local size = core.get_mapgen_chunksize()
	local minp, maxp = {}, {}
	for _, axis in ipairs({"x", "y", "z"}) do
		local c = math.max(size[axis], 1)
		local offset = -math.floor(c / 2)
		local block = math.floor(pos[axis] / 16)
		local first = math.floor((block - offset) / c) * c + offset
		minp[axis] = first * 16
		maxp[axis] = (first + c) * 16 - 1
	end
	return minp, maxp
end

local function inside(pos, minp, maxp)
	return pos.x >= minp.x and pos.x <= maxp.x and pos.y >= minp.y and pos.y <= maxp.y and
		pos.z >= minp.z and pos.z <= maxp.z
end

-- Whether the column at (x, z) makes a spawn with the tree in front: the
-- spawn on grassland, the ground to the tree within a node of the spawn's
-- (a tree standing lower would hold its crown before the newcomer's eyes),
-- the tree's root on grassland and the tree with the spawn inside one
-- chunk. Returns the ground height, and whether the place is at least
-- grassland (a fallback when no column fits).
local function fits(x, z, grassland)
	local ground, biome = predicted(x, z)
	if not ground or biome ~= grassland then
		return nil, false
	end
	local last
	for ahead = 1, TREE_AHEAD do
		local g, b = predicted(x, z + ahead)
		if not g or math.abs(g - ground) > 1 or (ahead == TREE_AHEAD and b ~= grassland) then
			return nil, true
		end
		last = g
	end
	local root = {x = x, y = last + 1, z = z + TREE_AHEAD}
	local minp, maxp = chunk_of(root)
	-- A node of slack below and above for what the noise did not say.
	local low = vector.offset(root, -CROWN_RADIUS, -LEVEL_ABOVE_GROUND - 1, -CROWN_RADIUS)
	local high = vector.offset(root, CROWN_RADIUS, TREE_HEIGHT + 1, CROWN_RADIUS)
	if not inside(low, minp, maxp) or not inside(high, minp, maxp) or
			not inside({x = x, y = ground, z = z}, minp, maxp) then
		return nil, true
	end
	return ground, true
end

-- The columns to try, ring by ring from the origin outwards, until one
-- fits or the time is up; the first grassland column is the fallback.
local function find_spot(grassland)
	local started = core.get_us_time()
	local fallback
	local function try(x, z)
		-- -0 + 0 is 0: no "-0" in the logged position.
		x, z = x + 0, z + 0
		local ground, grass = fits(x, z, grassland)
		if ground then
			return {x = x, y = ground, z = z}
		end
		if grass and not fallback then
			local g = predicted(x, z)
			fallback = {x = x, y = g, z = z}
		end
	end
	local found = try(0, 0)
	if found then
		return found, true
	end
	for ring = STEP, RADIUS, STEP do
		for i = -ring, ring - STEP, STEP do
			found = try(i, -ring) or try(ring, i) or try(-i, ring) or try(-ring, -i)
			if found then
				return found, true
			end
		end
		if core.get_us_time() - started > BUDGET_US then
			break
		end
	end
	return fallback, false
end

-- Where a player stands on ground at height y: on its top face.
local function stand_on(x, y, z)
	return {x = x, y = y + 0.5, z = z}
end

local function choose()
	if searched or engine_spawn_fixed() then
		return
	end
	searched = true
	local grassland = core.get_biome_id("grassland")
	local generator = core.get_mapgen_setting("mg_name")
	if not grassland or generator == "singlenode" or generator == "flat" then
		-- A world without our biomes, or one ground all over (where our
		-- spot would be no better than the engine's): the engine's spawn
		-- is as good as any.
		return
	end
	local ground, with_tree = find_spot(grassland)
	if not ground then
		core.log("action", "sf_start: no grassland found; " ..
			"new players start where the engine puts them")
		return
	end
	spawn = stand_on(ground.x, ground.y, ground.z)
	storage:set_string(SPAWN_KEY, core.pos_to_string(spawn))
	if with_tree then
		tree = {x = ground.x, y = ground.y + 1, z = ground.z + TREE_AHEAD}
		storage:set_string(TREE_KEY, core.pos_to_string(tree))
	end
	core.log("action", "sf_start: spawn at " .. core.pos_to_string(spawn) .. " (" ..
		(with_tree and "grassland, a tree to grow in front" or "grassland, no room for a tree") .. ")")
end

-- The mapgen voxel manipulator's node names, and what stands on the ground
-- (trees and plants) told from the ground itself.
local function tree_part(name)
	return core.get_item_group(name, "tree") > 0 or core.get_item_group(name, "leaves") > 0 or
		name == "sf_base:apple"
end

local function solid_ground(name)
	local def = core.registered_nodes[name]
	return def ~= nil and def.walkable and not tree_part(name)
end

-- The top of the ground in a column of the chunk being made, looked for
-- near the predicted height: the highest solid node with room above it.
local function ground_in(vm, x, z, near, minp, maxp)
	local top = math.min(near + 8, maxp.y - TREE_HEIGHT)
	local open = false
	for y = top, math.max(near - 8, minp.y), -1 do
		local name = vm:get_node_at({x = x, y = y, z = z}).name
		if solid_ground(name) then
			if open then
				return y
			end
		else
			local def = core.registered_nodes[name]
			if def and (def.liquidtype or "none") ~= "none" then
				return nil
			end
			open = true
		end
	end
end

-- Grows the spawn's tree in the chunk being made, then clears the way to
-- it: the newcomer's room, and the line from the eyes to the trunk, which
-- another tree's leaves or trunk (or a branch of this one, where the ground
-- falls away more than the noise said) would block.
local function grow_tree(minp, maxp)
	local vm = core.get_mapgen_object("voxelmanip")
	local root_ground = ground_in(vm, tree.x, tree.z, tree.y - 1, minp, maxp)
	if not root_ground then
		core.log("warning", "sf_start: no ground for the tree at " .. core.pos_to_string(tree))
	else
		local root = {x = tree.x, y = root_ground + 1, z = tree.z}
		-- The trunk takes only air and leaves: a plant or another tree's
		-- trunk at its foot would leave it standing on that.
		for dy = 0, 2 do
			local p = vector.offset(root, 0, dy, 0)
			if vm:get_node_at(p).name ~= "air" then
				vm:set_node_at(p, {name = "air"})
			end
		end
		core.spawn_tree_on_vmanip(vm, root, sf_mapgen.apple_tree)

		local predicted_ground = math.floor(spawn.y)
		for ahead = 0, TREE_AHEAD - 1 do
			local x, z = spawn.x, spawn.z + ahead
			local g = ground_in(vm, x, z, predicted_ground, minp, maxp)
			if ahead == 0 then
				if g and g < predicted_ground then
					-- Lower than the noise said: those who come later
					-- stand on it rather than drop onto it.
					spawn = stand_on(x, g, z)
					storage:set_string(SPAWN_KEY, core.pos_to_string(spawn))
				end
				-- Whoever stands at the spawn already has room there.
				g = math.min(g or predicted_ground, predicted_ground)
			end
			-- From the ground up to the eyes of one standing at the spawn.
			for y = (g or predicted_ground) + 1, math.max(predicted_ground, g or predicted_ground) + 2 do
				local p = {x = x, y = y, z = z}
				local name = vm:get_node_at(p).name
				if tree_part(name) or (ahead == 0 and solid_ground(name)) then
					vm:set_node_at(p, {name = "air"})
				end
			end
		end
		vm:calc_lighting()
		vm:write_to_map()
		core.log("action", "sf_start: tree grown at " .. core.pos_to_string(root))
	end
	tree = nil
	storage:set_string(TREE_KEY, "")
end

core.register_on_generated(function(minp, maxp)
	if tree and inside(tree, minp, maxp) then
		grow_tree(minp, maxp)
	end
end)

-- The map generator exists once the server runs: the first step chooses,
-- before any player can have finished joining.
core.after(0, choose)

core.register_on_newplayer(function(player)
	choose()
	if spawn and not engine_spawn_fixed() then
		player:set_pos(spawn)
	end
end)
-- Ours runs before the built-in placement, which then puts a newcomer
-- arriving where another player stands beside them.
do
	local list = core.registered_on_newplayers
	table.insert(list, 1, table.remove(list))
end

core.register_on_respawnplayer(function(player)
	if spawn and not engine_spawn_fixed() then
		player:set_pos(spawn)
		return true
	end
end)

-- The hint: shown on a player's first join only (remembered with the
-- player), at the top of the screen for HINT_SECONDS, on a dark band that
-- keeps its white text readable over a bright sky or clouds.
local HINT_KEY = "sf_start:hint_shown"
local HINT_SECONDS = 30
local HINT = S("Dig a tree trunk with your hand (hold the left mouse button on it).") .. "\n" ..
	S("Press I for your inventory: its recipes show how wood becomes tools.")
local HINT_AT = {x = 0.5, y = 0.2}
-- The band: the window's whole width (so that no translation outgrows it)
-- and, in HUD pixels, two lines of text with room above and below.
local BAND_HEIGHT = 64

-- Per player name: the hint's HUD ids while it is shown.
local hints = {}

core.register_on_joinplayer(function(player)
	-- Only a player with a record (a name) has stored data to remember
	-- the hint by.
	local name = player:get_player_name()
	local meta = name ~= "" and player:get_meta()
	if not meta or meta:get_int(HINT_KEY) == 1 then
		return
	end
	meta:set_int(HINT_KEY, 1)
	local band = player:hud_add({
		type = "image",
		name = "sf_start:hint_band",
		position = HINT_AT,
		alignment = {x = 0, y = 0},
		scale = {x = -100, y = BAND_HEIGHT},
		text = "[fill:1x1:#000000B0",
		-- Drawn before the text, under it.
		z_index = -1,
	})
	local text = player:hud_add({
		type = "text",
		name = "sf_start:hint",
		position = HINT_AT,
		alignment = {x = 0, y = 0},
		text = HINT,
		number = 0xFFFFFF,
		style = 1,
	})
	hints[name] = {band, text}
	core.after(HINT_SECONDS, function()
		local still = core.get_player_by_name(name)
		if still and hints[name] then
			for _, id in ipairs(hints[name]) do
				still:hud_remove(id)
			end
		end
		hints[name] = nil
	end)
end)

core.register_on_leaveplayer(function(player)
	hints[player:get_player_name()] = nil
end)
