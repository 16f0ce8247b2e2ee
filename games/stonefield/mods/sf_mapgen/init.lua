-- What the map generators make of Stonefield's nodes: three biomes by
-- climate, two ores in the stone, grass on the grassland and apple trees.

sf_mapgen = {}

core.register_node("sf_mapgen:stone_with_iron", {
	description = "Iron Ore",
	tiles = {"sf_base_stone.png^sf_base_gravel.png"},
	groups = {cracky = 2},
	sounds = sf_base.node_sounds("stone"),
})

core.register_biome({
	name = "grassland",
	node_top = "sf_base:dirt_with_grass",
	depth_top = 1,
	node_filler = "sf_base:dirt",
	depth_filler = 3,
	node_riverbed = "sf_base:sand",
	depth_riverbed = 2,
	y_max = 31000,
	y_min = 4,
	heat_point = 50,
	humidity_point = 50,
})

core.register_biome({
	name = "beach",
	node_top = "sf_base:sand",
	depth_top = 1,
	node_filler = "sf_base:sand",
	depth_filler = 2,
	y_max = 3,
	y_min = -255,
	heat_point = 50,
	humidity_point = 50,
})

core.register_biome({
	name = "desert",
	node_top = "sf_base:desert_sand",
	depth_top = 1,
	node_filler = "sf_base:desert_sand",
	depth_filler = 1,
	node_stone = "sf_base:desert_stone",
	y_max = 31000,
	y_min = -255,
	heat_point = 92,
	humidity_point = 16,
})

core.register_biome({
	name = "snowfield",
	node_dust = "sf_base:snow",
	node_top = "sf_base:dirt_with_snow",
	depth_top = 1,
	node_filler = "sf_base:dirt",
	depth_filler = 1,
	y_max = 31000,
	y_min = 4,
	heat_point = 10,
	humidity_point = 40,
})

core.register_ore({
	ore_type = "scatter",
	ore = "sf_mapgen:stone_with_iron",
	wherein = "sf_base:stone",
	clust_scarcity = 9 * 9 * 9,
	clust_num_ores = 5,
	clust_size = 3,
	y_max = 0,
	y_min = -31000,
})

core.register_ore({
	ore_type = "blob",
	ore = "sf_base:gravel",
	wherein = {"sf_base:stone", "sf_base:desert_stone"},
	clust_scarcity = 16 * 16 * 16,
	clust_size = 5,
	y_max = 31000,
	y_min = -31000,
	noise_threshold = 0.0,
	noise_params = {offset = 0.5, scale = 0.2, spread = {x = 5, y = 5, z = 5},
		seed = 766, octaves = 1, persist = 0.0},
})

core.register_decoration({
	name = "sf_mapgen:junglegrass",
	deco_type = "simple",
	place_on = "sf_base:dirt_with_grass",
	sidelen = 16,
	fill_ratio = 0.08,
	biomes = "grassland",
	y_max = 31000,
	y_min = 1,
	decoration = "sf_base:junglegrass",
})

-- Other mods (and the engine's benchmarks) may grow the same tree. Its
-- trunk stands bare for three nodes, where a player digs it: the crown
-- begins above head height, its branches rising from the trunk (three at
-- four nodes up, three more between them at six) and ending upright, so
-- no leaves hang below it.
sf_mapgen.apple_tree = {
	axiom = "FFFFAFFBF[FFF]",
	rules_a = "[&&&^FFFF^FF][&&&++++^FFFF^FF][&&&----^FFFF^FF]",
	rules_b = "[&&&++^FFF^FF][&&&++++++^FFF^FF][&&&--^FFF^FF]",
	trunk = "sf_base:tree",
	leaves = "sf_base:leaves",
	angle = 30,
	iterations = 2,
	random_level = 0,
	trunk_type = "single",
	thin_branches = true,
	fruit_chance = 10,
	fruit = "sf_base:apple",
}

core.register_decoration({
	name = "sf_mapgen:apple_tree",
	deco_type = "lsystem",
	place_on = "sf_base:dirt_with_grass",
	sidelen = 16,
	fill_ratio = 0.004,
	biomes = "grassland",
	y_max = 31000,
	y_min = 1,
	treedef = sf_mapgen.apple_tree,
})
