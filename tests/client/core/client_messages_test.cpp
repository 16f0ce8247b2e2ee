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
	map.updateCamera(map.getCameraPosition(), map.getCameraDirection(), 1.5f,
			map.getCameraOffset(), map.getCameraLightColor());
	client->getDrawControl().view_range = 1000.0f;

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
				[](Client &c) { c.sendModChannelMessagePacket("chan", "hi"); },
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
				[](Client &c) { c.sendChatMessagePacket(L"h\u00e9\U0001F600"); },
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

TEST(ClientMessageFields, PositionRecordPacking)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	const f32 inf = std::numeric_limits<f32>::infinity();
	struct PackingCase
	{
		const char *what;
		v3f position;
		f32 pitch;
		f32 fov;
		f32 range;
		v3s32 sent_position;
		s32 sent_pitch;
		u8 sent_fov;
		u8 sent_range;
		f32 yaw = 0.0f;
		s32 sent_yaw = 0;
	} cases[] = {
		{"truncated toward zero", {1.234f, -5.678f, 9.0f}, -0.019f, 1.5f, 1000.0f,
				{123, -567, 900}, -1, 120, 63},
		{"field of view 4 and 5000 nodes saturate", {0, 0, 0}, 0, 4.0f, 5000.0f, {0, 0, 0}, 0,
				255, 255},
		{"range just over a block", {0, 0, 0}, 0, 0.0f, 16.5f, {0, 0, 0}, 0, 0, 2},
		{"negative and NaN packing", {0, 0, 0}, 0, -1.0f, nan, {0, 0, 0}, 0, 0, 0},
		// Server-set values are held by the player's setters; what passes
		// them fits the record.
		{"NaN, infinite and huge positions", {nan, inf, -1e30f}, 1e30f, 1.0f, 0.0f,
				{0, (s32)(LOCAL_PLAYER_MAX_COORD * 100), -(s32)(LOCAL_PLAYER_MAX_COORD * 100)},
				36000, 80, 0},
		// The view's yaw is not wrapped: whole turns come off, the
		// direction stays, and no number of turns saturates the record.
		{"yaw 2.5 turns left", {0, 0, 0}, 0, 0.0f, 0.0f, {0, 0, 0}, 0, 0, 0, 900.25f, 18025},
		{"yaw 2.5 turns right", {0, 0, 0}, 0, 0.0f, 0.0f, {0, 0, 0}, 0, 0, 0, -900.25f, -18025},
		{"yaw after many turns", {0, 0, 0}, 0, 0.0f, 0.0f, {0, 0, 0}, 0, 0, 0, 10000090.0f, 1000},
		{"yaw inside one turn as it is", {0, 0, 0}, 0, 0.0f, 0.0f, {0, 0, 0}, 0, 0, 0, -359.5f,
				-35950},
	};
	TestGameDef game(TestGameDef::CLIENT);
	for (const PackingCase &c : cases) {
		SCOPED_TRACE(c.what);
		LocalPlayer player("p", game.idef());
		MapDrawControl control;
		control.view_range = c.range;
		ClientMap map(&game, nullptr, nullptr, control, -1);
		player.setPosition(c.position);
		player.setPitch(c.pitch);
		player.setYaw(c.yaw);
		map.updateCamera(v3f(), v3f(0.0f, 0.0f, 1.0f), c.fov, v3s16(),
				video::SColor(0xFFFFFFFF));
		NetworkPacket pkt(TOSERVER_PLAYERPOS, 47);
		writePlayerPos(&player, &map, &pkt, true);
		const std::string expected = pos_record(c.sent_position, {}, c.sent_pitch, c.sent_yaw, 0,
				c.sent_fov, c.sent_range)
				.u8_(1)
				.f32_(0.0f)
				.f32_(0.0f);
		const Buffer<u8> raw = pkt.oldForgePacket();
		EXPECT_EQ(hex_of(std::string((const char *)*raw + 2, raw.getSize() - 2)),
				hex_of(expected));
	}
}

TEST(ClientMessageFields, InteractItemIndexStaysInsideTheHotbar)
{
	struct IndexCase
	{
		const char *what;
		int main_size; // -1: no "main" list
		s32 hotbar;
		u16 wield;
		u16 sent;
	} cases[] = {
		{"one past the hotbar", 32, 8, 8, 7},
		{"far past the hotbar", 32, 8, 20, 7},
		{"inside the hotbar", 32, 8, 3, 3},
		{"main smaller than the hotbar", 4, 8, 6, 3},
		{"no main list", -1, 8, 5, 0},
		{"empty hotbar", 32, 0, 5, 0},
	};
	for (const IndexCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		auto client = f.connectedClient(LC_Ready);
		LocalPlayer *player = client->getEnv().getLocalPlayer();
		player->inventory.deleteList("main");
		if (c.main_size >= 0)
			player->inventory.addList("main", c.main_size);
		player->hud_hotbar_itemcount = c.hotbar;
		player->setWieldIndex(c.wield);
		client->interact(INTERACT_USE, PointedThing());
		auto sent = f.wire->sentOf(TOSERVER_INTERACT);
		ASSERT_EQ(sent.size(), 1u);
		EXPECT_EQ(hex_of(sent[0].payload.substr(0, 3)), hex_of(Bytes().u8_(4).u16_(c.sent)));
	}
}

TEST(ClientMessageFields, InteractBeforeReadyIsDropped)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	LogCapture errors(LL_ERROR);
	client->interact(INTERACT_PLACE, PointedThing());
	EXPECT_TRUE(f.wire->sentOf(TOSERVER_INTERACT).empty());
	EXPECT_EQ(errors.count("Client::interact() Canceled (not connected)"), 1u);
}

TEST(ClientMessageFields, StringsLongerThanTheirLengthFieldAreRefused)
{
	const std::string longest(65535, 'a');
	const std::string too_long(65536, 'a');
	struct LimitCase
	{
		const char *what;
		std::function<void(Client &, const std::string &)> send;
	} cases[] = {
		{"mod channel name", [](Client &c, const std::string &s) { c.sendModChannelJoin(s); }},
		{"mod channel message",
				[](Client &c, const std::string &s) { c.sendModChannelMessagePacket("ch", s); }},
		{"form field name",
				[](Client &c, const std::string &s) { c.sendInventoryFields("f", {{s, "v"}}); }},
		{"node form name",
				[](Client &c, const std::string &s) { c.sendNodemetaFields({0, 0, 0}, s, {}); }},
		{"media name", [](Client &c, const std::string &s) { c.requestMedia({"a", s}); }},
		{"chat text (UTF-16 units)",
				[](Client &c, const std::string &s) {
					c.sendChatMessagePacket(std::wstring(s.size(), L'x'));
				}},
	};
	ClientFixture f;
	auto client = f.connectedClient(LC_Ready);
	for (const LimitCase &c : cases) {
		SCOPED_TRACE(c.what);
		f.wire->sent.clear();
		EXPECT_NO_THROW(c.send(*client, longest));
		EXPECT_EQ(f.wire->sent.size(), 1u);
		f.wire->sent.clear();
		EXPECT_THROW(c.send(*client, too_long), PacketError);
		EXPECT_TRUE(f.wire->sent.empty());
	}
}

TEST(ClientMessageFields, ProgrammingErrorsEndTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	StringMap many_fields;
	for (u32 i = 0; i < 65536; i++)
		many_fields[std::to_string(i)] = "";
	const std::vector<std::string> many_names(65536, "a");
	struct FatalCase
	{
		const char *what;
		std::function<void(Client &)> send;
		const char *message;
	} cases[] = {
		{"unnamed command",
				[](Client &c) {
					NetworkPacket pkt(0x00, 0);
					c.Send(&pkt);
				},
				"packet type missing in table"},
		{"node form fields",
				[&](Client &c) { c.sendNodemetaFields({0, 0, 0}, "f", many_fields); },
				"Unsupported number of nodemeta fields"},
		{"inventory form fields", [&](Client &c) { c.sendInventoryFields("f", many_fields); },
				"Unsupported number of inventory fields"},
		{"media names", [&](Client &c) { c.requestMedia(many_names); },
				"Unsupported number of file requests"},
	};
	for (const FatalCase &c : cases) {
		SCOPED_TRACE(c.what);
		EXPECT_DEATH(
				{
					ClientFixture f;
					auto client = f.connectedClient(LC_Ready);
					g_logger.addOutput(&stderr_output, LL_ERROR);
					c.send(*client);
				},
				c.message);
	}
}
