-- The health and breath bars every player sees unless damage is off or
-- the player's HUD flags hide them. Mods replace a bar's look with
-- core.hud_replace_builtin.

-- The look both built-in bars share: a row of 24-pixel symbols above the
-- hotbar, drawn from the symbol and its empty form.
local function statbar_look(symbol, gone_symbol, offset)
	return {
		type = "statbar",
		position = {x = 0.5, y = 1},
		text = symbol,
		text2 = gone_symbol,
		number = 20,
		item = 20,
		direction = 0,
		size = {x = 24, y = 24},
		offset = offset,
	}
end

-- One bar of the built-in HUD: what it shows and when.
local bars = {
	health = {
		flag = "healthbar",
		hud = statbar_look("heart.png", "heart_gone.png", {x = -265, y = -88}),
		value = function(player)
			return player:get_hp(), (player:get_properties() or {}).hp_max
		end,
		-- Shown whenever the player has health to lose.
		wanted = function(player, now, max)
			return true
		end,
	},
	breath = {
		flag = "breathbar",
		hud = statbar_look("bubble.png", "bubble_gone.png", {x = 25, y = -112}),
		value = function(player)
			return player:get_breath(), (player:get_properties() or {}).breath_max
		end,
		-- Only while the player is short of breath.
		wanted = function(player, now, max)
			return now ~= nil and max ~= nil and now < max
		end,
	},
	-- Clients draw the hotbar only as an element the server sends them.
	hotbar = {
		flag = "hotbar",
		without_damage = true,
		hud = {
			type = "hotbar",
			position = {x = 0.5, y = 1},
			alignment = {x = 0, y = -1},
			offset = {x = 0, y = -4},
			direction = 0,
		},
		value = function(player)
			return 0, 0
		end,
		wanted = function(player, now, max)
			return true
		end,
	},
}

-- Player name -> bar name -> HUD id.
local shown = {}

local function damage_enabled()
	return core.settings:get_bool("enable_damage", true)
end

-- Bars count half-symbols: 20 steps across hp_max whatever its size.
local function scaled(now, max)
	if not now or not max or max <= 0 then
		return 0
	end
	return math.min(20, math.ceil(now / max * 20))
end

local function update_bar(player, bar_name)
	local name = player:get_player_name()
	local bar = bars[bar_name]
	local ids = name and shown[name]
	if not ids then
		return
	end
	local flags = player:hud_get_flags() or {}
	local now, max = bar.value(player)
	if not now then
		return
	end
	local visible = (bar.without_damage or damage_enabled()) and flags[bar.flag] ~= false and
		bar.wanted(player, now, max)
	local id = ids[bar_name]
	if visible then
		local number = scaled(now, max)
		if id then
			if bar.without_damage then
				return
			end
			player:hud_change(id, "number", number)
		else
			local def = table.copy(bar.hud)
			def.number = number
			def.item = 20
			ids[bar_name] = player:hud_add(def)
		end
	elseif id then
		player:hud_remove(id)
		ids[bar_name] = nil
	end
end

local function update_all(player)
	for bar_name in pairs(bars) do
		update_bar(player, bar_name)
	end
end

core.register_on_joinplayer(function(player)
	local name = player:get_player_name()
	if not name or name == "" then
		return
	end
	shown[name] = {}
	update_all(player)
end)

core.register_on_leaveplayer(function(player)
	local name = player:get_player_name()
	if name then
		shown[name] = nil
	end
end)

core.register_playerevent(function(player, event)
	if event == "health_changed" then
		update_bar(player, "health")
	elseif event == "breath_changed" then
		update_bar(player, "breath")
	elseif event == "hud_changed" or event == "properties_changed" then
		update_all(player)
	end
end)

-- Gives a built-in bar ("health" or "breath") another look; the players
-- who see it get the new one at once.
function core.hud_replace_builtin(bar_name, definition)
	local bar = bars[bar_name]
	if not bar or bar.without_damage then
		error("core.hud_replace_builtin: no built-in bar called '" .. tostring(bar_name) ..
			"' (there are 'health' and 'breath')", 2)
	end
	if type(definition) ~= "table" or definition.type ~= "statbar" and
			definition.hud_elem_type ~= "statbar" then
		error("core.hud_replace_builtin: the '" .. bar_name ..
			"' bar must be a table of type 'statbar'", 2)
	end
	bar.hud = table.copy(definition)
	for _, player in ipairs(core.get_connected_players()) do
		local ids = shown[player:get_player_name()]
		if ids and ids[bar_name] then
			player:hud_remove(ids[bar_name])
			ids[bar_name] = nil
		end
		update_bar(player, bar_name)
	end
	return true
end

-- The HUD ids of the bars a player sees, for tests and mods that place
-- their own elements beside them.
function core.get_builtin_hud_ids(name)
	return table.copy(shown[name] or {})
end
