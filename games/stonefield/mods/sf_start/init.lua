-- A new player's first minutes. The engine's spawn is the first dry land
-- near the origin, which is as often a beach or a snowfield as a wood: a
-- player with no tree in sight has nothing to start from. Our game looks
-- for grassland (where trees grow) with a trunk in sight, once per world,
-- and keeps what it found; and a player's first join shows a hint.
local S = core.get_translator("sf_start")
local storage = core.get_mod_storage()

-- Columns are tried this far apart, out to this distance from the origin,
-- nearest first; at most this many are loaded and looked at.
local STEP, RADIUS, TRIES = 16, 1600, 12
-- A trunk counts when it is this close (nodes) and nothing stands between
-- it and the player's eyes.
local SIGHT = 20
-- Trunk nodes seen, at the least: more than one, so that a single node
-- glimpsed through a gap in the leaves does not count as a tree.
local MIN_SEEN = 2
local SPAWN_KEY = "spawn"

local spawn = core.string_to_pos(storage:get_string(SPAWN_KEY))
-- New players who joined before the search ended: name -> where the
-- engine put them. One that a mod has moved since is left where it is.
local waiting = {}

-- Whether the eyes see the target node: nothing a player could stand on
-- (ground, leaves, another trunk) lies on the line between; grass and
-- other plants one walks through do not hide a tree. Unloaded nodes hide
-- everything.
local function sees(eye, target)
	local way = vector.subtract(target, eye)
	local steps = math.ceil(vector.length(way) * 4)
	for i = 1, steps do
		local p = vector.round(vector.add(eye, vector.multiply(way, i / steps)))
		if vector.equals(p, target) then
			return true
		end
		local name = core.get_node(p).name
		local def = core.registered_nodes[name]
		if name == "ignore" or not def or def.walkable then
			return false
		end
	end
	return true
end

-- How many trunk nodes the eyes see nearby.
local function trunks_in_sight(eye)
	local seen = 0
	local trunks = core.find_nodes_in_area(
		vector.offset(eye, -SIGHT, -12, -SIGHT), vector.offset(eye, SIGHT, 16, SIGHT), {"group:tree"})
	for _, trunk in ipairs(trunks) do
		if vector.distance(eye, trunk) <= SIGHT and sees(eye, trunk) then
			seen = seen + 1
		end
	end
	return seen
end

-- Where a player stands in a loaded column: on its highest walkable node,
-- with two free nodes above; none on water. Also says whether that ground
-- is soil (grass or dirt, not a tree, nor a beach's sand).
local function stand_in(x, z, around)
	for y = around + 16, around - 16, -1 do
		local ground = core.get_node({x = x, y = y, z = z}).name
		local def = core.registered_nodes[ground]
		if ground == "ignore" or not def or (def.liquidtype or "none") ~= "none" then
			return nil
		end
		if def.walkable then
			local above = {x = x, y = y + 1, z = z}
			for _, p in ipairs({above, {x = x, y = y + 2, z = z}}) do
				local d = core.registered_nodes[core.get_node(p).name]
				if not d or d.walkable or (d.liquidtype or "none") ~= "none" then
					return nil
				end
			end
			return above, (def.groups.soil or 0) > 0
		end
	end
end

-- Up to TRIES grassland columns with dry land, found ring by ring from the
-- origin outwards (one noise look-up a column: the first rings are enough
-- in most worlds).
local function candidates(grassland)
	local found = {}
	local function try(x, z)
		local level = core.get_spawn_level(x, z)
		if level then
			local data = core.get_biome_data({x = x, y = level, z = z})
			if data and data.biome == grassland then
				found[#found + 1] = {x = x, y = level, z = z}
			end
		end
	end
	try(0, 0)
	for ring = STEP, RADIUS, STEP do
		for i = -ring, ring - STEP, STEP do
			try(i, -ring)
			try(ring, i)
			try(-i, ring)
			try(-ring, -i)
		end
		if #found >= TRIES then
			break
		end
	end
	return found
end

local function place(player)
	player:set_pos(spawn)
end

local function chosen(pos, how)
	spawn = pos
	storage:set_string(SPAWN_KEY, core.pos_to_string(pos))
	core.log("action", "sf_start: spawn at " .. core.pos_to_string(pos) .. " (" .. how .. ")")
	for name, from in pairs(waiting) do
		local player = core.get_player_by_name(name)
		if player and vector.distance(player:get_pos(), from) < 8 then
			place(player)
		end
	end
	waiting = {}
end

local function search()
	local grassland = core.get_biome_id("grassland")
	local generator = core.get_mapgen_setting("mg_name")
	if not grassland or generator == "singlenode" or generator == "flat" then
		-- A world without our biomes, or one ground all over (where a
		-- search would only move players from one lawn to the next): the
		-- engine's spawn is as good as any.
		return
	end
	local list = candidates(grassland)
	-- The first dry grassland found, should no column have a trunk in
	-- sight: still better than sand.
	local fallback
	local function try(i)
		local c = list[i]
		if not c or i > TRIES then
			if fallback then
				chosen(fallback, "grassland, no tree in sight")
			else
				core.log("action", "sf_start: no grassland with a tree in sight found; " ..
					"new players start where the engine puts them")
			end
			return
		end
		-- A map block beyond what is looked at: the generator may still
		-- change the edge of what it made until its neighbours are made.
		local minp = vector.offset(c, -SIGHT - 16, -32, -SIGHT - 16)
		local maxp = vector.offset(c, SIGHT + 16, 32, SIGHT + 16)
		core.emerge_area(minp, maxp, function(_, _, remaining)
			if remaining > 0 then
				return
			end
			local stand, soil = stand_in(c.x, c.z, c.y)
			if not soil then
				stand = nil
			end
			local seen = stand and trunks_in_sight(vector.offset(stand, 0, 1.5, 0)) or 0
			if seen >= MIN_SEEN then
				chosen(stand, "grassland, tree in sight")
				return
			end
			fallback = fallback or stand
			try(i + 1)
		end)
	end
	try(1)
end

local function engine_spawn_fixed()
	return core.settings:get("static_spawnpoint") ~= nil and core.settings:get("static_spawnpoint") ~= ""
end

if not spawn and not engine_spawn_fixed() then
	-- The map generator is set up once the server runs.
	core.after(0, search)
end

core.register_on_newplayer(function(player)
	if engine_spawn_fixed() then
		return
	end
	if spawn then
		place(player)
	else
		waiting[player:get_player_name()] = player:get_pos()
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
		place(player)
		return true
	end
end)

-- The hint: shown on a player's first join only (remembered with the
-- player), at the top of the screen for HINT_SECONDS.
local HINT_KEY = "sf_start:hint_shown"
local HINT_SECONDS = 30
local HINT = S("Dig a tree trunk with your hand (hold the left mouse button on it).") .. "\n" ..
	S("Press I for your inventory: its recipes show how wood becomes tools.")

-- Per player name: the hint's HUD id while it is shown.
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
	hints[name] = player:hud_add({
		type = "text",
		name = "sf_start:hint",
		position = {x = 0.5, y = 0.2},
		alignment = {x = 0, y = 0},
		text = HINT,
		number = 0xFFFFFF,
		style = 1,
	})
	core.after(HINT_SECONDS, function()
		local still = core.get_player_by_name(name)
		if still and hints[name] then
			still:hud_remove(hints[name])
		end
		hints[name] = nil
	end)
end)

core.register_on_leaveplayer(function(player)
	waiting[player:get_player_name()] = nil
	hints[player:get_player_name()] = nil
end)
