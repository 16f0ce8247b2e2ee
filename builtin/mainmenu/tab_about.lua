-- About: the version, the renderer and driver, how the program was built
-- and where its log is.
local tab = {name = "about", caption = "About"}

local function safe(f, ...)
	local ok, value = pcall(f, ...)
	return ok and value or nil
end

function tab:get_formspec()
	local version = core.get_version()
	local lines = {
		("%s %s%s"):format(version.project, version.string, version.hash and (" (" .. version.hash .. ")") or ""),
		"",
		"Renderer: " .. tostring(safe(core.get_active_renderer) or "unknown"),
		"Driver: " .. tostring(safe(core.get_active_driver) or "unknown"),
		"Window system: " .. tostring(safe(core.get_active_engine_device) or "unknown"),
		"",
		"Build: " .. (core.is_debug_build() and "debug" or "release") ..
				(", network protocol %d to %d, form version %d"):format(core.get_min_supp_proto(),
				core.get_max_supp_proto(), core.get_formspec_version()),
		"",
		"Log file: " .. core.get_user_path() .. "/debug.txt",
		"User folder: " .. core.get_user_path(),
	}
	return {ui.text(0.3, 1.2, 13.4, 6.2, table.concat(lines, "\n")),
		ui.button(0.3, 7.5, 4, 0.8, "about_open_folder", "Open the user folder")}
end

function tab:handle(fields)
	if fields.about_open_folder then
		if not safe(core.open_dir, core.get_user_path()) then
			ui.error("Could not open " .. core.get_user_path())
		end
	end
end

ui.add_tab(tab)
