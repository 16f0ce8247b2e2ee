// Hostile INTERACT bodies from a joined player with the interact privilege:
// only the errors the dispatch handles may come out, and the player stays a
// real, living thing at a real place.
#include <cmath>
#include <memory>
#include <stdexcept>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/porting.h"
#include "net/protocol/networkpacket.h"
#include "server/core/server.h"
#include "server/world/serverenvironment.h"
#include "tests/support/fuzz.h"
#include "tests/support/global_settings.h"
#include "tests/support/process.h"
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

struct InteractFixture
{
	InteractFixture()
	{
		// The corpus replay runs every harness of the folder in one
		// process: share the settings another fixture made.
		if (!g_settings)
			settings = std::make_unique<vxtest::GlobalSettings>();
		g_settings->set("mg_name", "singlenode");
		porting::path_user = dir.path();
		dir.write("game/game.conf", "title = Test game\n");
		vxtest::run_process("mkdir", {"-p", dir.file("game/mods")});
		dir.write("world/world.zm", "gameid = testgame\nbackend = dummy\n"
				"player_backend = dummy\nauth_backend = dummy\n"
				"mod_storage_backend = dummy\n");
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<vxtest::ScriptedConnection>(nullptr);
		};
		parts.make_clients = [this](std::shared_ptr<con::IConnection>) {
			auto c = std::make_unique<vxtest::FakeClients>();
			c->add(2, CS_Active);
			clients = c.get();
			return c;
		};
		parts.make_scripting = [this](Server *) {
			return std::make_unique<vxtest::FakeScriptHost>(&script_calls);
		};
		server = std::make_unique<Server>(dir.file("world"),
				SubgameSpec("testgame", dir.file("game"), dir.file("game/mods")), false,
				vxtest::bound_local_socket(), true, std::move(parts));
		server->init();
		server->setPrivilegeSource(
				[](const std::string &) { return std::set<std::string>{"interact"}; });
		player = new RemotePlayer("ann", server->getItemDefManager());
		sao = server->getEnv()->loadPlayer(player, 2);
	}

	std::unique_ptr<vxtest::GlobalSettings> settings;
	vxtest::TempDir dir;
	std::vector<std::string> script_calls;
	vxtest::FakeClients *clients = nullptr;
	std::unique_ptr<Server> server;
	RemotePlayer *player = nullptr;
	PlayerSAO *sao = nullptr;
};

} // namespace

VX_FUZZ_TARGET(interact)
{
	// A fresh server per input: a started server keeps the game's settings
	// layer, which the next harness's server makes anew.
	InteractFixture f;
	if (!f.sao)
		throw std::logic_error("the player could not join");
	std::string raw{0x00, 0x39};
	raw.append(reinterpret_cast<const char *>(data), size);
	NetworkPacket pkt;
	pkt.putRawPacket(reinterpret_cast<const u8 *>(raw.data()), (u32)raw.size(), 2);
	try {
		f.server->ProcessData(&pkt);
	} catch (const PacketError &) {
	} catch (const SerializationError &) {
	}
	f.sao->step(0.5f, false);
	if (!is_finite(f.sao->getBasePosition()))
		throw std::logic_error("an interaction made the position unreal");
	return 0;
}
