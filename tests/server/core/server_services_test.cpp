// The server's small services: HUD flags and hotbar, mod channels, the
// revert of recorded changes, the server list announcement and detached
// inventories.
#include <gtest/gtest.h>

#include <fstream>

#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "content/mods.h"
#include "net/http/httpfetch.h"
#include "net/protocol/modchannels.h"
#include "net/protocol/toclient.h"
#include "server/clients/serverinventorymgr.h"
#include "server/clients/serverlist.h"
#include "server/core/server.h"
#include "tests/server/core/recording_clients.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "world/objects/hud.h"
#include "tests/tools/http_capture_server.h"
#include "world/items/inventory.h"
#include "world/map/rollback_interface.h"
#include "world/objects/remoteplayer.h"

using namespace vxtest;

namespace
{

using ServerServices = RecordingServerTest;

} // namespace

TEST_F(ServerServices, HudFlagsAndHotbar)
{
	clients->add(2, CS_Active, 44);
	RemotePlayer player("sam", nullptr);
	player.setPeerId(2);
	player.hud_flags = 0x47;

	// New flags are flags | (old & ~mask); no change sends nothing.
	EXPECT_TRUE(server->hudSetFlags(&player, 0x20, 0x60));
	EXPECT_EQ(player.hud_flags, 0x27u);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].command, TOCLIENT_HUD_SET_FLAGS);
	clients->sent.clear();
	EXPECT_TRUE(server->hudSetFlags(&player, 0x20, 0x60));
	EXPECT_TRUE(clients->sent.empty());
	EXPECT_FALSE(server->hudSetFlags(nullptr, 1, 1));

	struct Case
	{
		s32 count;
		bool ok;
		std::string sent; // value of the parameter message, "" for none
	} cases[] = {
		{0, false, ""},
		{1, true, std::string("\0\0\0\x01", 4)},
		{32, true, std::string("\0\0\0\x20", 4)},
		{32, true, ""}, // unchanged
		{33, false, ""},
		{-1, false, ""},
	};
	for (const Case &c : cases) {
		clients->sent.clear();
		EXPECT_EQ(server->hudSetHotbarItemcount(&player, c.count), c.ok) << c.count;
		if (c.sent.empty()) {
			EXPECT_TRUE(clients->sent.empty()) << c.count;
			continue;
		}
		ASSERT_EQ(clients->sent.size(), 1u) << c.count;
		EXPECT_EQ(clients->sent[0].payload, std::string("\0\x01\0\x04", 4) + c.sent);
	}
	EXPECT_EQ(player.hud_hotbar_itemcount, 32);
}

TEST_F(ServerServices, HudElementsGetIdsAndRemovalsAreSent)
{
	clients->add(2, CS_Active, 52);
	RemotePlayer player("sam", nullptr);
	player.setPeerId(2);
	EXPECT_EQ(server->hudAdd(nullptr, std::make_unique<HudElement>()), 0xFFFFFFFFu);
	EXPECT_EQ(server->hudAdd(&player, std::make_unique<HudElement>()), 0u);
	EXPECT_EQ(server->hudAdd(&player, std::make_unique<HudElement>()), 1u);
	EXPECT_TRUE(server->hudRemove(&player, 0));
	EXPECT_FALSE(server->hudRemove(&player, 5));
	// The freed slot is reused.
	EXPECT_EQ(server->hudAdd(&player, std::make_unique<HudElement>()), 0u);
	std::vector<u16> commands;
	for (const RecordedMessage &m : clients->sent)
		commands.push_back(m.command);
	EXPECT_EQ(commands, (std::vector<u16>{TOCLIENT_HUDADD, TOCLIENT_HUDADD, TOCLIENT_HUDRM,
					    TOCLIENT_HUDADD}));
}

TEST_F(ServerServices, FormspecStateFollowsWhatWasShown)
{
	clients->add(2, CS_Active, 44);
	server->SendShowFormspecMessage(2, "size[1,1]", "one");
	EXPECT_EQ(server->getFormspecState().at(2), "one");
	server->SendShowFormspecMessage(2, "size[2,2]", "two");
	EXPECT_EQ(server->getFormspecState().at(2), "two");
	// An empty form closes it.
	server->SendShowFormspecMessage(2, "", "two");
	EXPECT_EQ(server->getFormspecState().count(2), 0u);
	// Nothing to show it to before the world runs.
	EXPECT_FALSE(server->showFormspec("sam", "size[1,1]", "x"));
}

TEST_F(ServerServices, ModChannels)
{
	clients->add(2, CS_Active, 44);
	clients->add(3, CS_Active, 44);
	std::vector<std::string> callbacks;
	server->setModChannelCallback(
			[&](const std::string &ch, const std::string &sender, const std::string &msg) {
				callbacks.push_back(ch + "|" + sender + "|" + msg);
			});
	EXPECT_FALSE(server->sendModChannelMessage("ch", "early"));
	EXPECT_TRUE(server->joinModChannel("ch"));
	EXPECT_FALSE(server->joinModChannel("ch"));
	ModChannelMgr *mgr = server->getModChannelMgr();
	ASSERT_TRUE(mgr);
	EXPECT_TRUE(mgr->joinChannel("ch", 2));
	EXPECT_TRUE(mgr->joinChannel("ch", 3));
	EXPECT_FALSE(mgr->joinChannel("ch", 3));

	// From the server: every member but peer 1, sender "".
	EXPECT_TRUE(server->sendModChannelMessage("ch", "hi"));
	ASSERT_EQ(clients->sent.size(), 2u);
	for (const RecordedMessage &m : clients->sent) {
		EXPECT_NE(m.peer_id, PEER_ID_SERVER);
		EXPECT_EQ(m.command, TOCLIENT_MODCHANNEL_MSG);
		EXPECT_EQ(m.payload, std::string("\0\x02" "ch" "\0\0" "\0\x02" "hi", 10));
	}
	EXPECT_TRUE(callbacks.empty());

	// From a client: the others only, and the mods hear it.
	clients->sent.clear();
	server->broadcastModChannelMessage("ch", "yo", 2);
	ASSERT_EQ(clients->sent.size(), 1u);
	EXPECT_EQ(clients->sent[0].peer_id, 3);
	EXPECT_EQ(callbacks, (std::vector<std::string>{"ch||yo"}));

	// Too long for the message: dropped with a warning.
	clients->sent.clear();
	{
		LogCapture warnings(LL_WARNING);
		EXPECT_FALSE(server->sendModChannelMessage("ch", std::string(65536, 'x')));
		const auto lines = warnings.lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0], "ModChannel message too long, dropping before sending 65536 > "
				    "65535, channel: ch");
	}
	EXPECT_TRUE(clients->sent.empty());

	// A departing peer leaves its channels; the server's own leave ends it.
	server->forgetPeer(2);
	EXPECT_EQ(mgr->getChannelPeers("ch"), (std::vector<session_t>{PEER_ID_SERVER, 3}));
	EXPECT_TRUE(server->leaveModChannel("ch"));
	EXPECT_FALSE(server->leaveModChannel("ch"));
	EXPECT_FALSE(server->sendModChannelMessage("other", "late"));
}

TEST_F(ServerServices, RollbackRevertCountsFailures)
{
	auto action = [](int x) {
		RollbackAction a;
		a.setSetNode(v3s16(x, 2, 3), RollbackNode(), RollbackNode());
		a.n_old.name = "air";
		a.n_new.name = "stone";
		return a;
	};
	const std::list<RollbackAction> three = {action(1), action(2), action(3)};
	struct Case
	{
		const char *what;
		std::list<RollbackAction> actions;
		std::set<int> failing; // by x
		bool result;
		std::list<std::string> log;
	} cases[] = {
		{"empty", {}, {}, false, {"Nothing to do."}},
		{"one of three fails", three, {2}, true,
				{"Successfully reverted step (1) set_node (1,2,3): air, 0, 0 -> stone, 0, 0",
						"Revert of step (2) set_node (2,2,3): air, 0, 0 -> stone, 0, 0 failed",
						"Successfully reverted step (3) set_node (3,2,3): air, 0, 0 -> stone, 0, "
						"0"}},
		{"two of three fail", three, {1, 3}, false,
				{"Revert of step (1) set_node (1,2,3): air, 0, 0 -> stone, 0, 0 failed",
						"Successfully reverted step (2) set_node (2,2,3): air, 0, 0 -> stone, 0, 0",
						"Revert of step (3) set_node (3,2,3): air, 0, 0 -> stone, 0, 0 failed"}},
	};
	for (const Case &c : cases) {
		std::list<std::string> log;
		std::vector<int> order;
		const bool ok = server->rollbackRevertActions(c.actions, &log,
				[&](const RollbackAction &a) {
					order.push_back(a.p.X);
					return !c.failing.count(a.p.X);
				});
		EXPECT_EQ(ok, c.result) << c.what;
		EXPECT_EQ(log, c.log) << c.what;
		if (!c.actions.empty())
			EXPECT_EQ(order, (std::vector<int>{1, 2, 3})) << c.what;
	}
}

TEST_F(ServerServices, StatusLineWithoutAWorld)
{
	g_settings->set("motd", "Welcome!");
	const std::string status = server->getStatusString();
	EXPECT_NE(status.find(" | game: testgame | uptime: 0s | max lag: 0.000s | clients: "),
			std::string::npos)
			<< status;
	EXPECT_EQ(status.substr(status.find('\n')), "\n# Server: Welcome!");
}

TEST_F(ServerServices, ServerListAnnouncementReadWithJq)
{
	HttpCaptureServer capture({source_dir() + "/tests/tools/http_capture_server.py",
			user.file("requests.jsonl"), "", ""});
	httpfetch_init(1);
	g_settings->set("serverlist_url", "");
	{
		LogCapture verbose(LL_VERBOSE);
		ServerList::sendAnnounce(ServerList::AA_START, 30000, {}, 0, 0, 0, "g", "v7", {}, true);
		const auto lines = verbose.lines();
		EXPECT_NE(std::find(lines.begin(), lines.end(),
					  "ServerList: serverlist_url is empty, not announcing"),
				lines.end());
	}
	g_settings->set("serverlist_url", capture.url(""));
	g_settings->set("server_name", "My \"best\"\tserver \xff\xfe end");
	g_settings->set("max_users", "20");
	std::vector<ModSpec> mods(2);
	mods[0].name = "default";
	mods[1].name = "doors";
	ServerList::sendAnnounce(ServerList::AA_START, 30000, {"sam", "kim"}, 12.7, 3600, 0.5f,
			"velund", "v7", mods, true);
	ServerList::sendAnnounce(ServerList::AA_DELETE, 30000, {}, 0, 0, 0, "", "", {}, true);
	const auto got = capture.waitForRequests("/announce", 2);
	httpfetch_cleanup();
	ASSERT_EQ(got.size(), 2u);
	for (size_t i = 0; i < 2; i++) {
		EXPECT_EQ(got[i]["method"].asString(), "POST");
		const std::string body = got[i]["body"].asString();
		const size_t start = body.find("\r\n\r\n{");
		ASSERT_NE(start, std::string::npos) << body;
		const std::string json = body.substr(start + 4, body.find("}\r\n", start) - start - 3);
		// The capture log keeps bytes as Latin-1 text: back to bytes.
		std::string bytes;
		for (size_t k = 0; k < json.size();) {
			unsigned char c = json[k];
			if (c == 0xC2 || c == 0xC3) {
				bytes += (char)(((c & 0x03) << 6) | (json[k + 1] & 0x3F));
				k += 2;
			} else {
				bytes += json[k++];
			}
		}
		std::ofstream(user.file("a.json"), std::ios::binary) << bytes;
		const ProcessResult jq = run_process("jq", {"-c",
				"[.action, .port, .name, .clients, .clients_max, .clients_list, .mods, "
				".mapgen, .dedicated, .proto_max]",
				user.file("a.json")});
		ASSERT_EQ(jq.exit_status, 0) << jq.err << bytes;
		if (i == 0)
			EXPECT_EQ(jq.out, "[\"start\",30000,\"My \\\"best\\\"\\tserver \xef\xbf\xbd\xef"
					  "\xbf\xbd end\",2,20,[\"sam\",\"kim\"],[\"default\",\"doors\"],"
					  "\"v7\",true,54]\n");
		else
			EXPECT_EQ(jq.out, "[\"delete\",30000,null,null,null,null,null,null,null,null]\n");
	}
}

TEST_F(ServerServices, DetachedInventories)
{
	ServerInventoryManager mgr;
	std::vector<std::string> sent;
	mgr.setDetachedSender([&](const std::string &name, Inventory *inv, session_t peer, bool inc) {
		sent.push_back(name + (inv ? " inv " : " gone ") + std::to_string(peer) +
				(inc ? " inc" : ""));
	});
	Inventory *a = mgr.createDetachedInventory("shared", nullptr, "");
	ASSERT_TRUE(a);
	mgr.createDetachedInventory("sams", nullptr, "sam");
	InventoryLocation loc;
	loc.type = InventoryLocation::DETACHED;
	loc.name = "sams";
	EXPECT_TRUE(mgr.checkDetachedInventoryAccess(loc, "sam"));
	EXPECT_FALSE(mgr.checkDetachedInventoryAccess(loc, "kim"));
	loc.name = "shared";
	EXPECT_TRUE(mgr.checkDetachedInventoryAccess(loc, "kim"));
	EXPECT_EQ(mgr.getInventory(loc), a);
	loc.name = "none";
	EXPECT_FALSE(mgr.checkDetachedInventoryAccess(loc, "sam"));
	EXPECT_EQ(mgr.getInventory(loc), nullptr);
	// Undefined, current-player and (without a world) player locations.
	EXPECT_EQ(mgr.getInventory(InventoryLocation()), nullptr);
	loc.type = InventoryLocation::PLAYER;
	loc.name = "sam";
	EXPECT_EQ(mgr.getInventory(loc), nullptr);

	// Only changed inventories go, to who may see them, then the flags clear.
	sent.clear();
	a->setModified(true);
	mgr.sendChangedDetached({{2, "sam"}, {3, "kim"}});
	mgr.sendChangedDetached({{2, "sam"}, {3, "kim"}});
	EXPECT_EQ(sent, (std::vector<std::string>{"shared inv 2 inc", "shared inv 3 inc"}));
	sent.clear();
	mgr.sendDetachedInventories("sam", 2, false);
	EXPECT_EQ(sent, (std::vector<std::string>{"sams inv 2", "shared inv 2"}));
	EXPECT_TRUE(mgr.removeDetachedInventory("shared"));
	EXPECT_FALSE(mgr.removeDetachedInventory("shared"));
}
