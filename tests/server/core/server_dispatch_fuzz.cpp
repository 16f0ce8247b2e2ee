// Hostile messages through the server's receive phase: a first byte picks
// the sender (no record, or a record in each login state, one with an
// unusable serialization version), two bytes the command, the rest is the
// payload. Whatever arrives, the phase logs and goes on: nothing but the
// exceptions it handles itself may come out, and nothing is sent back.
// The server is initialised as a running one is, over a world and a game
// of its own, with the in-memory authentication handler for its Lua state:
// a password change in sudo mode or a registration reaches it.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "server/core/server.h"
#include "tests/server/core/server_world_files.h"
#include "tests/support/fuzz.h"
#include "tests/support/global_settings.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"

namespace
{

struct DispatchFixture
{
	DispatchFixture()
	{
		// Other harnesses of the folder may have made them already.
		if (!g_settings)
			settings = std::make_unique<vxtest::GlobalSettings>();
		porting::path_user = dir.path();
		vxtest::write_server_world_files(dir);
		ServerParts parts;
		parts.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			auto c = std::make_unique<vxtest::ScriptedConnection>(nullptr);
			con = c.get();
			return c;
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<vxtest::FakeClients>();
			clients = c.get();
			return c;
		};
		parts.make_scripting = [this](Server *) {
			auto host = std::make_unique<vxtest::FakeScriptHost>(&script_calls);
			script = host.get();
			return host;
		};
		server = std::make_unique<Server>(dir.file("worlds/w"),
				SubgameSpec("testgame", dir.file("games/testgame"),
						dir.file("games/testgame/mods")),
				false, vxtest::bound_local_socket(), true, std::move(parts));
		server->init();
		for (int st = CS_Disconnecting; st <= CS_SudoMode; st++)
			clients->add((session_t)(10 + st), (ClientState)st);
		clients->add(30, CS_Active, SER_FMT_VER_INVALID);
	}

	std::unique_ptr<vxtest::GlobalSettings> settings;
	vxtest::TempDir dir;
	vxtest::ScriptedConnection *con = nullptr;
	vxtest::FakeClients *clients = nullptr;
	std::vector<std::string> script_calls;
	vxtest::FakeScriptHost *script = nullptr;
	std::unique_ptr<Server> server;
};

} // namespace

VX_FUZZ_TARGET(server_dispatch)
{
	static std::unique_ptr<DispatchFixture> fixture;
	if (!fixture) {
		fixture = std::make_unique<DispatchFixture>();
		vxtest::at_fuzz_replay_end([] { fixture.reset(); });
	}
	DispatchFixture &f = *fixture;
	if (size < 3)
		return 0;
	const session_t peers[] = {2, 11, 12, 13, 14, 15, 16, 17, 18, 19, 30};
	const session_t peer = peers[data[0] % (sizeof(peers) / sizeof(peers[0]))];
	const u16 cmd = (u16)(data[1] << 8 | data[2]);
	f.con->push(peer, cmd, std::string((const char *)data + 3, size - 3));
	f.server->Receive(-1.0f);
	if (!f.con->queue.empty())
		throw std::logic_error("the receive phase left a message");
	// Mod channel requests are answered; the answers are not kept.
	f.con->sends.clear();
	f.clients->sent.clear();
	f.script_calls.clear();
	return 0;
}
