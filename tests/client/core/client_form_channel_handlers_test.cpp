// Forms and mod channel traffic from the server through the client's real
// dispatcher, heard by a real client-side mod in the client's Lua state:
// the inventory form and its override, shown forms as events, the form
// prepend, channel messages and every channel signal; and the events the
// mods push themselves.
#include <gtest/gtest.h>

#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/local_player.h"
#include "net/protocol/toclient.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/wire_payload.h"

using namespace vxtest;

namespace
{

// A client whose one client-side mod logs every mod channel callback and
// hit-point change on the action level, and shows a form from the
// hit-point callback.
class FormChannelFixture
{
public:
	explicit FormChannelFixture(bool with_mods = true, const std::string &more_lua = "")
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		if (with_mods) {
			g_settings->set("enable_client_modding", "true");
			const std::string dir = f.user.path() + "/clientmods/listener";
			fs::CreateAllDirs(dir);
			write_file(f.user.path() + "/clientmods/mods.conf", "load_mod_listener = true\n");
			write_file(dir + "/mod.conf", "name = listener\n");
			write_file(dir + "/init.lua",
					"core.register_on_modchannel_message(function(channel, sender, message)\n"
					"  core.log('action', 'message ' .. channel .. ' ' .. sender .. ' ' .. message)\n"
					"end)\n"
					"core.register_on_modchannel_signal(function(channel, signal)\n"
					"  core.log('action', 'signal ' .. channel .. ' ' .. signal)\n"
					"end)\n"
					"core.register_on_hp_modification(function(hp)\n"
					"  core.log('action', 'hp ' .. hp)\n"
					"  core.log('action', 'shown ' .. tostring(\n"
					"      core.show_formspec('listener:hp', 'label[0,0;' .. hp .. ']')))\n"
					"end)\n" +
							more_lua);
		}
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 46);
		client->setState(LC_Init);
		if (with_mods) {
			client->loadMods();
			EXPECT_TRUE(client->modsLoaded());
		}
	}
	~FormChannelFixture()
	{
		client->Stop();
		client.reset();
		porting::path_share = saved_share;
	}

	void send(u16 cmd, const std::string &payload)
	{
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	}

	ClientFixture f;
	std::string saved_share;
	std::unique_ptr<Client> client;
};

} // namespace

TEST(ClientFormHandlers, InventoryFormShownFormsAndPrepend)
{
	FormChannelFixture s(false);
	LocalPlayer *player = s.client->getEnv().getLocalPlayer();
	player->inventory_formspec_override = "size[1,1]label[0,0;from a mod]";
	s.send(TOCLIENT_INVENTORY_FORMSPEC, WirePayload().str32("size[9,9]"));
	EXPECT_EQ(player->inventory_formspec, "size[9,9]");
	EXPECT_EQ(player->inventory_formspec_override, "");

	// A form text past 64 KiB travels as a long string.
	const std::string big_form = "size[8,8]" + std::string(70000, 'x');
	s.send(TOCLIENT_SHOW_FORMSPEC, WirePayload().str32(big_form).str16("game:big"));
	s.send(TOCLIENT_SHOW_FORMSPEC, WirePayload().str32("").str16(""));
	auto first = s.client->getClientEvent();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->type, ClientEventType::ShowFormSpec);
	EXPECT_EQ(first->show_formspec.formspec, big_form);
	EXPECT_EQ(first->show_formspec.formname, "game:big");
	auto second = s.client->getClientEvent();
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->show_formspec.formspec, "");
	EXPECT_EQ(s.client->getClientEvent(), nullptr);

	s.send(TOCLIENT_FORMSPEC_PREPEND, WirePayload().str16("bgcolor[#000]"));
	EXPECT_EQ(player->formspec_prepend, "bgcolor[#000]");

	// Short messages change nothing and queue nothing.
	EXPECT_THROW(s.send(TOCLIENT_SHOW_FORMSPEC, WirePayload().str32("size[1,1]")),
			PacketError);
	EXPECT_THROW(s.send(TOCLIENT_INVENTORY_FORMSPEC, WirePayload().u32v(10).raw("abc")),
			PacketError);
	EXPECT_EQ(s.client->getClientEvent(), nullptr);
	EXPECT_EQ(player->inventory_formspec, "size[9,9]");
}

TEST(ClientModChannelHandlers, SignalsAndMessagesTable)
{
	struct ChannelCase
	{
		const char *what;
		bool joined; // the client asked to join "chat" first
		std::string payload;
		u16 command;
		// What the mod heard ("" nothing), the channel state after (-1: the
		// channel is gone) and an info line expected ("" none).
		const char *heard;
		int state;
		const char *info;
	};
	auto signal = [](u8 s, const std::string &channel) {
		return WirePayload().u8v(s).str16(channel).str();
	};
	const ChannelCase cases[] = {
		{"join acknowledged", true, signal(0, "chat"), TOCLIENT_MODCHANNEL_SIGNAL, "signal chat 0",
				MODCHANNEL_STATE_READ_WRITE, "Server ack our mod channel join on channel `chat`, joining."},
		{"join refused: the channel is left", true, signal(1, "chat"),
				TOCLIENT_MODCHANNEL_SIGNAL, "signal chat 1", -1,
				"Server refused our mod channel join on channel `chat`"},
		{"leave acknowledged", true, signal(2, "chat"), TOCLIENT_MODCHANNEL_SIGNAL,
				"signal chat 2", MODCHANNEL_STATE_INIT, ""},
		{"leave refused", true, signal(3, "chat"), TOCLIENT_MODCHANNEL_SIGNAL, "signal chat 3",
				MODCHANNEL_STATE_INIT, "Server refused our mod channel leave on channel `chat`"},
		{"not registered on the server", true, signal(4, "chat"), TOCLIENT_MODCHANNEL_SIGNAL,
				"signal chat 4", MODCHANNEL_STATE_INIT, ""},
		{"state read-write", true, WirePayload().u8v(5).str16("chat").u8v(1),
				TOCLIENT_MODCHANNEL_SIGNAL, "signal chat 5", MODCHANNEL_STATE_READ_WRITE, ""},
		{"state read-only", true, WirePayload().u8v(5).str16("chat").u8v(2),
				TOCLIENT_MODCHANNEL_SIGNAL, "signal chat 5", MODCHANNEL_STATE_READ_ONLY,
				"Server sets mod channel `chat` in read-only mode."},
		{"state 0 is no state to set", true, WirePayload().u8v(5).str16("chat").u8v(0),
				TOCLIENT_MODCHANNEL_SIGNAL, "", MODCHANNEL_STATE_INIT,
				"Received wrong channel state 0, ignoring."},
		{"state 3 is no state to set", true, WirePayload().u8v(5).str16("chat").u8v(3),
				TOCLIENT_MODCHANNEL_SIGNAL, "", MODCHANNEL_STATE_INIT,
				"Received wrong channel state 3, ignoring."},
		{"signal 9", true, signal(9, "chat"), TOCLIENT_MODCHANNEL_SIGNAL, "",
				MODCHANNEL_STATE_INIT, ""},
		{"acknowledged join of a channel never asked for", false, signal(0, "chat"),
				TOCLIENT_MODCHANNEL_SIGNAL, "signal chat 0", -1, ""},
		{"message on a joined channel", true,
				WirePayload().str16("chat").str16("ada").str16("hello there"),
				TOCLIENT_MODCHANNEL_MSG, "message chat ada hello there", MODCHANNEL_STATE_INIT,
				""},
		{"message on a channel never joined", false,
				WirePayload().str16("chat").str16("ada").str16("hello"), TOCLIENT_MODCHANNEL_MSG,
				"", -1, ""},
	};
	for (const ChannelCase &c : cases) {
		SCOPED_TRACE(c.what);
		FormChannelFixture s;
		if (c.joined)
			ASSERT_TRUE(s.client->joinModChannel("chat"));
		LogCapture actions(LL_ACTION);
		LogCapture info(LL_INFO);
		s.send(c.command, c.payload);
		std::vector<std::string> heard;
		for (const std::string &line : actions.lines())
			if (line.rfind("signal ", 0) == 0 || line.rfind("message ", 0) == 0)
				heard.push_back(line);
		if (c.heard[0] == '\0')
			EXPECT_TRUE(heard.empty());
		else
			EXPECT_EQ(heard, std::vector<std::string>{c.heard});
		ModChannel *channel = s.client->getModChannel("chat");
		if (c.state < 0) {
			EXPECT_EQ(channel, nullptr);
		} else {
			ASSERT_NE(channel, nullptr);
			EXPECT_EQ(channel->getState(), c.state);
		}
		if (c.info[0] != '\0')
			EXPECT_EQ(info.count(c.info), 1u);
		EXPECT_EQ(info.count("read-only mode"), c.state == MODCHANNEL_STATE_READ_ONLY ? 1u : 0u);
	}

	FormChannelFixture s;
	EXPECT_THROW(s.send(TOCLIENT_MODCHANNEL_SIGNAL, WirePayload().u8v(5).str16("chat")),
			PacketError);
	EXPECT_THROW(s.send(TOCLIENT_MODCHANNEL_MSG, WirePayload().str16("chat").str16("ada")),
			PacketError);
}

TEST(ClientEventsFromMods, HitPointsReachTheModBeforeTheDamageEvent)
{
	FormChannelFixture s;
	LocalPlayer *player = s.client->getEnv().getLocalPlayer();
	player->hp = 20;
	LogCapture actions(LL_ACTION);
	s.send(TOCLIENT_HP, WirePayload().u16v(15));
	s.send(TOCLIENT_HP, WirePayload().u16v(20));
	EXPECT_EQ(actions.lines(),
			(std::vector<std::string>{"hp 15", "shown true", "hp 20", "shown true"}));

	// The mod's form was queued while the callback ran, before the damage.
	const std::vector<std::pair<ClientEventType, std::string>> expected = {
		{ClientEventType::ShowCSMFormSpec, "label[0,0;15]"},
		{ClientEventType::PlayerDamage, ""},
		{ClientEventType::ShowCSMFormSpec, "label[0,0;20]"},
	};
	for (const auto &[type, form] : expected) {
		auto event = s.client->getClientEvent();
		ASSERT_NE(event, nullptr);
		EXPECT_EQ(event->type, type);
		if (type == ClientEventType::PlayerDamage) {
			EXPECT_EQ(event->player_damage.amount, 5);
			EXPECT_TRUE(event->player_damage.effect);
		} else {
			EXPECT_EQ(event->show_formspec.formspec, form);
			EXPECT_EQ(event->show_formspec.formname, "listener:hp");
		}
	}
	EXPECT_EQ(s.client->getClientEvent(), nullptr);
}

TEST(ClientEventsFromMods, SpawnerDeletionsFromLuaTakeTheWholeNumber)
{
	FormChannelFixture s(true,
			"core.delete_particlespawner(3.7)\n"
			"core.delete_particlespawner(-2.9)\n"
			"core.delete_particlespawner(4294967301)\n"
			"core.log('action', 'refused: ' .. tostring(pcall(core.delete_particlespawner, 'x')))\n"
			"core.log('action', 'refused: ' .. tostring(pcall(core.delete_particlespawner, 1/0)))\n");
	// Ids are whole 64-bit numbers (the mods' own spawners start at 2^32);
	// a negative id names no spawner and queues nothing.
	for (u64 id : {3ull, 4294967301ull}) {
		auto e = s.client->getClientEvent();
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(e->type, ClientEventType::DeleteParticleSpawner);
		EXPECT_EQ(e->delete_particlespawner.id, id);
	}
	EXPECT_EQ(s.client->getClientEvent(), nullptr);
}
