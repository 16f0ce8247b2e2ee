-- static_spawnpoint: new and respawning players start there, whatever the
-- map generator would choose.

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

local function put_at_static_spawn(player)
	local pos = static_spawnpoint()
	if not pos then
		return false
	end
	player:set_pos(pos)
	return true
end

core.register_on_newplayer(put_at_static_spawn)
core.register_on_respawnplayer(put_at_static_spawn)
