-- The callback lists the engine runs through core.run_callbacks, each with
-- the function mods add to it.
local make = core.make_callback_list

core.register_globalstep = make("registered_globalsteps")
core.register_on_mods_loaded = make("registered_on_mods_loaded")
core.register_on_shutdown = make("registered_on_shutdown")
core.register_on_chat_message = make("registered_on_chat_messages")
core.register_on_newplayer = make("registered_on_newplayers")
core.register_on_dieplayer = make("registered_on_dieplayers")
core.register_on_punchplayer = make("registered_on_punchplayers")
core.register_on_rightclickplayer = make("registered_on_rightclickplayers")
core.register_on_respawnplayer = make("registered_on_respawnplayers")
core.register_on_prejoinplayer = make("registered_on_prejoinplayers")
core.register_can_bypass_userlimit = make("registered_can_bypass_userlimit")
core.register_on_joinplayer = make("registered_on_joinplayers")
core.register_on_leaveplayer = make("registered_on_leaveplayers")
core.register_on_cheat = make("registered_on_cheats")
core.register_on_player_receive_fields = make("registered_on_player_receive_fields")
core.register_on_authplayer = make("registered_on_authplayers")
core.register_playerevent = make("registered_playerevents")
core.register_allow_player_inventory_action = make("registered_allow_player_inventory_actions")
core.register_on_player_inventory_action = make("registered_on_player_inventory_actions")
core.register_on_generated = make("registered_on_generateds")
core.register_on_liquid_transformed = make("registered_on_liquid_transformed")
core.register_on_mapblocks_changed = make("registered_on_mapblocks_changed")
core.register_on_modchannel_message = make("registered_on_modchannel_message")
core.register_on_modchannel_signal = make("registered_on_modchannel_signal")
core.register_on_craft = make("registered_on_crafts")
core.register_craft_predict = make("registered_craft_predicts")

-- The engine calls this one function for a player's HP change. Modifiers
-- run first, in order, each given the change the previous one returned
-- (a modifier returning a second true value ends the chain); then every
-- plain callback hears the final change, which is returned.
local hp_modifiers, hp_notifiers = {}, {}

function core.register_on_player_hpchange(func, modifier)
	if type(func) ~= "function" then
		error("core.register_on_player_hpchange: a callback must be a function", 2)
	end
	local list = modifier and hp_modifiers or hp_notifiers
	list[#list + 1] = func
end

function core.registered_on_player_hpchange(player, hp_change, reason)
	for i = 1, #hp_modifiers do
		local changed, stop = hp_modifiers[i](player, hp_change, reason)
		if type(changed) == "number" then
			hp_change = changed
		end
		if stop then
			break
		end
	end
	for i = 1, #hp_notifiers do
		hp_notifiers[i](player, hp_change, reason)
	end
	return hp_change
end

-- Crafting: each callback may hand back the item that replaces the result.
local function run_craft_list(list, itemstack, player, old_craft_grid, craft_inv)
	for i = 1, #list do
		local replacement = list[i](itemstack, player, old_craft_grid, craft_inv)
		if replacement ~= nil then
			itemstack = replacement
		end
	end
	return itemstack
end

function core.on_craft(itemstack, player, old_craft_grid, craft_inv)
	return run_craft_list(core.registered_on_crafts, itemstack, player, old_craft_grid,
		craft_inv)
end

function core.craft_predict(itemstack, player, old_craft_grid, craft_inv)
	return run_craft_list(core.registered_craft_predicts, itemstack, player,
		old_craft_grid, craft_inv)
end
