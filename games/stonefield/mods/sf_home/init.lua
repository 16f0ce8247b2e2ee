-- A home for each player: /sethome remembers where they stand, /home
-- brings them back after a short wait, so it cannot be used to flee a
-- fight in an instant.
local S = core.get_translator("sf_home")

-- Seconds between /home and the teleport.
local WARMUP = 3
local META_KEY = "sf_home:pos"

core.register_privilege("home", {
	description = S("Can use /sethome and /home"),
	give_to_singleplayer = true,
})

-- The pending trip of each player, so a second /home does not start
-- another one and leaving cancels it.
local pending = {}

core.register_chatcommand("sethome", {
	description = S("Set your home to where you stand"),
	privs = {home = true},
	func = function(name)
		local player = core.get_player_by_name(name)
		if not player then
			return false, S("You are not online.")
		end
		local pos = vector.round(player:get_pos())
		player:get_meta():set_string(META_KEY, core.pos_to_string(pos))
		return true, S("Home set to @1.", core.pos_to_string(pos))
	end,
})

core.register_chatcommand("home", {
	description = S("Go back to your home after @1 seconds", WARMUP),
	privs = {home = true},
	func = function(name)
		local player = core.get_player_by_name(name)
		if not player then
			return false, S("You are not online.")
		end
		local home = core.string_to_pos(player:get_meta():get_string(META_KEY))
		if not home then
			return false, S("You have no home yet: set it with /sethome.")
		end
		if pending[name] then
			return false, S("You are already on your way home.")
		end
		pending[name] = core.after(WARMUP, function()
			pending[name] = nil
			local traveller = core.get_player_by_name(name)
			if traveller then
				traveller:set_pos(home)
				core.chat_send_player(name, S("Welcome home."))
			end
		end)
		return true, S("Going home in @1 seconds.", WARMUP)
	end,
})

core.register_on_leaveplayer(function(player)
	local name = player:get_player_name()
	if pending[name] then
		pending[name]:cancel()
		pending[name] = nil
	end
end)
