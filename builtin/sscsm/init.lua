-- The state of the mods a server sends: the callback list the client runs
-- each step and the node pusher. This state has no content-id functions;
-- names come from the table the engine fills with the node registry.
core.registered_globalsteps = {}
function core.register_globalstep(func)
	if type(func) ~= "function" then
		error("core.register_globalstep: expected a function, got " .. type(func), 2)
	end
	local list = core.registered_globalsteps
	list[#list + 1] = func
end

core.registered_items = {}
core.registered_nodes = {}
core.registered_craftitems = {}
core.registered_tools = {}
core.registered_aliases = {}
core.registered_node_names_by_id = {}

local special_names = {[125] = "unknown", [126] = "air", [127] = "ignore"}
core.set_push_node(function(content, param1, param2)
	local name = core.registered_node_names_by_id[content] or special_names[content]
		or "unknown"
	return {name = name, param1 = param1, param2 = param2}
end)
