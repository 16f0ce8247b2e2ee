-- The async worker of the server: runs jobs, and offers the registries the
-- server's state handed over when the mods had loaded.
local function pack(...)
	return {n = select("#", ...), ...}
end

function core.job_processor(func, params)
	if type(func) ~= "function" then
		error("async job: the job's function could not be loaded")
	end
	return pack(func(unpack(params, 1, params.n)))
end

local globals = core.transferred_globals or {}
core.registered_items = globals.registered_items or {}
core.registered_nodes = globals.registered_nodes or {}
core.registered_craftitems = globals.registered_craftitems or {}
core.registered_tools = globals.registered_tools or {}
core.registered_aliases = globals.registered_aliases or {}
