-- Content: the installed games, mods and texture packs with their
-- descriptions; texture packs are switched on here, mods per world (Mods
-- in Start game); what lies in the user folder can be removed.
local settings = core.settings

local function texture_packs()
	local packs = {}
	local root = core.get_texturepath()
	for _, name in ipairs(core.get_dir_list(root, true) or {}) do
		packs[#packs + 1] = {kind = "texture pack", name = name, path = root .. "/" .. name}
	end
	return packs
end

local function all_content()
	local rows = {}
	for _, game in ipairs(core.get_games()) do
		rows[#rows + 1] = {kind = "game", name = game.id, title = game.title, path = game.path}
	end
	local ok, mods = pcall(core.get_mod_list, core.get_modpath(), "mods")
	for _, mod in ipairs(ok and mods or {}) do
		if mod.modpack_depth == nil or mod.modpack_depth == 0 then
			rows[#rows + 1] = {kind = mod.is_modpack and "mod pack" or "mod", name = mod.name, path = mod.path}
		end
	end
	for _, pack in ipairs(texture_packs()) do
		rows[#rows + 1] = pack
	end
	return rows
end

local list = filterlist.new({
	fetch = all_content,
	key = function(c) return c.kind .. ":" .. c.path end,
	text = function(c) return c.kind .. " " .. c.name .. " " .. (c.title or "") end,
	less = function(a, b)
		if a.kind ~= b.kind then
			return a.kind < b.kind
		end
		return a.name:lower() < b.name:lower()
	end,
	page_size = 8,
})

local tab = {name = "content", caption = "Content"}

function tab:on_enter()
	list:refresh()
end

local function active_pack()
	return settings:get("texture_path") or ""
end

function tab:get_formspec()
	local fs = {
		ui.field(0.3, 1.05, 4.9, "content_search", "", list.filter),
		ui.button(5.3, 1.05, 1.5, 0.7, "content_search_go", "Search"),
	}
	for _, e in ipairs(list:formspec("content", 0.3, 1.9, 6.5, function(c)
		local mark = c.kind == "texture pack" and c.path == active_pack() and " (in use)" or ""
		return c.kind .. ": " .. (c.title and c.title ~= "" and c.title or c.name) .. mark
	end)) do
		fs[#fs + 1] = e
	end
	local c = list:selected()
	if c then
		local ok, info = pcall(core.get_content_info, c.path)
		local description = ok and info.description or ""
		local author = ok and info.author or ""
		fs[#fs + 1] = ui.text(7.3, 1.2, 6.4, 4.4, ("%s %s\n%s%s\n\n%s"):format(c.kind, c.name,
				author ~= "" and ("by " .. author .. "\n") or "", c.path,
				description ~= "" and description or "No description."))
		if c.kind == "texture pack" then
			if c.path == active_pack() then
				fs[#fs + 1] = ui.button(7.3, 5.8, 3.1, 0.7, "content_disable", "Stop using")
			else
				fs[#fs + 1] = ui.button(7.3, 5.8, 3.1, 0.7, "content_enable", "Use")
			end
		elseif c.kind == "mod" or c.kind == "mod pack" then
			fs[#fs + 1] = ui.text(7.3, 5.8, 6.4, 0.8, "Mods are switched on per world: Start game, Mods.")
		end
		if core.may_modify_path(c.path) then
			fs[#fs + 1] = ui.button(10.6, 6.7, 3.1, 0.7, "content_remove", "Remove")
		end
	end
	fs[#fs + 1] = ui.text(0.3, 7.8, 13.4, 0.55, "No online content yet: copy content into your user folder " ..
			"(About opens it).")
	return fs
end

function tab:handle(fields)
	if fields.content_search_go or fields.key_enter_field == "content_search" then
		list:set_filter(fields.content_search)
		return
	end
	if list:handle("content", fields) then
		ui.set_notice(nil)
		return
	end
	local c = list:selected()
	if not c then
		return
	end
	if fields.content_enable or fields.content_disable then
		local value = fields.content_enable and c.path or ""
		settings:set("texture_path", value)
		if (settings:get("texture_path") or "") ~= value then
			ui.error("The texture pack can only be chosen in the configuration file (texture_path).")
			return
		end
		settings:write()
		ui.set_notice(fields.content_enable and ("Using the texture pack " .. c.name .. " from the next game.")
				or "No texture pack in use from the next game.")
	elseif fields.content_remove then
		ui.open_dialog(dialogs.confirm(("Remove the %s \"%s\"? This deletes\n%s"):format(c.kind, c.name, c.path),
				"Remove", function()
			if not core.is_dir(c.path) then
				ui.error(c.path .. " is gone already.")
			elseif core.delete_dir(c.path) then
				if c.path == active_pack() then
					settings:set("texture_path", "")
					settings:write()
				end
				ui.set_notice(("Removed the %s \"%s\"."):format(c.kind, c.name))
			else
				ui.error("Could not delete " .. c.path)
			end
			list:refresh()
		end, "confirm_remove"))
	end
end

ui.add_tab(tab)
