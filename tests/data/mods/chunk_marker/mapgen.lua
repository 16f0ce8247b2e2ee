-- Runs in each emerge thread's own state.
core.register_on_generated(function(vm, minp, maxp, blockseed)
	vm:set_node_at(minp, {name = "chunk_marker:marker"})
	core.ipc_set("chunk_marker:last", {x = minp.x, y = minp.y, z = minp.z})
end)
