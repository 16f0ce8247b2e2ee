-- Tests only: a mapgen script marks every chunk the emerge threads
-- generate, and tells the server's state which chunk it marked last.
core.register_node("chunk_marker:marker", {
	description = "Chunk marker",
	tiles = {"sf_base_stone.png"},
})

core.register_mapgen_script(core.get_modpath("chunk_marker") .. "/mapgen.lua")

chunk_marker = {}

-- The lowest corner of the chunk marked last and the node the mapgen
-- script read there, as "x,y,z name", once a script reported one within
-- timeout_ms; nil otherwise.
function chunk_marker.await_chunk(timeout_ms)
	if not core.ipc_poll("chunk_marker:last", timeout_ms) then
		return nil
	end
	local p = core.ipc_get("chunk_marker:last")
	return p.x .. "," .. p.y .. "," .. p.z .. " " .. p.name
end
