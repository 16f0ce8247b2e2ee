-- core.run_callbacks: how the engine runs a list of callbacks that mods
-- registered. The mode says what comes back:
--   0, 2  every callback runs; nothing is returned
--   4     every callback runs; the first truthy result is returned
--   5     callbacks run until one returns a truthy result, which is returned
local select = select

function core.run_callbacks(callbacks, mode, ...)
	if type(callbacks) ~= "table" then
		error("core.run_callbacks: the callback list is a " .. type(callbacks), 2)
	end
	if mode ~= 0 and mode ~= 2 and mode ~= 4 and mode ~= 5 then
		error("core.run_callbacks: unknown mode " .. tostring(mode), 2)
	end
	local result
	for i = 1, #callbacks do
		local r = callbacks[i](...)
		if mode == 4 then
			if r and not result then
				result = r
			end
		elseif mode == 5 then
			if r then
				return r
			end
		end
	end
	return result
end

-- A list in core under list_name and the function that appends to it.
function core.make_callback_list(list_name)
	local list = {}
	core[list_name] = list
	return function(func)
		if type(func) ~= "function" then
			error(list_name .. ": a callback must be a function, not a " .. type(func), 2)
		end
		list[#list + 1] = func
	end
end
