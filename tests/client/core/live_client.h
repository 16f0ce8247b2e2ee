// The client side of the live tests against the program's server: the
// folders a client runs in, the probe client mod, and stepping the client
// in real time until what the test waits for holds.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "tests/client/core/ready_without_media.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace vxtest
{

// Fresh global settings, a temporary user folder and the share folder at
// the source tree (built-in scripts, games), each put back when this goes,
// however the test ends.
class LiveClientFolders
{
public:
	LiveClientFolders() : m_saved_share(porting::path_share) { porting::path_share = VX_SOURCE_DIR; }
	~LiveClientFolders() { porting::path_share = m_saved_share; }
	LiveClientFolders(const LiveClientFolders &) = delete;
	LiveClientFolders &operator=(const LiveClientFolders &) = delete;

private:
	GlobalSettings m_settings;
	TemporaryUserFolder m_user;
	std::string m_saved_share;
};

// Client modding on, and the test data's probe mod installed and enabled in
// the user folder; false when it could not be copied there.
inline bool install_probe_client_mod()
{
	g_settings->set("enable_client_modding", "true");
	const std::string mods = porting::path_user + "/clientmods";
	fs::CreateAllDirs(mods);
	if (!fs::CopyDir(std::string(VX_TEST_DATA_DIR) + "/clientmods/probe", mods + "/probe"))
		return false;
	write_file(mods + "/mods.conf", "load_mod_probe = true\n");
	return true;
}

// Steps the client by dtime every 10 ms of real time until done holds or
// the patience runs out; the events it queues are kept in `events`, or
// dropped when there is none.
inline bool step_client_until(Client &client, f32 dtime, const std::function<bool()> &done,
		std::vector<std::unique_ptr<ClientEvent>> *events = nullptr)
{
	return wait_until([&] {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		client.step(dtime);
		while (auto e = client.getClientEvent())
			if (events)
				events->push_back(std::move(e));
		return done();
	}, k_patience, std::chrono::milliseconds(0));
}

} // namespace vxtest
