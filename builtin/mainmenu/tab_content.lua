-- Content: the installed games, mods and texture packs with their
-- descriptions; texture packs are switched on here, mods per world (Mods
-- in Start game); what lies in the user folder can be removed.
local settings = core.settings

-- A path with "." and ".." resolved and one "/" between components, for
-- comparing folders.
local function clean_path(path)
	local parts = {}
	for part in path:gmatch("[^/\\]+") do
		if part == ".." and #parts > 0 and parts[#parts] ~= ".." then
			parts[#parts] = nil
		elseif part ~= "." then
			parts[#parts + 1] = part
		end
	end
	local root = path:match("^[/\\]") and "/" or ""
	return root .. table.concat(parts, "/")
end

-- What comes with the program lives in the share folder. The menu never
-- offers to remove it, even where that folder is writable (a checkout in
-- the temporary folder, or one inside the user folder).
local share_dir = clean_path((core.get_texturepath_share():gsub("[/\\]+textures[/\\]*$", "")))
local function comes_with_the_program(path)
	local p = clean_path(path)
	return p == share_dir or p:sub(1, #share_dir + 1) == share_dir .. "/"
end

-- A path broken before its separators into lines the text box holds: the
-- box wraps at blanks only and cuts a longer line at its edge. A row of
-- the box takes some five and a half characters per unit of its width, as
-- the page lists reckon.
local function wrapped_path(path, width)
	local limit = math.max(8, math.floor(width * 5.5) - 1)
	local lines, line = {}, ""
	for piece in path:gmatch("[/\\]?[^/\\]+[/\\]?") do
		if #line > 0 and #line + #piece > limit then
			lines[#lines + 1] = line
			line = ""
		end
		line = line .. piece
		-- A folder name longer than a line is cut on a character's first
		-- byte, never inside a UTF-8 sequence.
		while #line > limit do
			local cut = limit
			while cut > 1 and (line:byte(cut + 1) or 0) >= 0x80 and line:byte(cut + 1) < 0xC0 do
				cut = cut - 1
			end
			lines[#lines + 1] = line:sub(1, cut)
			line = line:sub(cut + 1)
		end
	end
	lines[#lines + 1] = line
	return table.concat(lines, "\n")
end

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
		local builtin = comes_with_the_program(c.path)
		fs[#fs + 1] = ui.text(7.3, 1.2, 6.4, 4.4, ("%s %s\n%s%s%s\n\n%s"):format(c.kind, c.name,
				author ~= "" and ("by " .. author .. "\n") or "",
				builtin and "Comes with the program, in\n" or "", wrapped_path(c.path, 6.4),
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
		if not builtin and core.may_modify_path(c.path) then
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
	elseif fields.content_remove and not comes_with_the_program(c.path) then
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
