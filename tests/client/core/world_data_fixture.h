// A client whose messages go straight to its real dispatcher, with the
// mesh requests they leave recorded instead of meshed: for tests of what
// the server's world-data messages do to the client.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/core/client.h"
#include "client/core/client_commands.h"
#include "client/core/mesh_update_manager.h"
#include "net/protocol/networkpacket.h"
#include "tests/support/client_fixture.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

namespace vxtest
{

struct WorldDataMeshRequest
{
	v3s16 block;
	bool ack, urgent, neighbours;
};

class WorldDataMeshRecorder : public MeshUpdateManager
{
public:
	WorldDataMeshRecorder() : MeshUpdateManager(0) {}
	void updateBlock(Map *, v3s16 p, bool ack, bool urgent, bool neighbours) override
	{
		requests.push_back({p, ack, urgent, neighbours});
	}
	std::vector<WorldDataMeshRequest> requests;
};

class WorldDataFixture
{
public:
	explicit WorldDataFixture(u16 proto = 46)
	{
		stone = f.game.node("test:stone");
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		parts.make_mesh_update_manager = [this](unsigned) {
			auto m = std::make_unique<WorldDataMeshRecorder>();
			mesh = m.get();
			return std::unique_ptr<MeshUpdateManager>(std::move(m));
		};
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, proto);
	}

	void send(u16 cmd, const std::string &payload)
	{
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	}

	// "" when the message went through, else the error's kind.
	std::string sendCatching(u16 cmd, const std::string &payload)
	{
		try {
			send(cmd, payload);
		} catch (const ClientSessionError &) {
			return "ClientSessionError";
		} catch (const PacketError &) {
			return "PacketError";
		} catch (const SerializationError &) {
			return "SerializationError";
		}
		return "";
	}

	// A block of stone at p in the network form, closing byte included.
	std::string stoneBlock(v3s16 p, content_t c)
	{
		MapBlock b(p, &f.game);
		fill(b, MapNode(c));
		std::ostringstream os(std::ios::binary);
		b.serialize(os, 29, false, -1);
		b.serializeNetworkSpecific(os);
		return os.str();
	}

	MapBlock *block(v3s16 p) { return client->getEnv().getMap().getBlockNoCreateNoEx(p); }

	MapBlock *airBlock(v3s16 p)
	{
		MapBlock *b = client->getEnv().getClientMap().emergeSector(v2s16(p.X, p.Z))
				->createBlankBlock(p.Y);
		fill(*b, MapNode(CONTENT_AIR));
		return b;
	}

	ClientFixture f;
	content_t stone = 0;
	WorldDataMeshRecorder *mesh = nullptr;
	std::unique_ptr<Client> client;
};

} // namespace vxtest
