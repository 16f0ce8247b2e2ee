-- Where players appear: new and respawning players start at
-- static_spawnpoint when it is set, whatever the map generator would
-- choose; new players otherwise where the engine's spawn search put them.
-- Either way a player never appears inside another one: players who join
-- at the same time are placed side by side.

local warned = false

local function static_spawnpoint()
	local text = core.settings:get("static_spawnpoint")
	if not text or text == "" then
		return nil
	end
	local pos = core.string_to_pos(text)
	if not pos and not warned then
		warned = true
		core.log("warning", "static_spawnpoint \"" .. text ..
			"\" is not a position like (x, y, z); players spawn where the map says")
	end
	return pos
end

-- Columns around a spawn point, nearest first, out to this many nodes.
local REACH = 4
local around = {}
for dx = -REACH, REACH do
	for dz = -REACH, REACH do
		if dx ~= 0 or dz ~= 0 then
			around[#around + 1] = {x = dx, z = dz}
		end
	end
end
table.sort(around, function(a, b)
	local da, db = a.x * a.x + a.z * a.z, b.x * b.x + b.z * b.z
	if da ~= db then
		return da < db
	end
	return a.x < b.x or (a.x == b.x and a.z < b.z)
end)

-- Whether another player stands where one at pos would overlap them: the
-- same node column or the next one, and within a body's height.
local function crowded(pos, name)
	for _, other in ipairs(core.get_connected_players()) do
		local at = other:get_player_name() ~= name and other:get_pos()
		if at and math.abs(at.x - pos.x) < 1 and math.abs(at.z - pos.z) < 1 and
				math.abs(at.y - pos.y) < 2 then
			return true
		end
	end
	return false
end

-- true when the node is known and walkable, false when known and not, nil
-- when its block is not in memory.
local function walkable_at(pos)
	local node = core.get_node_or_nil(pos)
	if not node or node.name == "ignore" then
		return nil
	end
	local def = core.registered_nodes[node.name]
	return not def or def.walkable ~= false
end

-- A body fits at pos: two free nodes on a floor. Nodes not in memory are
-- taken as fitting, as the engine's spawn search takes them.
local function fits(pos)
	return walkable_at(pos) ~= true and
		walkable_at(vector.offset(pos, 0, 1, 0)) ~= true and
		walkable_at(vector.offset(pos, 0, -1, 0)) ~= false
end

-- pos, or the nearest place around it where the player is alone and fits
-- (a node up or down, for uneven ground); pos when there is none.
local function spot_apart(pos, name)
	if not crowded(pos, name) then
		return pos
	end
	for _, step in ipairs(around) do
		for _, dy in ipairs({0, 1, -1}) do
			local candidate = vector.offset(pos, step.x, dy, step.z)
			if not crowded(candidate, name) and fits(vector.round(candidate)) then
				return candidate
			end
		end
	end
	core.log("warning", "No free place near " .. core.pos_to_string(pos) ..
		" for " .. name .. ": placed at the spawn point among other players")
	return pos
end

core.register_on_newplayer(function(player)
	local static = static_spawnpoint()
	local pos = static or player:get_pos()
	if not pos then
		return
	end
	local spot = spot_apart(pos, player:get_player_name())
	-- Where the engine put the player is left alone when no one is there.
	if static or spot ~= pos then
		player:set_pos(spot)
	end
end)

-- Without a static spawn point the engine places a respawning player.
core.register_on_respawnplayer(function(player)
	local pos = static_spawnpoint()
	if not pos then
		return false
	end
	player:set_pos(spot_apart(pos, player:get_player_name()))
	return true
end)
