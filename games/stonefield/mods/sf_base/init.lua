-- Stonefield's base: the ground, the liquids, trees, the hand, wooden and
-- stone pickaxes and their recipes. A new player's way: the hand digs a
-- tree (slowly), the tree makes planks, planks make sticks, planks and
-- sticks a wooden pickaxe, which digs stone into cobble for a stone one.

sf_base = {}

-- The sounds of a node of one material (stone, earth, wood, leaves, sand):
-- made by tools/make_stonefield_sounds.py.
function sf_base.node_sounds(material)
	return {
		footstep = {name = "sf_base_step_" .. material, gain = 0.4},
		dig = {name = "sf_base_dig_" .. material, gain = 0.5},
		dug = {name = "sf_base_dug_" .. material, gain = 0.8},
		place = {name = "sf_base_place", gain = 0.8},
	}
end

local STONE = sf_base.node_sounds("stone")
local EARTH = sf_base.node_sounds("earth")
local WOOD = sf_base.node_sounds("wood")
local LEAVES = sf_base.node_sounds("leaves")
local SAND = sf_base.node_sounds("sand")

-- The hand digs earth and sand, and wood and leaves slowly; stone needs a
-- pickaxe.
core.register_item(":", {
	type = "none",
	wield_image = "sf_base_hand.png",
	wield_scale = {x = 1, y = 1, z = 2.5},
	tool_capabilities = {
		full_punch_interval = 0.9,
		max_drop_level = 0,
		groupcaps = {
			crumbly = {times = {[1] = 3.5, [2] = 2.0, [3] = 0.7}, uses = 0, maxlevel = 1},
			choppy = {times = {[2] = 3.0, [3] = 2.0}, uses = 0, maxlevel = 1},
			snappy = {times = {[3] = 0.7}, uses = 0, maxlevel = 1},
		},
		damage_groups = {fleshy = 1},
	},
})

core.register_node("sf_base:stone", {
	description = "Stone",
	tiles = {"sf_base_stone.png"},
	groups = {cracky = 3, stone = 1},
	drop = "sf_base:cobble",
	sounds = STONE,
})

core.register_node("sf_base:cobble", {
	description = "Cobblestone",
	tiles = {"sf_base_cobble.png"},
	is_ground_content = false,
	groups = {cracky = 3, stone = 2},
	sounds = STONE,
})

core.register_node("sf_base:dirt", {
	description = "Dirt",
	tiles = {"sf_base_dirt.png"},
	groups = {crumbly = 3, soil = 1},
	sounds = EARTH,
})

core.register_node("sf_base:dirt_with_grass", {
	description = "Dirt with Grass",
	tiles = {"sf_base_grass.png", "sf_base_dirt.png", "sf_base_dirt.png"},
	groups = {crumbly = 3, soil = 1},
	drop = "sf_base:dirt",
	sounds = EARTH,
})

core.register_node("sf_base:sand", {
	description = "Sand",
	tiles = {"sf_base_sand.png"},
	groups = {crumbly = 3, sand = 1, falling_node = 1},
	sounds = SAND,
})

-- A liquid as a source node and its flowing form.
local function register_liquid(name, def)
	local source = "sf_base:" .. name .. "_source"
	local flowing = "sf_base:" .. name .. "_flowing"
	local tile = "sf_base_" .. name .. ".png"
	for _, form in ipairs({"source", "flowing"}) do
		local node = {
			description = def.description .. (form == "flowing" and " (flowing)" or ""),
			drawtype = form == "source" and "liquid" or "flowingliquid",
			tiles = {tile},
			special_tiles = {tile, tile},
			use_texture_alpha = def.alpha and "blend" or "opaque",
			paramtype = "light",
			paramtype2 = form == "flowing" and "flowingliquid" or "none",
			walkable = false,
			pointable = false,
			diggable = false,
			buildable_to = true,
			is_ground_content = false,
			drop = "",
			drowning = 1,
			liquidtype = form,
			liquid_alternative_source = source,
			liquid_alternative_flowing = flowing,
			liquid_viscosity = def.viscosity,
			liquid_renewable = def.renewable,
			liquid_range = def.range,
			light_source = def.light_source,
			damage_per_second = def.damage_per_second,
			post_effect_color = def.post_effect_color,
			groups = {liquid = 3, [name] = 3},
		}
		core.register_node(form == "source" and source or flowing, node)
	end
end

register_liquid("water", {
	description = "Water",
	alpha = true,
	viscosity = 1,
	renewable = true,
	range = 8,
	post_effect_color = {a = 103, r = 30, g = 60, b = 90},
})

register_liquid("river_water", {
	description = "River Water",
	alpha = true,
	viscosity = 1,
	renewable = false,
	range = 2,
	post_effect_color = {a = 103, r = 30, g = 76, b = 90},
})

register_liquid("lava", {
	description = "Lava",
	viscosity = 7,
	renewable = false,
	range = 4,
	light_source = 13,
	damage_per_second = 8,
	post_effect_color = {a = 191, r = 255, g = 64, b = 0},
})

-- The names the map generators ask for.
core.register_alias("mapgen_stone", "sf_base:stone")
core.register_alias("mapgen_cobble", "sf_base:cobble")
core.register_alias("mapgen_water_source", "sf_base:water_source")
core.register_alias("mapgen_river_water_source", "sf_base:river_water_source")
core.register_alias("mapgen_lava_source", "sf_base:lava_source")

core.register_craftitem("sf_base:stick", {
	description = "Stick",
	inventory_image = "sf_base_stick.png",
})

-- A pickaxe of a material: its head, the seconds between full punches, what
-- it digs and how hard it hits. Three of the head over two sticks make it.
local function register_pickaxe(material, description, head, punch_interval, groupcaps, damage)
	local name = "sf_base:pick_" .. material
	core.register_tool(name, {
		description = description,
		inventory_image = "sf_base_pick_" .. material .. ".png",
		tool_capabilities = {
			full_punch_interval = punch_interval,
			max_drop_level = 0,
			groupcaps = groupcaps,
			damage_groups = {fleshy = damage},
		},
		groups = {pickaxe = 1},
	})
	core.register_craft({
		output = name,
		recipe = {
			{head, head, head},
			{"", "sf_base:stick", ""},
			{"", "sf_base:stick", ""},
		},
	})
end

register_pickaxe("wood", "Wooden Pickaxe", "sf_base:wood", 1.2, {
	cracky = {times = {[3] = 1.6}, uses = 10, maxlevel = 1},
}, 2)

register_pickaxe("stone", "Stone Pickaxe", "sf_base:cobble", 1.3, {
	cracky = {times = {[2] = 2.0, [3] = 1.0}, uses = 20, maxlevel = 1},
	crumbly = {times = {[1] = 2.0, [2] = 1.2, [3] = 0.5}, uses = 40, maxlevel = 1},
}, 3)

-- Any tree trunk gives four planks, a plank four sticks: one tree makes
-- the wooden pickaxe.
core.register_craft({
	output = "sf_base:wood 4",
	recipe = {{"group:tree"}},
})

core.register_craft({
	output = "sf_base:stick 4",
	recipe = {{"sf_base:wood"}},
})

core.register_craft({
	type = "cooking",
	output = "sf_base:stone",
	recipe = "sf_base:cobble",
})

-- The older landscape generator's ground, snow, ice, dungeon stones and
-- plants, and the trees it grows, with the names it asks for.
local function register_block(name, description, groups, sounds, extra)
	local def = {
		description = description,
		tiles = {"sf_base_" .. name .. ".png"},
		groups = groups,
		sounds = sounds,
	}
	for k, v in pairs(extra or {}) do
		def[k] = v
	end
	core.register_node("sf_base:" .. name, def)
end

register_block("gravel", "Gravel", {crumbly = 2, falling_node = 1}, SAND)
register_block("desert_stone", "Desert Stone", {cracky = 3, stone = 1}, STONE)
register_block("desert_sand", "Desert Sand", {crumbly = 3, sand = 1, falling_node = 1}, SAND)
register_block("snowblock", "Snow Block", {crumbly = 3}, EARTH, {tiles = {"sf_base_snow.png"}})
register_block("ice", "Ice", {cracky = 3}, STONE, {is_ground_content = false})
register_block("mossycobble", "Mossy Cobblestone", {cracky = 3, stone = 1}, STONE,
	{is_ground_content = false})
register_block("wood", "Wooden Planks", {choppy = 3, wood = 1}, WOOD,
	{is_ground_content = false})
register_block("tree", "Tree", {choppy = 2, tree = 1}, WOOD, {
	tiles = {"sf_base_tree_top.png", "sf_base_tree_top.png", "sf_base_tree.png"},
	is_ground_content = false,
})
register_block("jungletree", "Jungle Tree", {choppy = 2, tree = 1}, WOOD, {
	tiles = {"sf_base_tree_top.png", "sf_base_tree_top.png", "sf_base_jungletree.png"},
	is_ground_content = false,
})
register_block("pine_tree", "Pine Tree", {choppy = 2, tree = 1}, WOOD, {
	tiles = {"sf_base_tree_top.png", "sf_base_tree_top.png", "sf_base_pine_tree.png"},
	is_ground_content = false,
})

core.register_node("sf_base:dirt_with_snow", {
	description = "Dirt with Snow",
	tiles = {"sf_base_snow.png", "sf_base_dirt.png", "sf_base_dirt.png"},
	groups = {crumbly = 3, soil = 1},
	drop = "sf_base:dirt",
	sounds = EARTH,
})

core.register_node("sf_base:snow", {
	description = "Snow",
	tiles = {"sf_base_snow.png"},
	drawtype = "nodebox",
	paramtype = "light",
	buildable_to = true,
	walkable = false,
	node_box = {type = "fixed", fixed = {{-0.5, -0.5, -0.5, 0.5, -0.25, 0.5}}},
	groups = {crumbly = 3},
	sounds = EARTH,
})

-- Leaves and plants let light through; plants are walked through and
-- give way to whatever is built in their place.
local function register_plant(name, description, drawtype, groups)
	core.register_node("sf_base:" .. name, {
		description = description,
		drawtype = drawtype,
		tiles = {"sf_base_" .. name .. ".png"},
		paramtype = "light",
		sunlight_propagates = drawtype == "plantlike",
		walkable = drawtype ~= "plantlike",
		buildable_to = drawtype == "plantlike",
		is_ground_content = false,
		groups = groups,
		sounds = LEAVES,
	})
end

register_plant("leaves", "Leaves", "allfaces_optional", {snappy = 3, leaves = 1})
register_plant("jungleleaves", "Jungle Leaves", "allfaces_optional", {snappy = 3, leaves = 1})
register_plant("pine_needles", "Pine Needles", "allfaces_optional", {snappy = 3, leaves = 1})
register_plant("apple", "Apple", "plantlike", {snappy = 3})
-- An apple eaten gives back one heart.
core.override_item("sf_base:apple", {
	on_use = core.item_eat(2),
	sound = {eat = {name = "sf_base_eat", gain = 0.7}},
})
register_plant("junglegrass", "Jungle Grass", "plantlike", {snappy = 3})

-- A light that hangs on the wall, floor or ceiling it was placed against
-- and drops when that goes.
core.register_node("sf_base:torch", {
	description = "Torch",
	drawtype = "torchlike",
	tiles = {"sf_base_torch.png"},
	inventory_image = "sf_base_torch.png",
	wield_image = "sf_base_torch.png",
	paramtype = "light",
	paramtype2 = "wallmounted",
	sunlight_propagates = true,
	walkable = false,
	is_ground_content = false,
	light_source = 12,
	selection_box = {type = "wallmounted",
		wall_top = {-0.1, 0.5 - 0.6, -0.1, 0.1, 0.5, 0.1},
		wall_bottom = {-0.1, -0.5, -0.1, 0.1, -0.5 + 0.6, 0.1},
		wall_side = {-0.5, -0.3, -0.1, -0.5 + 0.3, 0.3, 0.1}},
	groups = {crumbly = 3, dig_immediate = 3, attached_node = 1},
	sounds = WOOD,
})

-- Half a block and a full block behind it, facing the way it was placed.
local function register_stair(name, description, material)
	core.register_node("sf_base:" .. name, {
		description = description,
		drawtype = "nodebox",
		tiles = {"sf_base_" .. material .. ".png"},
		paramtype = "light",
		paramtype2 = "facedir",
		is_ground_content = false,
		node_box = {type = "fixed", fixed = {
			{-0.5, -0.5, -0.5, 0.5, 0, 0.5},
			{-0.5, 0, 0, 0.5, 0.5, 0.5},
		}},
		groups = {cracky = 3},
		sounds = STONE,
	})
end

register_stair("stair_cobble", "Cobblestone Stair", "cobble")
register_stair("stair_desert_stone", "Desert Stone Stair", "desert_stone")

for alias, node in pairs({
	mapgen_dirt = "dirt",
	mapgen_dirt_with_grass = "dirt_with_grass",
	mapgen_sand = "sand",
	mapgen_gravel = "gravel",
	mapgen_desert_stone = "desert_stone",
	mapgen_desert_sand = "desert_sand",
	mapgen_dirt_with_snow = "dirt_with_snow",
	mapgen_snow = "snow",
	mapgen_snowblock = "snowblock",
	mapgen_ice = "ice",
	mapgen_mossycobble = "mossycobble",
	mapgen_stair_cobble = "stair_cobble",
	mapgen_stair_desert_stone = "stair_desert_stone",
	mapgen_junglegrass = "junglegrass",
	mapgen_tree = "tree",
	mapgen_leaves = "leaves",
	mapgen_apple = "apple",
	mapgen_jungletree = "jungletree",
	mapgen_jungleleaves = "jungleleaves",
	mapgen_pine_tree = "pine_tree",
	mapgen_pine_needles = "pine_needles",
}) do
	core.register_alias(alias, "sf_base:" .. node)
end
