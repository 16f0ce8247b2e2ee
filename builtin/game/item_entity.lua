-- Items lying in the world: one entity per dropped stack, whose stored
-- state is the stack's item string. Punching it hands the items to the
-- puncher's "main" list; what does not fit stays on the ground.
local type = type

local function show_item(self, itemstring)
	local stack = ItemStack(itemstring)
	self.itemstring = stack:to_string()
	local name = stack:is_empty() and "" or stack:get_name()
	if not core.registered_items[name] then
		name = "unknown"
	end
	self.object:set_properties({
		textures = {name},
		wield_item = self.itemstring,
		infotext = stack:get_description(),
	})
end

core.register_entity(":__builtin:item", {
	initial_properties = {
		hp_max = 1,
		physical = true,
		collide_with_objects = false,
		collisionbox = {-0.3, -0.3, -0.3, 0.3, 0.3, 0.3},
		visual = "wielditem",
		visual_size = {x = 0.4, y = 0.4},
		textures = {""},
		is_visible = true,
		pointable = true,
	},

	itemstring = "",

	set_item = show_item,

	on_activate = function(self, staticdata, dtime_s)
		self.object:set_acceleration({x = 0, y = -10, z = 0})
		show_item(self, staticdata)
	end,

	get_staticdata = function(self)
		return self.itemstring
	end,

	on_punch = function(self, hitter)
		local inv = hitter and hitter:get_inventory()
		if not inv or self.itemstring == "" then
			return true
		end
		local left = inv:add_item("main", self.itemstring)
		if left:is_empty() then
			self.itemstring = ""
			self.object:remove()
		else
			show_item(self, left:to_string())
		end
		return true
	end,
})

-- An entity holding the item; nil when the world refused it.
function core.spawn_item(pos, item)
	local stack = ItemStack(item)
	if stack:is_empty() then
		return nil
	end
	return core.add_entity(pos, "__builtin:item", stack:to_string())
end
