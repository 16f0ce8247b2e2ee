-- core.run_callbacks: how the engine runs a list of callbacks that mods
-- registered. The mode says what comes back:
--   0, 2  every callback runs; nothing is returned
--   4     every callback runs; the first truthy result is returned
--   5     callbacks run until one returns a truthy result, which is returned
local select = select

-- The mod that registered each callback (common/register.lua): an error
-- in it then names that mod.
local origins = core.callback_origins

function core.run_callbacks(callbacks, mode, ...)
	if type(callbacks) ~= "table" then
		error("core.run_callbacks: the callback list is a " .. type(callbacks), 2)
	end
	if mode ~= 0 and mode ~= 2 and mode ~= 4 and mode ~= 5 then
		error("core.run_callbacks: unknown mode " .. tostring(mode), 2)
	end
	local result
	local set_origin = core.set_last_run_mod
	for i = 1, #callbacks do
		local origin = origins[callbacks[i]]
		if origin and set_origin then
			set_origin(origin)
		end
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
