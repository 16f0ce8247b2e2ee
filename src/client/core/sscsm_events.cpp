#include "client/core/sscsm_events.h"

#include "base/system/exceptions.h"

namespace
{

[[noreturn]] void sscsm_thread_missing()
{
	throw BaseException("server-sent client mods are not available yet");
}

} // namespace

void SSCSMEventUpdateVFSFiles::exec(SSCSMEnvironment *)
{
	sscsm_thread_missing();
}

void SSCSMEventLoadMods::exec(SSCSMEnvironment *)
{
	sscsm_thread_missing();
}

void SSCSMEventOnStep::exec(SSCSMEnvironment *)
{
	sscsm_thread_missing();
}

void SSCSMEventAfterContentReceived::exec(SSCSMEnvironment *)
{
	sscsm_thread_missing();
}

// Shows the mods' thread reading the map as the player walks: one node a
// second along +X from the origin, and the node definitions it was given.
const char *const sscsm_test_mod_script = R"LUA(core.log("action", "sscsm_test0: loading")
local probe_pos = {x = 0, y = 0, z = 0}
local function probe()
	local node = core.get_node_or_nil(probe_pos)
	core.log("action", "sscsm_test0: node at " .. core.pos_to_string(probe_pos)
		.. " is " .. (node and node.name or "not loaded"))
	probe_pos.x = probe_pos.x + 1
	core.after(1, probe)
end
probe()
local count = 0
for _ in pairs(core.registered_nodes) do
	count = count + 1
end
core.log("action", "sscsm_test0: " .. count .. " registered nodes")
core.log("action", "sscsm_test0: air is " .. dump(core.registered_nodes["air"]))
)LUA";
