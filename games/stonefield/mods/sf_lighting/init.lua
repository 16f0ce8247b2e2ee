-- A player's shadows are as dark as the game says: the engine leaves them
-- at 0 (none), so without this the "Dynamic shadows" setting would show
-- nothing. Clients with the setting off draw no shadows whatever is set here.
local shadow_strength = 0.4

core.register_on_joinplayer(function(player)
	-- A mod that gave the player shadows of its own (its join callback may
	-- run before or after this one) keeps them, and the rest of the
	-- player's lighting stays as it is.
	-- An object without lighting (no player behind it any more) has none to set.
	local lighting = player:get_lighting()
	if not lighting then
		return
	end
	local shadows = lighting.shadows
	if shadows and shadows.intensity and shadows.intensity > 0 then
		return
	end
	player:set_lighting({shadows = {intensity = shadow_strength}})
end)
