-- Registration of items, nodes, aliases, entities and block modifiers. The
-- raw functions of the engine take complete definitions; these fill the
-- defaults, stamp the registering mod and keep the tables mods read.
local type, pairs, error, tostring = type, pairs, error, tostring

core.registered_items = {}
core.registered_nodes = {}
core.registered_craftitems = {}
core.registered_tools = {}
core.registered_aliases = {}
core.registered_entities = {}
core.registered_abms = {}
core.registered_lbms = {}

local function current_mod()
	return core.get_current_modname() or "??"
end

local function fail(what, name, message)
	error(what .. ": " .. message .. " (mod '" .. current_mod() .. "', item '"
		.. tostring(name) .. "')", 3)
end

-- "mod:name" as a mod registers it: a leading ":" lets a mod name anything
-- (and is dropped); otherwise the prefix must be the registering mod's.
local function check_name(what, name)
	if type(name) ~= "string" then
		fail(what, name, "the name must be a string, not a " .. type(name))
	end
	if name:sub(1, 1) == ":" then
		return name:sub(2)
	end
	local mod = core.get_current_modname()
	local prefix, rest = name:match("^([^:]*):(.+)$")
	if not prefix then
		fail(what, name, "the name must have the form 'modname:itemname'")
	end
	if mod and prefix ~= mod then
		fail(what, name, "the name must begin with '" .. mod .. ":' or ':'")
	end
	if rest:find("[^a-zA-Z0-9_]") then
		fail(what, name, "the name may only hold the characters [a-zA-Z0-9_] after ':'")
	end
	return name
end

-- What every kind of item starts from.
local function item_defaults(item_type, stack_max)
	return {
		type = item_type,
		description = "",
		groups = {},
		inventory_image = "",
		wield_image = "",
		wield_scale = vector.new(1, 1, 1),
		stack_max = stack_max,
		liquids_pointable = false,
	}
end

core.craftitemdef_default = item_defaults("craft", 99)
core.tooldef_default = item_defaults("tool", 1)
core.noneitemdef_default = item_defaults("none", 99)

core.nodedef_default = item_defaults("node", 99)
for key, value in pairs({
	usable = false,
	drawtype = "normal",
	visual_scale = 1.0,
	tiles = {},
	post_effect_color = {a = 0, r = 0, g = 0, b = 0},
	paramtype = "none",
	paramtype2 = "none",
	is_ground_content = true,
	sunlight_propagates = false,
	walkable = true,
	pointable = true,
	diggable = true,
	climbable = false,
	buildable_to = false,
	floodable = false,
	liquidtype = "none",
	liquid_alternative_flowing = "",
	liquid_alternative_source = "",
	liquid_viscosity = 0,
	drowning = 0,
	light_source = 0,
	damage_per_second = 0,
	selection_box = {type = "regular"},
	legacy_facedir_simple = false,
	legacy_wallmounted = false,
}) do
	core.nodedef_default[key] = value
end

local defaults_by_type = {
	node = core.nodedef_default,
	craft = core.craftitemdef_default,
	tool = core.tooldef_default,
	none = core.noneitemdef_default,
}

local tables_by_type = {
	node = core.registered_nodes,
	craft = core.registered_craftitems,
	tool = core.registered_tools,
}

local function register_item(name, itemdef, what, forced_type)
	name = check_name(what, name)
	if type(itemdef) ~= "table" then
		fail(what, name, "the definition must be a table, not a " .. type(itemdef))
	end
	itemdef.type = forced_type or itemdef.type or "none"
	local defaults = defaults_by_type[itemdef.type]
	if not defaults then
		fail(what, name, "unknown item type '" .. tostring(itemdef.type) .. "'")
	end
	for k, v in pairs(defaults) do
		if itemdef[k] == nil then
			itemdef[k] = v
		end
	end
	itemdef.name = name
	itemdef.mod_origin = current_mod()

	-- A light source that did not say how it spreads lights its neighbours.
	if itemdef.type == "node" and itemdef.light_source and itemdef.light_source > 0
			and itemdef.paramtype == "none" then
		itemdef.paramtype = "light"
	end

	core.register_item_raw(itemdef)
	core.registered_items[name] = itemdef
	local by_type = tables_by_type[itemdef.type]
	if by_type then
		by_type[name] = itemdef
	end
	core.registered_aliases[name] = nil
end

function core.register_item(name, itemdef)
	register_item(name, itemdef, "core.register_item")
end

function core.register_node(name, nodedef)
	register_item(name, nodedef, "core.register_node", "node")
end

function core.register_craftitem(name, itemdef)
	register_item(name, itemdef, "core.register_craftitem", "craft")
end

function core.register_tool(name, tooldef)
	register_item(name, tooldef, "core.register_tool", "tool")
end

function core.register_alias(name, convert_to)
	if type(name) ~= "string" or type(convert_to) ~= "string" then
		fail("core.register_alias", name, "the alias and its target must be strings")
	end
	name = name:gsub("^:", "")
	convert_to = convert_to:gsub("^:", "")
	-- A defined item keeps its name; the engine refuses such an alias too.
	if core.registered_items[name] then
		return
	end
	core.register_alias_raw(name, convert_to)
	core.registered_aliases[name] = convert_to
end

function core.register_entity(name, prototype)
	name = check_name("core.register_entity", name)
	if type(prototype) ~= "table" then
		fail("core.register_entity", name,
			"the definition must be a table, not a " .. type(prototype))
	end
	prototype.name = name
	prototype.mod_origin = current_mod()
	-- Each entity's Lua table reads missing fields from its definition.
	prototype.__index = prototype
	core.registered_entities[name] = prototype
end

function core.register_abm(spec)
	if type(spec) ~= "table" then
		error("core.register_abm: the definition must be a table (mod '"
			.. current_mod() .. "')", 2)
	end
	spec.mod_origin = current_mod()
	core.registered_abms[#core.registered_abms + 1] = spec
end

function core.register_lbm(spec)
	if type(spec) ~= "table" then
		error("core.register_lbm: the definition must be a table (mod '"
			.. current_mod() .. "')", 2)
	end
	check_name("core.register_lbm", spec.name)
	spec.mod_origin = current_mod()
	core.registered_lbms[#core.registered_lbms + 1] = spec
end

-- The engine's own nodes, as the engine defines them; only their groups and
-- whether they can be right-clicked (neither can be pointed at) come from
-- these definitions.
core.register_item(":unknown", {
	type = "node",
	description = "Unknown Item",
	inventory_image = "unknown_item.png",
	tiles = {"unknown_node.png"},
	groups = {not_in_creative_inventory = 1},
	diggable = true,
	is_ground_content = false,
})

core.register_node(":air", {
	description = "Air",
	inventory_image = "air.png",
	wield_image = "air.png",
	drawtype = "airlike",
	use_texture_alpha = "opaque",
	paramtype = "light",
	sunlight_propagates = true,
	walkable = false,
	pointable = false,
	diggable = false,
	buildable_to = true,
	floodable = true,
	air_equivalent = true,
	drop = "",
	groups = {not_in_creative_inventory = 1},
})

core.register_node(":ignore", {
	description = "Ignore",
	inventory_image = "ignore.png",
	wield_image = "ignore.png",
	drawtype = "airlike",
	paramtype = "none",
	sunlight_propagates = false,
	walkable = false,
	pointable = false,
	diggable = false,
	buildable_to = true,
	air_equivalent = true,
	drop = "",
	groups = {not_in_creative_inventory = 1},
})

-- Changes fields of a registered item; the engine gets the whole new
-- definition. Names and types stay what they were.
function core.override_item(name, redefinition)
	if type(name) ~= "string" then
		error("core.override_item: the name must be a string, not a " .. type(name), 2)
	end
	if type(redefinition) ~= "table" then
		error("core.override_item: the changes to '" .. name .. "' must be a table", 2)
	end
	if redefinition.name ~= nil or redefinition.type ~= nil then
		error("core.override_item: the name and type of '" .. name .. "' cannot change", 2)
	end
	local itemdef = core.registered_items[name]
	if not itemdef then
		error("core.override_item: '" .. name .. "' is not registered", 2)
	end
	for k, v in pairs(redefinition) do
		itemdef[k] = v
	end
	core.register_item_raw(itemdef)
end

function core.unregister_item(name)
	if not core.registered_items[name] then
		core.log("warning", "core.unregister_item: '" .. tostring(name) .. "' is not registered")
		return
	end
	core.unregister_item_raw(name)
	core.registered_items[name] = nil
	core.registered_nodes[name] = nil
	core.registered_craftitems[name] = nil
	core.registered_tools[name] = nil
end
