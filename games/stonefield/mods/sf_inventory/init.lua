-- The inventory form of every player: the items, the crafting grid and a
-- guide that lists what can be crafted; a click on an item shows its
-- recipe, so a new player finds the way from a tree to stone tools.

local GUIDE_X = 4.6
-- Guide buttons in a row, and the rows' height.
local PER_ROW, CELL = 4, 0.8
-- Player name -> the item whose recipe the guide shows.
local chosen = {}
-- Every item with a crafting-grid recipe, sorted by name; filled once all
-- mods have registered theirs.
local craftable = {}

local function grid_recipe(item)
	for _, recipe in ipairs(core.get_all_craft_recipes(item) or {}) do
		if recipe.method == "normal" then
			return recipe
		end
	end
end

core.register_on_mods_loaded(function()
	for name in pairs(core.registered_items) do
		if name ~= "" and grid_recipe(name) then
			craftable[#craftable + 1] = name
		end
	end
	table.sort(craftable)
end)

-- A recipe's entry as an item to draw: a group shows one of its members.
local function shown_item(entry)
	local group = entry:match("^group:(.+)$")
	if not group then
		return entry
	end
	local names = {}
	for name, def in pairs(core.registered_items) do
		if def.groups and (def.groups[group] or 0) > 0 then
			names[#names + 1] = name
		end
	end
	table.sort(names)
	return names[1] or ""
end

-- What a player reads for an item: its description, or its name.
local function description_of(name)
	local def = core.registered_items[name]
	return def and def.description ~= "" and def.description or name
end

-- The chosen item's recipe below the buttons, from y top.
local function recipe_part(item, top)
	local recipe = item and grid_recipe(item)
	if not recipe then
		return "label[" .. GUIDE_X .. "," .. top .. ";Click an item to see its recipe.]"
	end
	local output = ItemStack(recipe.output)
	local count = output:get_count() > 1 and " (" .. output:get_count() .. ")" or ""
	local parts = {"label[" .. GUIDE_X .. "," .. top .. ";" ..
		core.formspec_escape(description_of(output:get_name()) .. count) .. ":]"}
	local width = recipe.width > 0 and recipe.width or 3
	for index = 1, 9 do
		local entry = recipe.items[index]
		if entry and entry ~= "" then
			local x = GUIDE_X + ((index - 1) % width) * CELL
			local y = top + 0.5 + math.floor((index - 1) / width) * CELL
			parts[#parts + 1] = ("item_image[%s,%s;%s,%s;%s]"):format(x, y, CELL, CELL,
				core.formspec_escape(shown_item(entry)))
		end
	end
	return table.concat(parts)
end

local function inventory_form(name)
	local parts = {
		"size[8,8.6]",
		"list[current_player;craft;0,0.5;3,3;]",
		"list[current_player;craftpreview;3.2,1.5;1,1;]",
		"list[current_player;main;0,4.6;8,4;]",
		"listring[current_player;main]",
		"listring[current_player;craft]",
		"label[" .. GUIDE_X .. ",0;Recipes]",
	}
	for i, item in ipairs(craftable) do
		parts[#parts + 1] = ("item_image_button[%s,%s;%s,%s;%s;guide_%d;]tooltip[guide_%d;%s]"):format(
			GUIDE_X + (i - 1) % PER_ROW * CELL, 0.5 + math.floor((i - 1) / PER_ROW) * CELL,
			CELL, CELL, core.formspec_escape(item), i, i, core.formspec_escape(description_of(item)))
	end
	local rows = math.ceil(#craftable / PER_ROW)
	parts[#parts + 1] = recipe_part(chosen[name], 0.7 + rows * CELL)
	return table.concat(parts)
end

-- The form the engine gives a player nobody gave another one. Mods without
-- dependencies run their join callbacks before ours: a form one of them
-- set is theirs to keep.
local ENGINE_FORM = "size[8,7.5]list[current_player;main;0,3.5;8,4;]" ..
	"list[current_player;craft;3,0;3,3;]listring[]list[current_player;craftpreview;7,1;1,1;]"

core.register_on_joinplayer(function(player)
	if player:get_inventory_formspec() == ENGINE_FORM then
		player:set_inventory_formspec(inventory_form(player:get_player_name()))
	end
end)

core.register_on_leaveplayer(function(player)
	chosen[player:get_player_name()] = nil
end)

core.register_on_player_receive_fields(function(player, formname, fields)
	if formname ~= "" then
		return false
	end
	for field in pairs(fields) do
		local index = tonumber(field:match("^guide_(%d+)$"))
		if index and craftable[index] and player:get_inventory_formspec():find("guide_", 1, true) then
			local name = player:get_player_name()
			chosen[name] = craftable[index]
			player:set_inventory_formspec(inventory_form(name))
			return true
		end
	end
	return false
end)
