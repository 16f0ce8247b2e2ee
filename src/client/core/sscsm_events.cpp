#include "client/core/sscsm_events.h"

#include "base/system/debug.h"
#include "base/system/filesys.h"
#include "base/system/log.h"
#include "client/core/sscsm_environment.h"
#include "client/core/sscsm_scripting.h"

void SSCSMEventUpdateVFSFiles::exec(SSCSMEnvironment *env)
{
	env->updateVFSFiles(std::move(files));
}

void SSCSMEventLoadMods::exec(SSCSMEnvironment *env)
{
	env->getScript()->load_mods(mods);
}

void SSCSMEventOnStep::exec(SSCSMEnvironment *env)
{
	env->getScript()->environment_step(dtime);
}

void SSCSMEventAfterContentReceived::exec(SSCSMEnvironment *env)
{
	env->getScript()->after_content_received();
}

void SSCSMEventTearDown::exec(SSCSMEnvironment *)
{
	FATAL_ERROR("SSCSMEventTearDown needs to be handled by SSCSMEnvironment::run()");
}

namespace
{

void add_folder_files(const std::string &root, const std::string &subpath,
		std::vector<std::pair<std::string, std::string>> &out)
{
	for (const fs::DirListNode &entry : fs::GetDirListing(root + "/" + subpath)) {
		if (entry.name.empty() || entry.name[0] == '.')
			continue;
		const std::string rel = subpath + entry.name;
		if (entry.dir) {
			add_folder_files(root, rel + "/", out);
			continue;
		}
		std::string content;
		if (!fs::ReadFile(root + "/" + rel, content, true)) {
			errorstream << "SSCSM: could not read the built-in file " << rel << std::endl;
			continue;
		}
		out.emplace_back("*client_builtin*:" + rel, std::move(content));
	}
}

} // namespace

std::vector<std::pair<std::string, std::string>> sscsm_builtin_files(
		const std::string &builtin_path)
{
	std::vector<std::pair<std::string, std::string>> files;
	std::string init;
	if (fs::ReadFile(builtin_path + "/init.lua", init, true))
		files.emplace_back("*client_builtin*:init.lua", std::move(init));
	add_folder_files(builtin_path, "common/", files);
	add_folder_files(builtin_path, "sscsm/", files);
	return files;
}

// Shows the mods' thread at work: that it loaded; at once and then once a
// second how many steps it has been given and the node at a position that
// walks one node along +X each time, as the client's map has it (this
// state is told nothing of the player); and, once, what it holds of the
// server's definitions.
const char *const sscsm_test_mod_script = R"LUA(core.print("sscsm_test0: loading")
local steps, since_report, x, told = 0, 1, 0, false
local function fields(def)
	local out = {}
	for k, v in pairs(def) do
		if type(v) ~= "table" and type(v) ~= "function" then
			out[#out + 1] = k .. "=" .. tostring(v)
		end
	end
	table.sort(out)
	return table.concat(out, ", ")
end
core.register_globalstep(function(dtime)
	steps = steps + 1
	since_report = since_report + dtime
	if since_report < 1 then
		return
	end
	local node = core.get_node_or_nil({x = x, y = 0, z = 0})
	core.print("sscsm_test0: steps " .. steps .. ", node at (" .. x .. ",0,0) "
		.. (node and node.name or "not loaded"))
	x = x + 1
	since_report = 0
	if not told then
		told = true
		local count = 0
		for _ in pairs(core.registered_nodes) do
			count = count + 1
		end
		core.print("sscsm_test0: " .. count .. " registered nodes")
		local air = core.registered_nodes.air
		core.print("sscsm_test0: air " .. (air and fields(air) or "not registered"))
	end
end)
)LUA";
