-- What an item or node does when its definition does not say: placing,
-- digging, punching, dropping, eating, and the protection hooks mods
-- replace. Every function here is public so that a definition can call the
-- default from its own callback.
local type, pairs, ipairs, tostring, error = type, pairs, ipairs, tostring, error
local abs, floor, random = math.abs, math.floor, math.random

local make = core.make_callback_list
core.register_on_placenode = make("registered_on_placenodes")
core.register_on_dignode = make("registered_on_dignodes")
core.register_on_punchnode = make("registered_on_punchnodes")
core.register_on_item_eat = make("registered_on_item_eats")
core.register_on_protection_violation = make("registered_on_protection_violation")

local function copy_node(node)
	return {name = node.name, param1 = node.param1, param2 = node.param2}
end

local function is_finite(n)
	return type(n) == "number" and n == n and n ~= math.huge and n ~= -math.huge
end

local function player_name_of(obj)
	if obj and obj.is_player and obj:is_player() then
		return obj:get_player_name()
	end
	return ""
end

--
-- Directions and the param2 rotation kinds
--

-- Facedir 0..3 turn the node about +Y; its back then faces +Z, +X, -Z, -X.
local horizontal_dirs = {[0] = {x = 0, y = 0, z = 1}, {x = 1, y = 0, z = 0},
	{x = 0, y = 0, z = -1}, {x = -1, y = 0, z = 0}}

local function horizontal_index(dir)
	if abs(dir.x) > abs(dir.z) then
		return dir.x < 0 and 3 or 1
	end
	return dir.z < 0 and 2 or 0
end

function core.dir_to_fourdir(dir)
	return horizontal_index(dir)
end
core.dir_to_4dir = core.dir_to_fourdir

function core.fourdir_to_dir(fourdir)
	return vector.copy(horizontal_dirs[(fourdir or 0) % 4])
end
core["4dir_to_dir"] = core.fourdir_to_dir

-- is6d: a mostly vertical direction turns the node on its side (the top
-- facing -Z for a look downwards, +Z upwards) rather than about +Y.
function core.dir_to_facedir(dir, is6d)
	if is6d and abs(dir.y) > abs(dir.x) and abs(dir.y) > abs(dir.z) then
		return dir.y < 0 and 8 or 4
	end
	return horizontal_index(dir)
end

-- Where each of the 6 axes (facedir / 4) turns +Y, as a rotation of a vector.
local axis_turns = {
	[0] = function(v) return v end,
	function(v) return {x = v.x, y = -v.z, z = v.y} end, -- +Y to +Z
	function(v) return {x = v.x, y = v.z, z = -v.y} end, -- +Y to -Z
	function(v) return {x = v.y, y = -v.x, z = v.z} end, -- +Y to +X
	function(v) return {x = -v.y, y = v.x, z = v.z} end, -- +Y to -X
	function(v) return {x = -v.x, y = -v.y, z = v.z} end, -- +Y to -Y
}

-- The direction the back of a facedir node faces.
function core.facedir_to_dir(facedir)
	facedir = floor(facedir or 0) % 32
	local axis = floor(facedir / 4)
	if axis > 5 then
		axis = 0
	end
	local d = axis_turns[axis](horizontal_dirs[facedir % 4])
	return vector.new(d.x, d.y, d.z)
end

-- Wallmounted: 0 ceiling (+Y), 1 floor (-Y), 2 +X, 3 -X, 4 +Z, 5 -Z; 6 and
-- 7 are the floor and ceiling turned a quarter.
local wallmounted_dirs = {[0] = {x = 0, y = 1, z = 0}, {x = 0, y = -1, z = 0},
	{x = 1, y = 0, z = 0}, {x = -1, y = 0, z = 0}, {x = 0, y = 0, z = 1},
	{x = 0, y = 0, z = -1}, {x = 0, y = 1, z = 0}, {x = 0, y = -1, z = 0}}

function core.dir_to_wallmounted(dir)
	if abs(dir.y) > math.max(abs(dir.x), abs(dir.z)) then
		return dir.y < 0 and 1 or 0
	elseif abs(dir.x) > abs(dir.z) then
		return dir.x < 0 and 3 or 2
	end
	return dir.z < 0 and 5 or 4
end

function core.wallmounted_to_dir(wallmounted)
	return vector.copy(wallmounted_dirs[(wallmounted or 0) % 8])
end

function core.dir_to_yaw(dir)
	return -math.atan2(dir.x, dir.z)
end

function core.yaw_to_dir(yaw)
	return vector.new(-math.sin(yaw), 0, math.cos(yaw))
end

--
-- Creative mode and protection
--

function core.is_creative_enabled(name)
	return core.settings:get_bool("creative_mode", false)
end

-- Mods that protect areas replace this; the default protects nothing.
function core.is_protected(pos, name)
	return false
end

function core.record_protection_violation(pos, name)
	for _, func in ipairs(core.registered_on_protection_violation) do
		func(pos, name)
	end
end

--
-- Drops
--

-- Whether the tool filter of a drop entry lets this tool through: an exact
-- name, or "~text" for any tool whose name contains the text.
local function tool_matches(tools, toolname)
	for _, tool in ipairs(tools) do
		if type(tool) == "string" then
			if tool:sub(1, 1) == "~" then
				if toolname:find(tool:sub(2), 1, true) then
					return true
				end
			elseif tool == toolname then
				return true
			end
		end
	end
	return false
end

-- The items a node leaves when dug with the named tool. node is a node
-- table or a node name.
function core.get_node_drops(node, toolname)
	local name = type(node) == "table" and node.name or node
	local def = core.registered_nodes[name]
	local drop = def and def.drop
	if drop == nil then
		return {name}
	elseif type(drop) == "string" then
		return drop == "" and {} or {drop}
	elseif type(drop) ~= "table" then
		error("core.get_node_drops: the drop of node '" .. tostring(name) ..
			"' is a " .. type(drop) .. ", not a string or table", 2)
	end
	local entries = drop.items
	if entries == nil then
		return {}
	elseif type(entries) ~= "table" then
		error("core.get_node_drops: drop.items of node '" .. tostring(name) ..
			"' is not a table", 2)
	end
	toolname = toolname or ""
	local max_items = drop.max_items
	local got, got_entries = {}, 0
	for _, entry in ipairs(entries) do
		if type(entry) ~= "table" or type(entry.items) ~= "table" then
			error("core.get_node_drops: a drop entry of node '" .. tostring(name) ..
				"' has no list of items", 2)
		end
		local rarity = entry.rarity
		if rarity ~= nil and (not is_finite(rarity) or rarity < 1) then
			error("core.get_node_drops: a drop entry of node '" .. tostring(name) ..
				"' has the rarity " .. tostring(rarity) .. "; it must be a number of at least 1",
				2)
		end
		local lucky = rarity == nil or random(1, floor(rarity)) == 1
		local fits_tool = entry.tools == nil or
			(type(entry.tools) == "table" and tool_matches(entry.tools, toolname))
		if lucky and fits_tool then
			for _, item in ipairs(entry.items) do
				got[#got + 1] = item
			end
			got_entries = got_entries + 1
			if max_items and got_entries >= max_items then
				break
			end
		end
	end
	return got
end

-- A little away from the centre, so that several drops do not stack up.
local function scatter(pos)
	return {x = pos.x + random() * 0.6 - 0.3, y = pos.y, z = pos.z + random() * 0.6 - 0.3}
end

-- Mods may replace this to route drops elsewhere. What does not fit the
-- digger's "main" list lands at the position.
function core.handle_node_drops(pos, drops, digger)
	local inv = digger and digger.get_inventory and digger:get_inventory()
	local creative = inv and core.is_creative_enabled(player_name_of(digger))
	for _, item in ipairs(drops) do
		local left = ItemStack(item)
		if inv then
			-- In creative mode a player has what it has; it needs no second one.
			if not (creative and inv:contains_item("main", ItemStack(left:get_name()))) then
				left = inv:add_item("main", left)
			else
				left = ItemStack()
			end
		end
		if not left:is_empty() then
			core.add_item(scatter(pos), left)
		end
	end
end

--
-- Placing
--

local function node_def_at(pos)
	local node = core.get_node_or_nil(pos)
	return node, node and core.registered_nodes[node.name]
end

local function beyond_map_edge(pos)
	local limit = core.MAX_MAP_GENERATION_LIMIT
	return abs(pos.x) > limit or abs(pos.y) > limit or abs(pos.z) > limit
end

-- A node's sound where it was placed or dug, for everyone but the player
-- who did it: that player's client plays it already, at the swing.
local function node_sound(sound, pos, by_player)
	if sound and core.sound_play then
		core.sound_play(sound, {pos = pos, exclude_player = by_player ~= "" and by_player or nil}, true)
	end
end


-- The support an attached node hangs on, as an offset from its position.
local function attached_support_dir(def, node)
	local rating = def.groups and def.groups.attached_node or 0
	if rating == 1 and (def.paramtype2 == "wallmounted" or def.paramtype2 == "colorwallmounted") then
		return core.wallmounted_to_dir(node.param2 % 8)
	elseif rating == 2 and (def.paramtype2 == "facedir" or def.paramtype2 == "colorfacedir") then
		return core.facedir_to_dir(node.param2 % 32)
	elseif rating == 4 then
		return {x = 0, y = 1, z = 0}
	end
	return {x = 0, y = -1, z = 0}
end
core.attached_support_dir = attached_support_dir

-- Whether the node at pos stands on something that holds it. An unloaded
-- support holds: nothing is dropped for a block that is not there.
function core.is_attached_supported(pos, node, def)
	local d = attached_support_dir(def, node)
	local support = core.get_node_or_nil(vector.add(pos, d))
	if not support then
		return true
	end
	local sdef = core.registered_nodes[support.name]
	return sdef == nil or sdef.walkable ~= false
end

local function log_place_refused(placer, def, pos, why)
	core.log("info", player_name_of(placer) .. " tried to place " .. def.name .. " at " ..
		core.pos_to_string(pos) .. ": " .. why)
end

-- Places the stack's node where the pointed thing says: in the pointed
-- node when that gives way, else in front of it. Returns the stack and the
-- position used, or the stack and nil.
function core.item_place_node(itemstack, placer, pointed_thing, param2, prevent_after_place)
	local def = core.registered_nodes[itemstack:get_name()]
	if not def or type(pointed_thing) ~= "table" or pointed_thing.type ~= "node" then
		return itemstack, nil
	end
	local under, above = pointed_thing.under, pointed_thing.above
	local node_under, def_under = node_def_at(under)
	local node_above, def_above = node_def_at(above)
	if not node_under or not node_above then
		log_place_refused(placer, def, above, "the block is not loaded")
		return itemstack, nil
	end
	if not def_under or not def_above then
		log_place_refused(placer, def, above, "an unknown node is in the way")
		return itemstack, nil
	end

	-- Only a node a player can point at is built over: a mod placing
	-- above air places there, not in the air below.
	local place_to, oldnode = above, node_above
	if def_under.buildable_to and def_under.pointable ~= false then
		place_to, oldnode = under, node_under
	elseif not def_above.buildable_to then
		log_place_refused(placer, def, above, "the node there does not give way")
		return itemstack, nil
	end
	if beyond_map_edge(place_to) then
		log_place_refused(placer, def, place_to, "beyond the edge of the map")
		return itemstack, nil
	end

	local playername = player_name_of(placer)
	if core.is_protected(place_to, playername) then
		core.log("action", playername .. " tried to place " .. def.name ..
			" at protected position " .. core.pos_to_string(place_to))
		core.record_protection_violation(place_to, playername)
		return itemstack, nil
	end

	local newnode = {name = def.name, param1 = 0, param2 = param2 or 0}
	local p2type = def.paramtype2
	if param2 == nil then
		if p2type == "wallmounted" or p2type == "colorwallmounted" then
			newnode.param2 = core.dir_to_wallmounted(vector.subtract(under, above))
		elseif placer and (p2type == "facedir" or p2type == "colorfacedir"
				or p2type == "4dir" or p2type == "color4dir") then
			local placer_pos = placer:get_pos()
			if placer_pos then
				local dir = vector.subtract(place_to, placer_pos)
				newnode.param2 = core.dir_to_facedir(dir)
			end
		end
		-- A coloured node keeps the colour of the stack it came from.
		local palette_index = itemstack:get_meta():get_int("palette_index")
		if palette_index > 0 then
			local color_shift = ({colorwallmounted = 3, colorfacedir = 5, color4dir = 2,
				colordegrotate = 5})[p2type]
			if p2type == "color" then
				newnode.param2 = palette_index % 256
			elseif color_shift then
				newnode.param2 = newnode.param2 + floor(palette_index / 2 ^ color_shift) * 2 ^ color_shift
			end
		end
		if def.place_param2 ~= nil then
			newnode.param2 = def.place_param2
		end
	end

	if (def.groups.attached_node or 0) ~= 0 and
			not core.is_attached_supported(place_to, newnode, def) then
		log_place_refused(placer, def, place_to, "nothing there holds it")
		return itemstack, nil
	end

	core.log("action", playername .. " places node " .. def.name .. " at " ..
		core.pos_to_string(place_to))
	if not core.set_node(place_to, newnode) then
		log_place_refused(placer, def, place_to, "the map refused the node")
		return itemstack, nil
	end
	node_sound(def.sounds and def.sounds.place, place_to, playername)

	local take_item = true
	if def.after_place_node and not prevent_after_place then
		-- What the callback sees is a copy: it must not change the stack
		-- the player holds.
		if def.after_place_node(vector.copy(place_to), placer, ItemStack(itemstack),
				pointed_thing) then
			take_item = false
		end
	end
	for _, callback in ipairs(core.registered_on_placenodes) do
		if callback(vector.copy(place_to), copy_node(newnode), placer, copy_node(oldnode),
				ItemStack(itemstack), pointed_thing) then
			take_item = false
		end
	end
	if take_item and not core.is_creative_enabled(playername) then
		itemstack:take_item(1)
	end
	core.check_for_falling(place_to)
	return itemstack, place_to
end

-- An item that is not a node, put down as an item entity in front of the
-- pointed node.
function core.item_place_object(itemstack, placer, pointed_thing)
	if type(pointed_thing) ~= "table" or pointed_thing.type ~= "node" then
		return itemstack
	end
	local pos = vector.copy(pointed_thing.above)
	if beyond_map_edge(pos) then
		return itemstack
	end
	local one = itemstack:peek_item(1)
	if not one:is_empty() and core.add_item(pos, one) then
		itemstack:take_item(1)
	end
	return itemstack
end

-- A right-click on a node opens what the node offers, unless the player
-- sneaks; otherwise a node item is placed.
function core.item_place(itemstack, placer, pointed_thing, param2)
	local sneaking = placer and placer.is_player and placer:is_player() and
		placer:get_player_control().sneak
	if type(pointed_thing) == "table" and pointed_thing.type == "node" and not sneaking then
		local node = core.get_node(pointed_thing.under)
		local def = core.registered_nodes[node.name]
		if def and def.on_rightclick then
			return def.on_rightclick(vector.copy(pointed_thing.under), node, placer,
				itemstack, pointed_thing) or itemstack, nil
		end
	end
	if core.registered_nodes[itemstack:get_name()] then
		return core.item_place_node(itemstack, placer, pointed_thing, param2)
	end
	return itemstack, nil
end

function core.item_secondary_use(itemstack, placer)
	return itemstack
end

--
-- Dropping and eating
--

-- The whole stack, thrown from the player's eyes the way it looks.
function core.item_drop(itemstack, dropper, pos)
	local at, dir = pos, nil
	if dropper and dropper.is_player and dropper:is_player() then
		local p = dropper:get_pos()
		if p then
			local eye = dropper:get_properties().eye_height or 1.625
			at = {x = p.x, y = p.y + eye, z = p.z}
			dir = dropper:get_look_dir()
		end
	end
	if type(at) ~= "table" then
		return itemstack
	end
	local obj = core.add_item(at, itemstack)
	if not obj then
		return itemstack
	end
	if dir then
		obj:set_velocity({x = dir.x * 2.9, y = dir.y * 2.9 + 2, z = dir.z * 2.9})
	end
	itemstack:clear()
	return itemstack
end

-- The default use does nothing: the engine then keeps the stack.
function core.item_use(itemstack, user, pointed_thing)
	return nil
end

function core.do_item_eat(hp_change, replace_with_item, itemstack, user, pointed_thing)
	local name = itemstack:get_name()
	if not is_finite(hp_change) then
		error("core.item_eat: item '" .. name .. "' changes health by " ..
			tostring(hp_change) .. ", which is not a finite number", 2)
	end
	for _, callback in ipairs(core.registered_on_item_eats) do
		local result = callback(hp_change, replace_with_item, itemstack, user, pointed_thing)
		if result then
			return result
		end
	end
	if not user or not user.get_hp then
		return itemstack
	end
	local def = itemstack:get_definition()
	if def and def.sound and def.sound.eat and core.sound_play then
		core.sound_play(def.sound.eat, {pos = user:get_pos()}, true)
	end
	user:set_hp(user:get_hp() + hp_change)
	itemstack:take_item(1)
	if replace_with_item then
		if itemstack:is_empty() then
			itemstack:add_item(replace_with_item)
		else
			local inv = user:get_inventory()
			local left = inv and inv:add_item("main", replace_with_item) or
				ItemStack(replace_with_item)
			if not left:is_empty() then
				local p = user:get_pos()
				core.add_item({x = p.x, y = p.y + 1, z = p.z}, left)
			end
		end
	end
	return itemstack
end

function core.item_eat(hp_change, replace_with_item)
	return function(itemstack, user, pointed_thing)
		return core.do_item_eat(hp_change, replace_with_item, itemstack, user, pointed_thing)
	end
end

--
-- Punching and digging nodes
--

function core.node_punch(pos, node, puncher, pointed_thing)
	for _, callback in ipairs(core.registered_on_punchnodes) do
		callback(vector.copy(pos), copy_node(node), puncher, pointed_thing)
	end
	core.check_for_falling(pos)
end

-- A stack a tool's after_use handed back; anything else is the mod's error.
local function used_stack(result, toolname)
	local t = type(result)
	if t ~= "userdata" and t ~= "string" and t ~= "table" then
		error("after_use of item '" .. toolname .. "' returned a " .. t ..
			", not an item stack", 0)
	end
	if t == "table" and result.wear ~= nil and not is_finite(result.wear) then
		error("after_use of item '" .. toolname .. "' returned the wear " ..
			tostring(result.wear) .. ", which is not a finite number", 0)
	end
	return ItemStack(result)
end

function core.node_dig(pos, node, digger)
	local def = core.registered_nodes[node.name]
	local diggername = player_name_of(digger)
	if def and (def.diggable == false or (def.can_dig and not def.can_dig(pos, digger))) then
		core.log("info", diggername .. " tried to dig " .. node.name ..
			" which is not diggable " .. core.pos_to_string(pos))
		return false
	end
	if core.is_protected(pos, diggername) then
		core.log("action", diggername .. " tried to dig " .. node.name ..
			" at protected position " .. core.pos_to_string(pos))
		core.record_protection_violation(pos, diggername)
		return false
	end
	core.log("action", (diggername ~= "" and diggername or "A mod") .. " digs " ..
		node.name .. " at " .. core.pos_to_string(pos))

	local wielded = digger and digger.get_wielded_item and digger:get_wielded_item()
	local drops = core.get_node_drops(node, wielded and wielded:get_name() or "", wielded,
		digger, vector.copy(pos))

	if wielded then
		local toolname = wielded:get_name()
		local wdef = wielded:get_definition()
		local caps = wielded:get_tool_capabilities()
		local dp = core.get_dig_params(def and def.groups or {}, caps, wielded:get_wear())
		if wdef and wdef.after_use then
			local result = wdef.after_use(ItemStack(wielded), digger, copy_node(node), dp)
			if result ~= nil then
				wielded = used_stack(result, toolname)
			end
		elseif not core.is_creative_enabled(diggername) and dp.wear and dp.wear > 0 then
			wielded:add_wear(dp.wear)
			if wielded:is_empty() and wdef and wdef.sound and wdef.sound.breaks and
					core.sound_play then
				core.sound_play(wdef.sound.breaks, {pos = pos, gain = 0.5}, true)
			end
		end
		digger:set_wielded_item(wielded)
	end

	local oldmetadata
	if def and def.after_dig_node then
		oldmetadata = core.get_meta(pos):to_table()
	end
	-- Drops are handed out once the node is gone, so a full inventory
	-- never makes the node and its item exist together.
	if not core.remove_node(pos) then
		return false
	end
	core.handle_node_drops(vector.copy(pos), drops, digger)
	node_sound(def and def.sounds and def.sounds.dug, pos, diggername)
	core.check_for_falling(pos)
	if def and def.after_dig_node then
		def.after_dig_node(vector.copy(pos), copy_node(node), oldmetadata, digger)
	end
	for _, callback in ipairs(core.registered_on_dignodes) do
		callback(vector.copy(pos), copy_node(node), digger)
	end
	return true
end

--
-- The defaults every definition starts from
--

for _, defaults in pairs({core.craftitemdef_default, core.tooldef_default,
		core.noneitemdef_default, core.nodedef_default}) do
	defaults.on_place = core.item_place
	defaults.on_secondary_use = core.item_secondary_use
	defaults.on_drop = core.item_drop
end
core.nodedef_default.on_dig = core.node_dig
core.nodedef_default.on_punch = core.node_punch

-- The engine's own items were registered before these defaults existed.
for _, def in pairs(core.registered_items) do
	local defaults = def.type == "node" and core.nodedef_default or core.noneitemdef_default
	for _, key in ipairs({"on_place", "on_secondary_use", "on_drop", "on_dig", "on_punch"}) do
		if def[key] == nil then
			def[key] = defaults[key]
		end
	end
end
