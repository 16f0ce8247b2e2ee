-- Runs in each emerge thread's own state.
core.register_on_generated(function(vm, minp, maxp, blockseed)
	vm:set_node_at(minp, {name = "chunk_marker:marker"})
	-- Read back through the thread's world functions, which see the chunk.
	local node = core.get_node_or_nil(minp)
	core.ipc_set("chunk_marker:last", {x = minp.x, y = minp.y, z = minp.z, name = node.name})
end)
