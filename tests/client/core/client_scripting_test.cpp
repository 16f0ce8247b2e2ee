// The client-side mods' Lua state on a real client: the callbacks the
// client runs (through the recording fixture mod of tests/data/clientmods),
// the fatal-error path, the state's construction, its path policy and the
// client mod API against a real client map and the server's restrictions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <sqlite3.h>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_event.h"
#include "client/core/client_mod_api.h"
#include "client/core/client_scripting.h"
#include "client/core/local_player.h"
#include "net/protocol/toserver.h"
#include "tests/script/lua/script_runner.h"
#include "tests/support/client_fixture.h"
#include "tests/support/log_capture.h"
#include "world/block/mapblock.h"
#include "world/block/nodemetadata.h"
#include "world/common/content_ids.h"
#include "world/common/pointedthing.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"
#include "world/map/mapsector.h"

using namespace vxtest;

namespace
{

class RecordingRequests : public ClientGameRequests
{
public:
	void disconnect() override { disconnects++; }
	void touchscreenLayout() override {}
	int disconnects = 0;
};

// A connected client with the recording mod loaded, its map holding the
// block around the origin (air), the player standing at node (0, 0, 0).
class ScriptedClient
{
public:
	explicit ScriptedClient(const std::string &extra_init = "")
	{
		saved_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("enable_client_modding", "true");
		const std::string mods = f.user.path() + "/clientmods";
		fs::CreateAllDirs(mods);
		fs::CopyDir(std::string(VX_TEST_DATA_DIR) + "/clientmods/recorder", mods + "/recorder");
		std::string conf = "load_mod_recorder = true\n";
		if (!extra_init.empty()) {
			fs::CreateAllDirs(mods + "/extra");
			write_file(mods + "/extra/mod.conf", "name = extra\n");
			write_file(mods + "/extra/init.lua", extra_init);
			conf += "load_mod_extra = true\n";
		}
		write_file(mods + "/mods.conf", conf);

		f.game.node("test:stone");
		ItemDefinition def;
		def.name = "test:pick";
		def.description = "A pick";
		f.game.idef()->registerItem(def);

		ClientParts parts;
		parts.game_requests = &requests;
		parts.make_mesh_update_manager = [this](unsigned) {
			auto m = std::make_unique<MeshUpdateManager>(1);
			mesh = m.get();
			return m;
		};
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30123), "localhost");
		client->setServerVersions(29, 46);
		ClientMap &map = client->getEnv().getClientMap();
		MapBlock *b = map.emergeSector(v2s16(0, 0))->createBlankBlock(0);
		fill(*b, MapNode(CONTENT_AIR, 0, 0));
		client->getEnv().getLocalPlayer()->setPosition(v3f(0, 0, 0));
		client->loadMods();
	}
	~ScriptedClient() { porting::path_share = saved_share; }

	ClientScripting &script() { return *client->getScript(); }
	// Parenthesised: a function that returns nothing reads as nil.
	std::string eval(const std::string &expr) { return eval_code(script(), "(" + expr + ")"); }
	void run(const std::string &code) { run_code(script(), code); }

	std::string saved_share;
	ClientFixture f;
	RecordingRequests requests;
	// Not started: the client counts as shutting down until a test starts
	// it.
	MeshUpdateManager *mesh = nullptr;
	std::unique_ptr<Client> client;
};

size_t chat_packets(ClientFixture &f)
{
	size_t n = 0;
	for (const WireMessage &m : f.wire->sent)
		n += m.command == TOSERVER_CHAT_MESSAGE;
	return n;
}

} // namespace

TEST(ClientScripting, CallbacksAnswerAsTheirModeSays)
{
	struct Row
	{
		const char *label;
		// Lua text of the mod's answer.
		const char *answer;
		// Runs the operation; its answer (false for those without one).
		std::function<bool(ScriptedClient &)> call;
		bool expected;
		// Lua expression over the recorded arguments `a`, true when they
		// arrived as they should.
		const char *args_check;
	};
	const Row rows[] = {
		{"sending", "true",
				[](ScriptedClient &s) {
					const size_t before = chat_packets(s.f);
					s.client->typeChatMessage(L"hello");
					return chat_packets(s.f) == before; // not sent
				},
				true, "a[1] == 'hello'"},
		{"sending", "false",
				[](ScriptedClient &s) {
					const size_t before = chat_packets(s.f);
					s.client->typeChatMessage(L"hello");
					return chat_packets(s.f) == before;
				},
				false, "a[1] == 'hello'"},
		{"sending", "nil",
				[](ScriptedClient &s) {
					const size_t before = chat_packets(s.f);
					s.client->typeChatMessage(L"hello");
					return chat_packets(s.f) == before;
				},
				false, "true"},
		{"receiving", "true",
				[](ScriptedClient &s) { return s.script().on_receiving_message("line"); }, true,
				"a[1] == 'line'"},
		{"damage", "true",
				[](ScriptedClient &s) {
					s.script().on_damage_taken(3);
					return false;
				},
				false, "a[1] == 3"},
		{"hp", "true",
				[](ScriptedClient &s) {
					s.script().on_hp_modification(17);
					return false;
				},
				false, "a[1] == 17"},
		{"step", "true",
				[](ScriptedClient &s) {
					s.client->getEnv().step(0.25f);
					return false;
				},
				false, "a[1] == 0.25"},
		{"dig", "true",
				[](ScriptedClient &s) {
					return s.script().on_dignode(v3s16(1, 2, 3), MapNode(CONTENT_AIR, 4, 5));
				},
				true, "a[1].x == 1 and a[1].z == 3 and a[2].name == 'air' and a[2].param2 == 5"},
		{"punch", "nil",
				[](ScriptedClient &s) {
					return s.script().on_punchnode(v3s16(-1, 0, 0), MapNode(CONTENT_AIR));
				},
				false, "a[1].x == -1"},
		{"place", "true",
				[](ScriptedClient &s) {
					PointedThing p(v3s16(0, 0, 0), v3s16(0, 1, 0), v3s16(0, 0, 0), v3f(0, 0, 0),
							v3f(0, 1, 0), 0, 0.0f, POINTABLE);
					ItemDefinition def;
					def.name = "test:pick";
					def.description = "A pick";
					return s.script().on_placenode(p, def);
				},
				true, "a[1].type == 'node' and a[1].above.y == 1 and a[2].description == 'A pick'"},
		{"use", "1",
				[](ScriptedClient &s) {
					return s.script().on_item_use(ItemStack("test:pick", 1, 0,
															   s.f.game.idef()),
							PointedThing());
				},
				true, "a[1]:get_name() == 'test:pick' and a[2].type == 'nothing'"},
		{"inventory", "true",
				[](ScriptedClient &s) {
					Inventory inv(s.f.game.idef());
					inv.addList("main", 2);
					return s.script().on_inventory_open(&inv);
				},
				true, "#a[1].main == 2 and a[1].main[1]:is_empty()"},
		{"formspec", "true",
				[](ScriptedClient &s) {
					using namespace std::string_literals;
					return s.script().on_formspec_input("form",
							{{"a\0hidden"s, "x\0y"s}, {"plain", "v"}});
				},
				true,
				"a[1] == 'form' and a[2].a == 'x\\0y' and a[2].plain == 'v' and "
				"a[2]['a\\0hidden'] == nil"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(std::string(row.label) + " answering " + row.answer);
		ScriptedClient s;
		ASSERT_TRUE(s.client->modsLoaded());
		s.run(std::string("recorder.answers.") + row.label + " = " + row.answer);
		EXPECT_EQ(row.call(s), row.expected);
		EXPECT_EQ(s.eval(std::string("(function() for _, c in ipairs(recorder.calls) do "
								 "if c.label == '") +
								  row.label + "' then local a = c.args return " +
								  row.args_check + " end end return 'not called' end)()"),
				"true");
		EXPECT_FALSE(s.client->accessDenied());
	}
}

// A failing callback list ends the game with the mod and the label named;
// a callback that stops something stops it.
TEST(ClientScripting, ErrorsBecomeTheClientsFatalError)
{
	struct Row
	{
		const char *what;
		const char *setup;
		std::function<bool(ScriptedClient &)> call;
		bool expected;
		const char *reason_part;
	};
	const Row rows[] = {
		{"a sending callback raises", "recorder.answers.sending = 'error'",
				[](ScriptedClient &s) {
					const size_t before = chat_packets(s.f);
					s.client->typeChatMessage(L"hi");
					return chat_packets(s.f) == before;
				},
				true, "recorder fails in sending"},
		{"a dig callback raises", "recorder.answers.dig = 'error'",
				[](ScriptedClient &s) {
					return s.script().on_dignode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
				},
				true, "on_dignode"},
		{"a callback yields", "recorder.answers.inventory = 'yield'",
				[](ScriptedClient &s) {
					Inventory inv(s.f.game.idef());
					return s.script().on_inventory_open(&inv);
				},
				true, "on_inventory_open"},
		{"core.run_callbacks is a number", "core.run_callbacks = 5",
				[](ScriptedClient &s) { return s.script().on_receiving_message("x"); }, true,
				"Lua: "},
		{"the callback list is a number", "core.registered_on_punchnode = 5",
				[](ScriptedClient &s) {
					return s.script().on_punchnode(v3s16(0, 0, 0), MapNode(CONTENT_AIR));
				},
				true, "Lua: "},
		{"core.ui is replaced: nothing breaks", "core.ui = 7",
				[](ScriptedClient &s) {
					s.script().environment_step(0.1f);
					return s.client->accessDenied();
				},
				false, nullptr},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		ScriptedClient s;
		LogCapture errors(LL_ERROR);
		s.run(row.setup);
		EXPECT_EQ(row.call(s), row.expected);
		if (!row.reason_part) {
			EXPECT_FALSE(s.client->accessDenied());
			continue;
		}
		EXPECT_TRUE(s.client->accessDenied());
		const std::string &reason = s.client->accessDeniedReason();
		EXPECT_EQ(reason.rfind("Lua: ", 0), 0u) << reason;
		EXPECT_NE(reason.find(row.reason_part), std::string::npos) << reason;
	}
	// The mod that failed is named.
	ScriptedClient s;
	s.run("recorder.answers.receiving = 'error'");
	EXPECT_TRUE(s.script().on_receiving_message("x"));
	EXPECT_NE(s.client->accessDeniedReason().find("recorder"), std::string::npos)
			<< s.client->accessDeniedReason();
}

TEST(ClientScripting, StateAfterConstructionAndItsPathPolicy)
{
	ScriptedClient s;
	EXPECT_EQ(s.eval("INIT"), "client");
	EXPECT_EQ(s.eval("type(core.ui) == 'table' and next(core.ui) == nil"), "true");
	EXPECT_EQ(s.eval("core.camera"), "nil");
	EXPECT_EQ(s.eval("type(ItemStack) .. type(Raycast) .. type(Settings)"),
			"functionfunctionfunction");
	EXPECT_EQ(s.eval("io"), "nil");

	LogCapture warnings(LL_WARNING);
	const std::string conf = s.f.user.path() + "/x.conf";
	EXPECT_NE(error_of_code(s.script(), "Settings('" + conf + "')"), "");
	EXPECT_NE(error_of_code(s.script(), "Settings('x.conf')"), "");
	size_t lines = 0;
	for (const std::string &line : warnings.lines())
		lines += line == "IO API called in client scripting";
	EXPECT_EQ(lines, 2u);
	EXPECT_FALSE(fs::PathExists(conf));
}

TEST(ClientScripting, ModApiEdgeCases)
{
	ScriptedClient s;
	struct Row
	{
		const char *expr;
		const char *expected;
	};
	const Row rows[] = {
		{"core.get_modpath('nobody')", "nobody:"},
		{"core.get_builtin_path()", "*builtin*:"},
		{"core.get_current_modname()", "nil"},
		{"core.gettext('')", ""},
		{"select('#', core.display_chat_message({}))", "0"},
		{"core.display_chat_message(42)", "true"},
		{"core.get_node_or_nil({x = 0, y = 0, z = 0}).name", "air"},
		{"core.get_node_or_nil({x = 0, y = 16, z = 0})", "nil"},
		{"core.get_node_or_nil({x = 0/0, y = 0, z = 0})", "nil"},
		{"core.get_node_or_nil({x = 1e30, y = 0, z = 0})", "nil"},
		{"core.get_node_or_nil({x = -32768.5, y = 0, z = 0})", "nil"},
		{"core.get_node_or_nil({x = 32768.5, y = 0, z = 0})", "nil"},
		{"core.get_node_or_nil({x = 15.4, y = 0.5, z = -0.4}).name", "air"},
		{"core.get_meta({x = 0, y = -1, z = 0})", "nil"},
		{"core.get_meta({x = 0/0, y = 0, z = 0})", "nil"},
		{"core.get_meta({x = 1, y = 1, z = 1}):get_string('k')", ""},
		{"core.get_item_def('test:pick').description", "A pick"},
		{"core.get_item_def('test:nothing')", "nil"},
		{"core.get_item_def({})", "nil"},
		{"core.get_node_def('test:stone').name", "test:stone"},
		{"core.get_node_def('test:nothing')", "nil"},
		{"core.get_node_def('unknown').name", "unknown"},
		{"core.get_server_info().address", "localhost"},
		{"core.get_server_info().ip", "127.0.0.1"},
		{"core.get_server_info().port", "30123"},
		{"select('#', core.get_language())", "2"},
		{"core.show_formspec('name', 'size[1,1]')", "true"},
		// The environment functions answer from the client's map.
		{"core.find_node_near({x = 3, y = 3, z = 3}, 2, {'air'}) ~= nil", "true"},
		{"core.find_node_near({x = 3, y = 3, z = 3}, 2, {'test:stone'})", "nil"},
		{"#core.find_nodes_in_area({x = 0, y = 0, z = 0}, {x = 1, y = 1, z = 1}, {'air'})",
				"8"},
		{"core.line_of_sight({x = 1, y = 1, z = 1}, {x = 10, y = 10, z = 10})", "true"},
		{"core.get_node_level({x = 1, y = 1, z = 1})", "0"},
		{"type(core.get_timeofday())", "number"},
		{"core.get_name_from_content_id(core.get_content_id('test:stone'))", "test:stone"},
		{"(function() for p in core.raycast({x = 0.5, y = 0.5, z = 0.5}, "
		 "{x = 5, y = 5, z = 5}, true) do return p.type end return 'none' end)()",
				"none"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.expr);
		EXPECT_EQ(s.eval(row.expr), row.expected);
	}
	std::wstring line;
	ASSERT_TRUE(s.client->getChatMessage(line));
	EXPECT_EQ(line, L"42");
	EXPECT_FALSE(s.client->getChatMessage(line));

	std::unique_ptr<ClientEvent> event;
	while (s.client->hasClientEvents()) {
		event = s.client->getClientEvent();
		if (event->type == ClientEventType::ShowCSMFormSpec)
			break;
	}
	ASSERT_TRUE(event);
	EXPECT_EQ(event->type, ClientEventType::ShowCSMFormSpec);
	EXPECT_EQ(event->show_formspec.formname, "name");
	EXPECT_EQ(event->show_formspec.formspec, "size[1,1]");

	// No mesh worker runs yet: the client is shutting down as far as
	// leaving goes, and nothing is requested.
	EXPECT_EQ(s.eval("core.disconnect()"), "false");
	EXPECT_EQ(s.requests.disconnects, 0);
	s.mesh->start();
	EXPECT_EQ(s.eval("core.disconnect()"), "true");
	EXPECT_EQ(s.requests.disconnects, 1);
	s.client->Stop();
}

// What a mod stores is in the client's database file and comes back in
// the next session.
TEST(ClientScripting, ModStorageOutlivesTheSession)
{
	ScriptedClient s(
			"local store = core.get_mod_storage()\n"
			"core.log('action', 'had ' .. store:get_string('visits'))\n"
			"store:set_string('visits', store:get_string('visits') .. 'x')\n");
	s.client->Stop();
	s.client.reset();

	const std::string file = s.f.user.path() + "/client/mod_storage.sqlite";
	sqlite3 *db = nullptr;
	ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
	sqlite3_stmt *stmt = nullptr;
	ASSERT_EQ(sqlite3_prepare_v2(db,
					  "SELECT modname || '/' || key || '/' || value FROM entries",
					  -1, &stmt, nullptr),
			SQLITE_OK);
	ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
	EXPECT_EQ(std::string((const char *)sqlite3_column_blob(stmt, 0),
					  sqlite3_column_bytes(stmt, 0)),
			"extra/visits/x");
	sqlite3_finalize(stmt);
	sqlite3_close(db);

	LogCapture actions(LL_ACTION);
	s.client = s.f.makeClient();
	s.client->loadMods();
	EXPECT_TRUE(actions.contains("had x"));
	s.client->Stop();
}

TEST(ClientScripting, ModChannelJoinGoesToTheServer)
{
	ScriptedClient s;
	s.run("chan = core.mod_channel_join('talk')");
	EXPECT_EQ(s.eval("type(chan)"), "userdata");
	// Not yet confirmed by the server: not writeable, and sending does
	// nothing.
	EXPECT_EQ(s.eval("chan:is_writeable()"), "false");
	s.run("chan:send_all('hello')");
	size_t joins = 0, messages = 0;
	for (const WireMessage &m : s.f.wire->sent) {
		joins += m.command == TOSERVER_MODCHANNEL_JOIN;
		messages += m.command == TOSERVER_MODCHANNEL_MSG;
	}
	EXPECT_EQ(joins, 1u);
	EXPECT_EQ(messages, 0u);
	EXPECT_EQ(s.eval("core.mod_channel_join('')"), "nil");
}

TEST(ClientScripting, ServerRestrictions)
{
	ScriptedClient s;
	s.client->setCSMRestrictions(0x12, 8);
	EXPECT_EQ(s.eval("(function() local r = core.get_csm_restrictions() local o = {} "
					 "for _, k in ipairs({'load_client_mods', 'chat_messages', 'read_itemdefs', "
					 "'read_nodedefs', 'lookup_nodes', 'read_playerinfo'}) do "
					 "o[#o + 1] = tostring(r[k]) end return table.concat(o, ',') end)()"),
			"false,true,false,false,true,false");
	const size_t before = chat_packets(s.f);
	s.run("core.send_chat_message('refused')");
	EXPECT_EQ(chat_packets(s.f), before);

	struct Row
	{
		const char *expr;
		const char *expected;
	} rows[] = {
		{"core.get_node_or_nil({x = 8, y = 0, z = 0}).name", "air"},
		{"core.get_node_or_nil({x = 9, y = 0, z = 0})", "nil"},
		{"core.get_node_or_nil({x = 5, y = 5, z = 5}).name", "air"},
		{"core.get_node_or_nil({x = 6, y = 6, z = 6})", "nil"},
		{"core.get_meta({x = 8, y = 0, z = 0}) ~= nil", "true"},
		{"core.get_meta({x = 9, y = 0, z = 0})", "nil"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.expr);
		EXPECT_EQ(s.eval(row.expr), row.expected);
	}
	// The searches are narrowed to the range around the player.
	EXPECT_EQ(s.eval("#core.find_nodes_in_area({x = 0, y = 0, z = 0}, "
					 "{x = 15, y = 0, z = 0}, {'air'})"),
			"9");
	EXPECT_EQ(s.eval("core.find_node_near({x = 12, y = 0, z = 0}, 3, {'air'}, true)"), "nil");
	EXPECT_EQ(s.eval("core.find_node_near({x = 6, y = 0, z = 0}, 3, {'air'}, true).x"), "6");

	// Each flag refuses its function and nothing else.
	s.client->setCSMRestrictions(0x04 | 0x08 | 0x20, 8);
	EXPECT_EQ(s.eval("core.get_item_def('test:pick')"), "nil");
	EXPECT_EQ(s.eval("core.get_node_def('test:stone')"), "nil");
	EXPECT_EQ(s.eval("core.get_player_names()"), "nil");
	EXPECT_EQ(s.eval("core.get_node_or_nil({x = 15, y = 15, z = 15}).name"), "air");

	// Every bit set and the extreme ranges: answers, never a crash.
	for (const u32 range : {0u, 0xffffffffu}) {
		SCOPED_TRACE(range);
		s.client->setCSMRestrictions(~(u64)0, range);
		EXPECT_EQ(s.eval("core.get_node_or_nil({x = 0, y = 0, z = 0}).name"), "air");
		EXPECT_EQ(s.eval("core.get_node_or_nil({x = 1, y = 0, z = 0}) ~= nil"),
				range ? "true" : "false");
		EXPECT_EQ(s.eval("core.get_node_or_nil({x = -32768, y = 0, z = 0})"), "nil");
	}
}

// A node far across the map must not wrap round to a near one.
TEST(ClientScripting, LookupDistanceIsExact)
{
	struct Row
	{
		v3s16 a, b;
		u32 distance;
	} rows[] = {
		{{0, 0, 0}, {8, 0, 0}, 8},
		{{0, 0, 0}, {5, 5, 5}, 8},
		{{0, 0, 0}, {6, 6, 6}, 10},
		{{32767, 0, 0}, {-32768, 0, 0}, 65535},
		{{-32768, -32768, -32768}, {32767, 32767, 32767}, 113509},
		{{3, 4, 0}, {0, 0, 0}, 5},
	};
	for (const Row &row : rows)
		EXPECT_EQ(csm_lookup_distance(row.a, row.b), row.distance);
}

// A metadata reference outliving its block reads nothing freed: it finds
// the new block's metadata, or says the metadata is gone.
TEST(ClientScripting, NodeMetaReferencesFollowTheirBlock)
{
	ScriptedClient s;
	ClientMap &map = s.client->getEnv().getClientMap();
	auto *meta = new NodeMetadata(s.f.game.idef());
	meta->setString("k", "first");
	ASSERT_TRUE(map.setNodeMetadata(v3s16(1, 1, 1), meta));
	s.run("held = core.get_meta({x = 1, y = 1, z = 1})");
	EXPECT_EQ(s.eval("held:get_string('k')"), "first");

	// The block is replaced by a new one with other metadata.
	map.emergeSector(v2s16(0, 0))->deleteBlock(map.getBlockNoCreateNoEx(v3s16(0, 0, 0)));
	MapBlock *b = map.emergeSector(v2s16(0, 0))->createBlankBlock(0);
	fill(*b, MapNode(CONTENT_AIR, 0, 0));
	auto *second = new NodeMetadata(s.f.game.idef());
	second->setString("k", "second");
	ASSERT_TRUE(map.setNodeMetadata(v3s16(1, 1, 1), second));
	EXPECT_EQ(s.eval("held:get_string('k')"), "second");

	// Unloaded: the reference says so.
	map.emergeSector(v2s16(0, 0))->deleteBlock(map.getBlockNoCreateNoEx(v3s16(0, 0, 0)));
	EXPECT_NE(error_of_code(s.script(), "held:get_string('k')").find("deleted already"),
			std::string::npos);
}
