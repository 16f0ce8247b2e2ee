-- Keeps three blocks loaded and active and, when the "restart_make"
-- setting is on, makes one entity in each; every entity that comes back
-- from storage is logged with its GUID and data. With
-- "restart_fail_deactivation" on, the entity whose data is "fails" raises
-- an error when it is put away.

local spots = {
	{pos = {x = 5, y = 6, z = 7}, data = "fails"},
	{pos = {x = 53, y = 6, z = 7}, data = "second\nline"},
	{pos = {x = 5, y = 54, z = -9}, data = "third"},
}

local function hex(s)
	return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

core.register_entity("entity_restart:keeper", {
	initial_properties = {physical = false},
	on_activate = function(self, staticdata, dtime_s)
		self.data = staticdata
		if staticdata ~= "" then
			core.log("action", "RESTART BACK " .. self.object:get_guid() .. " " .. hex(staticdata))
		end
	end,
	get_staticdata = function(self)
		return self.data
	end,
	on_deactivate = function(self, removal)
		if self.data == "fails" and core.settings:get_bool("restart_fail_deactivation") then
			error("entity_restart: refusing to be put away")
		end
	end,
})

local forceloaded = false
local made = false
core.register_globalstep(function(dtime)
	if not forceloaded then
		for _, spot in ipairs(spots) do
			local p = spot.pos
			core.forceload_block({x = math.floor(p.x / 16), y = math.floor(p.y / 16),
				z = math.floor(p.z / 16)})
		end
		forceloaded = true
	end
	if made or not core.settings:get_bool("restart_make") then
		return
	end
	for _, spot in ipairs(spots) do
		if not core.compare_block_status(spot.pos, "active") then
			return
		end
	end
	made = true
	for _, spot in ipairs(spots) do
		local object = core.add_entity(spot.pos, "entity_restart:keeper")
		object:get_luaentity().data = spot.data
		core.log("action", "RESTART MADE " .. object:get_guid() .. " " .. hex(spot.data))
	end
end)
