-- Old forms of the API that still work, each reported through the
-- "deprecated_lua_api_handling" setting (ignored, logged once per place,
-- or raised as an error) by core.log("deprecated", ...).

-- A function that reports `old_use` (and what to use instead) at its
-- caller's place, then does what func does.
function core.deprecated_wrapper(old_use, instead, func)
	if type(func) ~= "function" then
		error("core.deprecated_wrapper: a function is required", 2)
	end
	local message = old_use .. " is deprecated; use " .. instead .. " instead."
	return function(...)
		core.log("deprecated", message, 3)
		return func(...)
	end
end

-- core.get_mod_storage with a mod name: the name is now taken from the
-- loading mod. A name still works, for the mods written before.
local get_mod_storage = core.get_mod_storage
if get_mod_storage then
	local by_name = core.deprecated_wrapper("core.get_mod_storage(name)",
		"core.get_mod_storage()", get_mod_storage)
	function core.get_mod_storage(name)
		if name ~= nil then
			return by_name(name)
		end
		return get_mod_storage()
	end
end
