-- The lists of callbacks that mods register, shared by every kind of
-- state: each list lives in core under its name, and each callback
-- remembers the mod that registered it so that an error in it names that
-- mod (core.run_callbacks reads the record).

-- Weak keys, so a callback dropped from its list is not kept here.
core.callback_origins = setmetatable({}, {__mode = "k"})
local origins = core.callback_origins

-- A list in core under list_name and the function that appends to it.
function core.make_callback_list(list_name)
	if type(list_name) ~= "string" or list_name == "" then
		error("core.make_callback_list: the list needs a name", 2)
	end
	local list = {}
	core[list_name] = list
	return function(func)
		if type(func) ~= "function" then
			error(list_name .. ": a callback must be a function, not a " .. type(func) ..
				" (mod '" .. tostring(core.get_current_modname and
				core.get_current_modname() or "??") .. "')", 2)
		end
		origins[func] = core.get_current_modname and core.get_current_modname()
		list[#list + 1] = func
	end
end
