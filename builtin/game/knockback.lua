-- A punched player is pushed away from the blow. Mods change how far by
-- replacing core.calculate_knockback, or switch it off by returning 0.

-- The speed (nodes a second) of the push: stronger for a harder blow that
-- came after a full swing, weaker from further away.
function core.calculate_knockback(player, hitter, time_from_last_punch, tool_capabilities,
		dir, distance, damage)
	if damage == 0 or player:get_armor_groups().immortal then
		return 0.0
	end
	local interval = tool_capabilities and tool_capabilities.full_punch_interval or 1.4
	local swing = 1.0
	if interval > 0 then
		swing = math.min(math.max(time_from_last_punch / interval, 0), 1)
	end
	local reach = 1.0
	if distance and distance > 2 then
		reach = math.max(0, 1 - (distance - 2) / 8)
	end
	return math.min(damage, 8) * 1.2 * swing * reach
end

local function finite(n)
	return type(n) == "number" and n == n and n ~= math.huge and n ~= -math.huge
end

core.register_on_punchplayer(function(player, hitter, time_from_last_punch,
		tool_capabilities, dir, damage)
	if player:get_hp() == 0 then
		return
	end
	local player_pos = player:get_pos()
	local hitter_pos = hitter and hitter:get_pos()
	if not dir and hitter_pos then
		dir = vector.direction(hitter_pos, player_pos)
	end
	if not dir then
		return
	end
	local distance = hitter_pos and vector.distance(hitter_pos, player_pos) or 0
	local speed = core.calculate_knockback(player, hitter, time_from_last_punch,
		tool_capabilities, dir, distance, damage)
	if not finite(speed) then
		error("core.calculate_knockback returned " .. tostring(speed) ..
			", not a finite number", 0)
	end
	if speed == 0 then
		return
	end
	-- A little upwards, so that the ground does not eat the push.
	local push = vector.normalize({x = dir.x, y = math.max(dir.y, 0) + 0.3, z = dir.z})
	player:add_velocity(vector.multiply(push, speed))
end)
