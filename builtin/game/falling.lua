-- Nodes that fall and nodes that hang on others. A node of the group
-- "falling_node" with nothing under it becomes an entity that carries the
-- node, its param2 and its metadata down and turns back into the node
-- where it lands; a node of the group "attached_node" whose support goes
-- drops as items. Either way every node comes out as exactly one node or
-- its drops: nothing is doubled and nothing vanishes.
local type, pairs, ipairs, floor, abs, min = type, pairs, ipairs, math.floor, math.abs, math.min

-- How many positions one call (or one server step) checks; the rest wait
-- for the next step, so a landslide of any size costs bounded time.
local CHECKS_PER_STEP = 2000
-- No node falls faster than this many nodes a second.
local TERMINAL_SPEED = 40

local function gravity()
	return tonumber(core.settings:get("movement_gravity")) or 9.81
end

local function round_pos(p)
	return {x = floor(p.x + 0.5), y = floor(p.y + 0.5), z = floor(p.z + 0.5)}
end

local function below_map(y)
	return y < -core.MAX_MAP_GENERATION_LIMIT
end

local function is_liquid(def)
	return def and def.liquidtype and def.liquidtype ~= "none"
end

-- Whether a falling node may take the place of what is there.
local function replaceable(node)
	if node.name == "air" then
		return true
	end
	local def = core.registered_nodes[node.name]
	return def ~= nil and def.buildable_to == true
end

-- Whether a falling node stops on top of this node.
local function holds_falling(node, floats)
	if node.name == "ignore" then
		return true
	end
	local def = core.registered_nodes[node.name]
	if not def then
		return true
	end
	if floats and is_liquid(def) then
		return true
	end
	return def.walkable ~= false and not def.buildable_to
end

-- The node's drops land at pos as item entities.
local function drop_as_items(pos, node)
	for _, item in ipairs(core.get_node_drops(node, "")) do
		core.add_item({x = pos.x, y = pos.y, z = pos.z}, item)
	end
end

--
-- The falling entity
--

local falling_node = {
	initial_properties = {
		visual = "item",
		visual_size = {x = 0.667, y = 0.667},
		textures = {},
		physical = false,
		collide_with_objects = false,
		collisionbox = {-0.5, -0.5, -0.5, 0.5, 0.5, 0.5},
		pointable = false,
		static_save = true,
	},

	node = nil,
	meta = nil,
	speed = 0,
	waiting = false,
}

function falling_node:set_node(node, meta)
	local def = node and core.registered_nodes[node.name]
	if not def or node.name == "air" or node.name == "ignore" then
		self.node = nil
		self.object:remove()
		return
	end
	self.node = {name = node.name, param1 = node.param1 or 0, param2 = node.param2 or 0}
	self.meta = meta
	self.floats = (def.groups.float or 0) ~= 0
	self.object:set_properties({
		textures = {node.name},
		wield_item = node.name,
		infotext = def.description,
	})
end

function falling_node:get_staticdata()
	if not self.node then
		return ""
	end
	return core.serialize({node = self.node, meta = self.meta, speed = self.speed})
end

function falling_node:on_activate(staticdata)
	self.object:set_armor_groups({immortal = 1})
	local data = staticdata ~= "" and core.deserialize(staticdata, true)
	if type(data) == "table" and type(data.node) == "table" then
		self.speed = tonumber(data.speed) or 0
		self:set_node(data.node, type(data.meta) == "table" and data.meta or nil)
	elseif staticdata ~= "" then
		-- An older form: the node name alone.
		self:set_node({name = staticdata})
	end
	-- An entity without a node carries nothing and must not stay.
	if not self.node then
		self.object:remove()
	end
end

-- Turns back into a node at pos, or one above when something took pos
-- meanwhile; when there is no room at all, into its drops.
function falling_node:land(pos)
	local at = pos
	for _ = 0, 16 do
		local there = core.get_node_or_nil(at)
		if not there then
			break
		end
		if replaceable(there) then
			if there.name ~= "air" then
				local def = core.registered_nodes[there.name]
				-- Liquids and snow give way without leaving anything.
				if not is_liquid(def) then
					drop_as_items(at, there)
				end
			end
			if core.set_node(at, self.node) then
				if self.meta then
					core.get_meta(at):from_table(self.meta)
				end
				self.node = nil
				self.object:remove()
				core.check_for_falling(at)
				return
			end
			break
		end
		at = {x = at.x, y = at.y + 1, z = at.z}
	end
	drop_as_items(pos, self.node)
	self.node = nil
	self.object:remove()
end

function falling_node:on_step(dtime)
	if not self.node then
		self.object:remove()
		return
	end
	local pos = self.object:get_pos()
	if not pos then
		return
	end
	local here = round_pos(pos)
	local speed = min(self.speed + gravity() * dtime, TERMINAL_SPEED)
	local target_y = pos.y - speed * dtime
	-- Each node level passed on the way down: the first one that holds
	-- the node ends the fall on top of it.
	local y = here.y
	while y - 1 >= floor(target_y + 0.5) - 1 do
		local below = {x = here.x, y = y - 1, z = here.z}
		if below_map(below.y) then
			self:land({x = here.x, y = y, z = here.z})
			return
		end
		local node = core.get_node_or_nil(below)
		if not node then
			-- An unloaded block: hang here until it is there.
			self.speed = 0
			self.waiting = true
			self.object:set_pos({x = here.x, y = y, z = here.z})
			return
		end
		if holds_falling(node, self.floats) then
			if target_y <= y then
				self:land({x = here.x, y = y, z = here.z})
				return
			end
			break
		end
		y = y - 1
	end
	self.waiting = false
	self.speed = speed
	self.object:set_pos({x = here.x, y = target_y, z = here.z})
end

core.register_entity(":__builtin:falling_node", falling_node)

--
-- Turning nodes into falling entities and drops
--

-- The node at pos starts to fall. The entity is made before the node goes,
-- so a refused entity leaves the node where it was.
function core.spawn_falling_node(pos)
	local node = core.get_node_or_nil(pos)
	if not node or node.name == "air" or node.name == "ignore" then
		return false
	end
	local meta = core.get_meta(pos):to_table()
	if next(meta.fields or {}) == nil and next(meta.inventory or {}) == nil then
		meta = nil
	else
		-- Stacks as item strings, which the entity's saved form can hold.
		for _, list in pairs(meta.inventory or {}) do
			for i, stack in ipairs(list) do
				list[i] = type(stack) == "userdata" and stack:to_string() or stack
			end
		end
	end
	local obj = core.add_entity(pos, "__builtin:falling_node",
		core.serialize({node = node, meta = meta}))
	local entity = obj and obj:get_luaentity()
	if not entity or not entity.node then
		if obj then
			obj:remove()
		end
		return false
	end
	core.remove_node(pos)
	return true, obj
end

local function drop_attached_node(pos)
	local node = core.get_node(pos)
	core.remove_node(pos)
	drop_as_items(pos, node)
end

-- Checks the one node at p; true when it fell or dropped.
function core.check_single_for_falling(p)
	local node = core.get_node_or_nil(p)
	if not node then
		return false
	end
	local def = core.registered_nodes[node.name]
	if not def or not def.groups then
		return false
	end
	if (def.groups.falling_node or 0) ~= 0 then
		local below_pos = {x = p.x, y = p.y - 1, z = p.z}
		local below = core.get_node_or_nil(below_pos)
		if below and not below_map(below_pos.y) and
				not holds_falling(below, (def.groups.float or 0) ~= 0) then
			return core.spawn_falling_node(p)
		end
	end
	if (def.groups.attached_node or 0) ~= 0 and not core.is_attached_supported(p, node, def) then
		drop_attached_node(p)
		return true
	end
	return false
end

-- Positions waiting to be checked, first in first out, each at most once.
local queue, queue_head, queue_tail, queued = {}, 1, 0, {}

local function enqueue(p)
	local key = p.x .. "," .. p.y .. "," .. p.z
	if queued[key] then
		return
	end
	queued[key] = true
	queue_tail = queue_tail + 1
	queue[queue_tail] = {x = p.x, y = p.y, z = p.z, key = key}
end

local neighbour_offsets = {
	{x = 0, y = 0, z = 0}, {x = 0, y = 1, z = 0}, {x = 0, y = -1, z = 0},
	{x = 1, y = 0, z = 0}, {x = -1, y = 0, z = 0}, {x = 0, y = 0, z = 1},
	{x = 0, y = 0, z = -1},
}

-- The node at p and those next to it may have lost what held them.
local function enqueue_around(p)
	for _, d in ipairs(neighbour_offsets) do
		enqueue({x = p.x + d.x, y = p.y + d.y, z = p.z + d.z})
	end
end

local function run_checks(budget)
	while queue_head <= queue_tail and budget > 0 do
		local p = queue[queue_head]
		queue[queue_head] = nil
		queue_head = queue_head + 1
		queued[p.key] = nil
		budget = budget - 1
		p.key = nil
		if core.check_single_for_falling(p) then
			enqueue_around(p)
		end
	end
	if queue_head > queue_tail then
		queue, queue_head, queue_tail = {}, 1, 0
	end
end

-- Called whenever a node changed at p: the nodes there and around start
-- to fall or drop when nothing holds them any more, and so on upwards.
function core.check_for_falling(p)
	enqueue_around(round_pos(p))
	run_checks(CHECKS_PER_STEP)
end

-- How many positions wait for the next step.
function core.falling_checks_pending()
	return queue_tail - queue_head + 1
end

core.register_globalstep(function()
	if queue_head <= queue_tail then
		run_checks(CHECKS_PER_STEP)
	end
end)
