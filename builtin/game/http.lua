-- The HTTP API handed to trusted mods: the engine's raw functions plus
-- fetch, which polls its request each server step and calls back once.

-- Requests of fetch still waiting: handle -> {get = ..., callback = ...}.
local pending = {}
local pending_count = 0

core.register_globalstep(function()
	if pending_count == 0 then
		return
	end
	for handle, entry in pairs(pending) do
		local result = entry.get(handle)
		if result.completed then
			pending[handle] = nil
			pending_count = pending_count - 1
			entry.callback(result)
		end
	end
end)

local function make_http_api(raw)
	local api = {
		fetch_async = raw.fetch_async,
		fetch_async_get = raw.fetch_async_get,
	}
	function api.fetch(request, callback)
		assert(type(callback) == "function", "fetch: callback must be a function")
		local handle = raw.fetch_async(request)
		pending[handle] = {get = raw.fetch_async_get, callback = callback}
		pending_count = pending_count + 1
	end
	return api
end

core.set_http_api_lua(make_http_api)
