// Hostile player-position records read and applied for a joined player:
// only PacketError may come out, and the stored position stays a real
// place whatever the client claims.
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
#include "tests/support/server_fakes.h"
#include "tests/support/temp_dir.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

namespace
{

struct PlayerPosFixture
{
	PlayerPosFixture()
	{
		// The corpus replay runs every harness of the folder in one
		// process: share the settings another fixture made.
		if (!g_settings)
			settings = std::make_unique<vxtest::GlobalSettings>();
		porting::path_user = dir.path();
		ServerParts parts;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::make_unique<vxtest::ScriptedConnection>(nullptr);
		};
		parts.make_clients = [](std::shared_ptr<con::IConnection>) {
			return std::make_unique<vxtest::FakeClients>();
		};
		server = std::make_unique<Server>(dir.file("world"), SubgameSpec("g", dir.path()),
				false, vxtest::bound_local_socket(), true, std::move(parts));
		player = new RemotePlayer("ann", nullptr);
		auto object = std::make_unique<PlayerSAO>(&env, player, 2, false);
		sao = object.get();
		player->setPlayerSAO(sao);
		env.addPlayer(player);
		env.addActiveObject(std::move(object));
	}

	std::unique_ptr<vxtest::GlobalSettings> settings;
	vxtest::TempDir dir;
	std::unique_ptr<Server> server;
	ServerEnvironment env;
	RemotePlayer *player;
	PlayerSAO *sao;
};

} // namespace

VX_FUZZ_TARGET(player_pos)
{
	static std::unique_ptr<PlayerPosFixture> fixture;
	if (!fixture) {
		fixture = std::make_unique<PlayerPosFixture>();
		vxtest::at_fuzz_replay_end([] { fixture.reset(); });
	}
	PlayerPosFixture &f = *fixture;
	std::string raw{0x00, 0x23};
	raw.append(reinterpret_cast<const char *>(data), size);
	NetworkPacket pkt;
	pkt.putRawPacket(reinterpret_cast<const u8 *>(raw.data()), (u32)raw.size(), 2);
	try {
		f.server->process_PlayerPos(f.player, f.sao, &pkt);
	} catch (const PacketError &) {
	}
	f.sao->step(0.5f, false);
	if (!is_finite(f.sao->getBasePosition()) || !is_finite(f.sao->getLastGoodPosition()))
		throw std::logic_error("a report made the position unreal");
	return 0;
}
