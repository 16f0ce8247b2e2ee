// Every message the client sends: its bytes, channel and reliability, each
// then read back by the server's own handler for that command, which must
// consume the whole payload without an error. Also the position record's
// packing and clamping, the interact item index, string limits and the
// fatal path for a command the outgoing table does not name.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/toserver.h"
#include "server/world/inventory_action.h"
#include "server/world/serverenvironment.h"
#include "tests/server/core/message_bytes.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

std::string hex_of(const std::string &s)
{
	static const char *digits = "0123456789abcdef";
	std::string out;
	for (unsigned char c : s) {
		out += digits[c >> 4];
		out += digits[c & 15];
	}
	return out;
}

std::string pointed_nothing()
{
	return std::string("\0\0", 2);
}

// A row of the table: what the client is asked to send, the payload,
// channel and reliability expected, and the state the server's client
// must be in for its handler to read the message.
struct OutgoingCase
{
	const char *what;
	u16 command;
	std::function<void(Client &)> send;
	std::string payload;
	u8 channel;
	bool reliable;
	ClientState server_state = CS_Active;
	// The server's table names the command and its handler reads it.
	bool server_handles = true;
	// The handler reads the message, then goes on to a stage of the join
	// that the test server's client list cannot serve.
	bool join_stage_follows = false;
	// Dropped unread by a server with no SRP exchange under way with the
	// peer; the login tests carry it through a real exchange.
	bool needs_srp_session = false;
};

class ClientMessages : public RecordingServerTest
{
protected:
	void SetUp() override
	{
		RecordingServerTest::SetUp();
		buildInitialised();
	}

	// A client at LC_Ready over a scripted wire; the server fixture owns
	// the settings and the user folder.
	std::unique_ptr<Client> readyClient(ScriptedWire **wire)
	{
		sockets_init();
		ClientParts parts;
		parts.command_table = handlers.entries;
		parts.make_connection = [wire](UDPSocket &&, con::PeerHandler *) {
			auto w = std::make_unique<ScriptedWire>();
			*wire = w.get();
			return std::unique_ptr<con::IConnection>(std::move(w));
		};
		auto client = std::make_unique<Client>("singleplayer", "", client_game.idef(),
				client_game.ndef(), std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 46);
		client->setState(LC_Ready);
		return client;
	}

	// A server-side client at the state, with a joined player when active.
	void prepareServerPeer(session_t peer, ClientState state)
	{
		clients->add(peer, state, 46);
		if (state == CS_Active) {
			auto *player = new RemotePlayer("p" + std::to_string(peer), server->getItemDefManager());
			PlayerSAO *sao = server->getEnv()->loadPlayer(player, peer);
			sao->setBasePosition(v3f(0, 0, 0));
		}
	}

	TestGameDef client_game{TestGameDef::CLIENT};
	RecordingTable handlers;
};

} // namespace

TEST_F(ClientMessages, EveryMessageHasItsBytesAndTheServerReadsThem)
{
	ScriptedWire *wire = nullptr;
	auto client = readyClient(&wire);
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	player->setPosition(v3f(1.234f, -5.678f, 9.0f));
	player->setSpeed(v3f(0.5f, -1.0f, 2.0f));
	player->setPitch(12.5f);
	player->setYaw(-90.25f);
	player->control.movement_speed = 0.5f;
	player->control.movement_direction = 0.25f;
	player->control.jump = true;
	player->setWieldIndex(20);
	ClientMap &map = client->getEnv().getClientMap();
	map.setCameraFov(1.5f);
	map.setWantedRange(1000.0f);

	const std::string record = pos_record({123, -567, 900}, {50, -100, 200}, 1250, -9025,
			PLAYER_KEY_JUMP | PLAYER_KEY_UP, 120, 63)
			.u8_(0)
			.f32_(0.5f)
			.f32_(0.25f);

	PointedThing node_pointed;
	node_pointed.type = POINTEDTHING_NODE;
	node_pointed.node_undersurface = v3s16(1, -2, 3);
	node_pointed.node_abovesurface = v3s16(1, -1, 3);
	const std::string node_text =
			Bytes().u8_(0).u8_(1).v3s16_(1, -2, 3).v3s16_(1, -1, 3);

	const std::string action_text = "Move 1 current_player main 0 current_player main 1";

	const OutgoingCase cases[] = {
		{"greeting", TOSERVER_INIT, [](Client &c) { c.sendInit(); },
				Bytes().u8_(29).u16_(0).u16_(37).u16_(54).str16("singleplayer"), 1, false,
				CS_Created},
		{"init2 with a language", TOSERVER_INIT2, [](Client &c) { c.sendInit2("de"); },
				Bytes().str16("de"), 1, true, CS_AwaitingInit2},
		{"mod channel join", TOSERVER_MODCHANNEL_JOIN,
				[](Client &c) { c.sendModChannelJoin("chan"); }, Bytes().str16("chan"), 0,
				true},
		{"mod channel leave", TOSERVER_MODCHANNEL_LEAVE,
				[](Client &c) { c.sendModChannelLeave("chan"); }, Bytes().str16("chan"), 0,
				true},
		{"mod channel message", TOSERVER_MODCHANNEL_MSG,
				[](Client &c) { c.sendModChannelMessage("chan", "hi"); },
				Bytes().str16("chan").str16("hi"), 0, true},
		{"position", TOSERVER_PLAYERPOS, [](Client &c) { c.sendPlayerPos(); }, record, 0,
				false},
		{"blocks received", TOSERVER_GOTBLOCKS,
				[](Client &c) { c.sendGotBlocks({{1, 2, 3}, {-1, 0, 5}}); },
				Bytes().u8_(2).v3s16_(1, 2, 3).v3s16_(-1, 0, 5), 2, true},
		{"blocks deleted", TOSERVER_DELETEDBLOCKS,
				[](Client &c) { c.sendDeletedBlocks({{1, 2, 3}}); },
				Bytes().u8_(1).v3s16_(1, 2, 3), 2, true},
		{"inventory action as raw text", TOSERVER_INVENTORY_ACTION,
				[&](Client &c) {
					std::istringstream is(action_text);
					auto a = InventoryAction::deSerialize(is);
					c.sendInventoryAction(a.get());
				},
				action_text, 0, true},
		{"chat with a character beyond 16 bits", TOSERVER_CHAT_MESSAGE,
				[](Client &c) { c.sendChatMessage(L"h\u00e9\U0001F600"); },
				Bytes().u16_(4).u16_(0x68).u16_(0xe9).u16_(0xd83d).u16_(0xde00), 0, true},
		{"damage", TOSERVER_DAMAGE, [](Client &c) { c.sendDamage(5); }, Bytes().u16_(5), 0,
				true},
		{"hotbar slot as selected", TOSERVER_PLAYERITEM,
				[](Client &c) { c.sendPlayerItem(3); }, Bytes().u16_(3), 0, true},
		// The server of this protocol no longer dispatches it.
		{"respawn has no payload", TOSERVER_RESPAWN_LEGACY,
				[](Client &c) { c.sendRespawnLegacy(); }, "", 0, true, CS_Active, false},
		// Wield index 20 with a hotbar of 8: the last hotbar slot, 7.
		{"interact with a node", TOSERVER_INTERACT,
				[&](Client &c) { c.interact(INTERACT_START_DIGGING, node_pointed); },
				Bytes().u8_(0).u16_(7).str32(node_text).raw(record), 0, true},
		{"interact pointing at nothing", TOSERVER_INTERACT,
				[](Client &c) { c.interact(INTERACT_ACTIVATE, PointedThing()); },
				Bytes().u8_(5).u16_(7).str32(pointed_nothing()).raw(record), 0, true},
		{"removed sounds", TOSERVER_REMOVED_SOUNDS,
				[](Client &c) { c.sendRemovedSounds({7, -1}); },
				Bytes().u16_(2).u32_(7).u32_(0xffffffffu), 2, true},
		{"node form without fields", TOSERVER_NODEMETA_FIELDS,
				[](Client &c) { c.sendNodemetaFields({1, 2, 3}, "form", {}); },
				Bytes().v3s16_(1, 2, 3).str16("form").u16_(0), 0, true},
		{"node form with a field", TOSERVER_NODEMETA_FIELDS,
				[](Client &c) { c.sendNodemetaFields({1, 2, 3}, "form", {{"quit", "true"}}); },
				Bytes().v3s16_(1, 2, 3).str16("form").fields({{"quit", "true"}}), 0, true},
		{"inventory form", TOSERVER_INVENTORY_FIELDS,
				[](Client &c) { c.sendInventoryFields("", {{"key", "value"}}); },
				Bytes().str16("").fields({{"key", "value"}}), 0, true},
		{"media request", TOSERVER_REQUEST_MEDIA,
				[](Client &c) { c.requestMedia({"a.png", "b.ogg"}); },
				Bytes().u16_(2).str16("a.png").str16("b.ogg"), 1, true},
		{"media confirmations", TOSERVER_HAVE_MEDIA,
				[](Client &c) { c.sendHaveMedia({1, 0x01020304}); },
				Bytes().u8_(2).u32_(1).u32_(0x01020304), 2, true},
		{"ready", TOSERVER_CLIENT_READY, [](Client &c) { c.sendReady(); },
				Bytes().u8_(5).u8_(18).u8_(0).u8_(0).str16("5.18.0-ov1").u16_(12), 1, true,
				CS_DefinitionsSent, true, true},
		{"first password", TOSERVER_FIRST_SRP,
				[](Client &c) { c.sendFirstSrp("salt", "verifier", false); },
				Bytes().str16("salt").str16("verifier").u8_(0), 1, true, CS_HelloSent},
		{"SRP A", TOSERVER_SRP_BYTES_A, [](Client &c) { c.sendSrpBytesA("AAAA", 1); },
				Bytes().str16("AAAA").u8_(1), 1, true, CS_HelloSent},
		{"SRP M", TOSERVER_SRP_BYTES_M, [](Client &c) { c.sendSrpBytesM("MM"); },
				Bytes().str16("MM"), 1, true, CS_HelloSent, true, false, true},
		{"window information", TOSERVER_UPDATE_CLIENT_INFO,
				[](Client &c) {
					ClientDynamicInfo info;
					info.render_target_width = 800;
					info.render_target_height = 600;
					info.real_gui_scaling = 1.0f;
					info.real_hud_scaling = 1.5f;
					info.max_fs_width = 20.0f;
					info.max_fs_height = 15.0f;
					info.touch_controls = true;
					c.sendUpdateClientInfo(info);
				},
				Bytes().u32_(800).u32_(600).f32_(1.0f).f32_(1.5f).f32_(20.0f).f32_(15.0f).u8_(1),
				2, true},
	};

	session_t peer = 2;
	for (const OutgoingCase &c : cases) {
		SCOPED_TRACE(c.what);
		wire->sent.clear();
		c.send(*client);
		ASSERT_EQ(wire->sent.size(), 1u);
		const WireMessage &m = wire->sent[0];
		EXPECT_EQ(m.command, c.command);
		EXPECT_EQ(hex_of(m.payload), hex_of(c.payload));
		EXPECT_EQ(m.channel, c.channel);
		EXPECT_EQ(m.reliable, c.reliable);
		EXPECT_EQ(m.peer, PEER_ID_SERVER);
		// The table the server dispatches by agrees on the name.
		if (!c.server_handles) {
			EXPECT_STREQ(toServerCommandTable[m.command].name, "TOSERVER_NULL");
			continue;
		}
		EXPECT_STREQ(toServerCommandTable[m.command].name,
				serverCommandFactoryTable[m.command].name);

		// A fresh peer each time, so no row depends on what an earlier one
		// changed on the server.
		peer++;
		prepareServerPeer(peer, c.server_state);
		NetworkPacket pkt = peer_packet(peer, m.command, m.payload);
		try {
			(server.get()->*toServerCommandTable[m.command].handler)(&pkt);
		} catch (const BaseException &e) {
			EXPECT_TRUE(c.join_stage_follows) << e.what();
		}
		if (c.needs_srp_session)
			EXPECT_EQ(pkt.getRemainingBytes(), m.payload.size());
		else
			EXPECT_EQ(pkt.getRemainingBytes(), 0u) << "the server left bytes unread";
	}
}
