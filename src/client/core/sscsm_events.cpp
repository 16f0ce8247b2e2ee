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

// Shows the mods' thread at work once a second: how many steps it has been
// given and the node below the world's origin, as the client's map has it
// (this state is told nothing of the player).
const char *const sscsm_test_mod_script = R"LUA(local steps = 0
local since_report = 0
local below = {x = 0, y = -1, z = 0}
core.register_globalstep(function(dtime)
	steps = steps + 1
	since_report = since_report + dtime
	if since_report < 1 then
		return
	end
	since_report = 0
	local node = core.get_node_or_nil(below)
	core.print("sscsm_test0: steps " .. steps .. ", node at (0,-1,0) "
		.. (node and node.name or "not loaded"))
end)
)LUA";
