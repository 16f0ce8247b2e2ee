// The chat commands as players use them: a server of our game on
// 127.0.0.1 with its thread running, scripted clients that log in and
// type "/" lines, the answers read from the chat messages they receive,
// and the auth database read back with the sqlite3 program.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/system/exceptions.h"
#include "server/world/servermap.h"
#include "tests/server/lua/server_lua_fixture.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "world/map/rollback_interface.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

constexpr u16 CHAT_TO_SERVER = 0x32;
constexpr u16 CHAT_TO_CLIENT = 0x2f;
constexpr u16 ACCESS_DENIED = 0x0a;
constexpr u16 MOVE_PLAYER = 0x34;
constexpr u16 SHOW_FORMSPEC = 0x44;

struct ChatServer : StonefieldServer
{
	ChatServer()
	{
		g_settings->set("name", "owner");
		g_settings->set("default_privs", "interact, shout");
		g_settings->set("time_speed", "0");
		// The owner types more lines than the flood limit allows.
		g_settings->set("chat_message_limit_per_10sec", "0");
	}

	void startThread()
	{
		sockets_init();
		UDPSocket sock;
		sock.Bind(Address(127, 0, 0, 1, 0));
		port = sock.GetLocalAddress().getPort();
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = std::make_unique<Server>(worldPath(),
				SubgameSpec("stonefield", game, game + "/mods"), false, std::move(sock), true);
		server->start();
	}

	std::string evalLocked(const std::string &expr)
	{
		std::lock_guard<std::mutex> lock(server->getEnvMutex());
		return eval(expr);
	}

	u16 port = 0;
};

// The text of a chat message as the client receives it (ASCII here).
std::string chat_text(const std::string &p)
{
	size_t at = 2;
	auto read_wide = [&]() {
		std::string out;
		if (at + 2 > p.size())
			return out;
		const size_t n = ((u8)p[at] << 8) | (u8)p[at + 1];
		at += 2;
		for (size_t i = 0; i < n && at + 1 < p.size(); ++i, at += 2)
			out += (char)(u8)p[at + 1];
		return out;
	};
	read_wide(); // sender
	return read_wide();
}

// A logged-in player typing lines.
struct Player
{
	Player(u16 port, const std::string &name) : Player(port, name, "pw-" + name) {}
	Player(u16 port, const std::string &name, const std::string &password) :
		client(port), name(name)
	{
		joined = client.waitConnected() && join(client, name, password);
	}

	// Sends the line; the first chat message after it that contains
	// `expect`, or "" when none came.
	std::string say(const std::string &line, const std::string &expect)
	{
		send(line);
		return await(expect);
	}
	void send(const std::string &line)
	{
		std::u16string units(line.begin(), line.end());
		client.send(CHAT_TO_SERVER, utf16be(units));
	}

	std::string await(const std::string &expect)
	{
		std::string found;
		auto scan = [&] {
			for (; seen < client.received.size(); ++seen) {
				const auto &m = client.received[seen];
				if (m.command != CHAT_TO_CLIENT)
					continue;
				const std::string text = chat_text(m.payload);
				if (text.find(expect) != std::string::npos) {
					found = text;
					++seen;
					return true;
				}
			}
			return false;
		};
		receiveUntil(scan);
		return found;
	}

	// The payload of the first message of the command after `from`.
	const ScriptedClient::Received *first(u16 command, size_t from = 0)
	{
		const ScriptedClient::Received *found = nullptr;
		auto scan = [&] {
			for (size_t i = from; i < client.received.size(); ++i)
				if (client.received[i].command == command)
					return (found = &client.received[i]) != nullptr;
			return false;
		};
		receiveUntil(scan);
		return found;
	}

	// Receives until the scan finds what it looks for, the client is
	// disconnected or the patience runs out; what came with the
	// disconnection is scanned too.
	template <typename Scan>
	void receiveUntil(Scan &&scan)
	{
		wait_until([&] {
			if (scan())
				return true;
			client.receiveFor(10);
			return scan() || client.disconnected;
		});
	}

	ScriptedClient client;
	std::string name;
	bool joined = false;
	size_t seen = 0;
};

std::string run_sqlite(const std::string &db, const std::string &query)
{
	// The server may hold the write lock for a moment: wait for it rather
	// than read nothing.
	const std::string cmd = "sqlite3 -cmd '.timeout 10000' '" + db + "' \"" + query + "\"";
	FILE *pipe = popen(cmd.c_str(), "r");
	if (!pipe)
		return "";
	std::string out;
	char buf[256];
	while (fgets(buf, sizeof buf, pipe))
		out += buf;
	pclose(pipe);
	return out;
}

// Waits until the server has let the player go.
bool gone_from_server(ChatServer &s, const std::string &name)
{
	return wait_until([&] {
		return s.evalLocked("tostring(core.get_player_by_name('" + name + "') == nil)") ==
				"true";
	});
}

std::string privileges_in_database(const std::string &world, const std::string &name)
{
	return run_sqlite(world + "/auth.sqlite",
			"SELECT group_concat(privilege, ',') FROM (SELECT p.privilege FROM "
			"user_privileges p JOIN auth a ON a.id = p.id WHERE a.name = '" +
					name + "' ORDER BY p.privilege);");
}

TEST(ChatCommandsLoopback, PrivilegesGrantedByTheOwnerLastAcrossARestart)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	// A new player may not grant, nor teleport.
	EXPECT_NE(alice.say("/grant alice teleport", "permission").find("grant"), std::string::npos);
	EXPECT_NE(alice.say("/teleport 10,20,30", "permission").find("teleport"), std::string::npos);
	EXPECT_EQ(alice.say("/privs", "Privileges of alice"), "Privileges of alice: interact, shout");

	// The owner holds every privilege without any stored.
	EXPECT_NE(owner.say("/privs", "Privileges of owner").find("bypass_protection, debug"),
			std::string::npos);
	EXPECT_EQ(owner.say("/grant alice teleport", "teleport"),
			"Privileges of alice now include: teleport");
	EXPECT_EQ(alice.await("granted you"), "owner granted you privileges: teleport");

	const size_t before_move = alice.client.received.size();
	EXPECT_EQ(alice.say("/teleport 10,20,30", "Teleported"), "Teleported alice to (10,20,30).");
	EXPECT_NE(alice.first(MOVE_PLAYER, before_move), nullptr);
	EXPECT_EQ(s.evalLocked("core.pos_to_string(core.get_player_by_name('alice'):get_pos())"),
			"(10,20,30)");
	EXPECT_EQ(alice.say("/privs", "Privileges of alice"),
			"Privileges of alice: interact, shout, teleport");
	EXPECT_EQ(privileges_in_database(s.worldPath(), "alice"), "interact,shout,teleport\n");

	// Bad input changes nothing.
	struct Refusal
	{
		const char *line;
		const char *answer;
	};
	const Refusal refusals[] = {
			{"/grant nobody teleport", "Player nobody does not exist."},
			{"/grant alice no such", "Unknown privileges: no such"},
			{"/grant alice", "Usage: /grant"},
			{"/teleport nan,1,1", "\"nan,1,1\" is not a position"},
			{"/teleport 1,99999,1", "is beyond the map"},
			{"/teleport bob", "Player bob is not online."},
			{"/giveself sf_base:stone 99999999", "Invalid count"},
			{"/giveself sf_base:nothing", "Unknown item"},
			{"/time 25:00", "Invalid time"},
			{"/time noon", "Invalid time"},
			{"/kick", "Usage: /kick"},
			{"/msg bob hi", "Player bob is not online."},
			{"/nosuchcommand", "Unknown command: /nosuchcommand"},
	};
	for (const Refusal &r : refusals)
		EXPECT_NE(owner.say(r.line, r.answer), "") << r.line;
	EXPECT_EQ(privileges_in_database(s.worldPath(), "alice"), "interact,shout,teleport\n");

	EXPECT_EQ(owner.say("/revoke alice teleport", "no longer"),
			"Privileges of alice no longer include: teleport");
	EXPECT_EQ(alice.say("/privs", "Privileges of alice"), "Privileges of alice: interact, shout");
	EXPECT_EQ(owner.say("/grant alice fly, fast", "now include"),
			"Privileges of alice now include: fast, fly");

	owner.client.disconnect();
	alice.client.disconnect();
	s.server.reset();
	EXPECT_EQ(privileges_in_database(s.worldPath(), "alice"), "fast,fly,interact,shout\n");

	// A new server over the same world reads them back.
	s.startThread();
	EXPECT_EQ(s.evalLocked("core.privs_to_string(core.get_player_privs('alice'))"),
			"fast,fly,interact,shout");
}

TEST(ChatCommandsLoopback, KickBanUnbanAndMessages)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	EXPECT_EQ(owner.say("/msg alice psst", "Message sent"), "Message sent.");
	EXPECT_EQ(alice.await("(private)"), "(private) owner: psst");
	EXPECT_EQ(alice.say("/me waves", "* alice"), "* alice waves");
	EXPECT_EQ(owner.await("* alice"), "* alice waves");
	EXPECT_NE(owner.say("/status", ""), "");
	EXPECT_NE(alice.say("/time", "Current time is"), "");
	EXPECT_NE(alice.say("/time 6:00", "permission"), "");
	EXPECT_EQ(owner.say("/time 6:00", "Time of day"), "Time of day changed.");
	EXPECT_EQ(alice.say("/time", "Current time"), "Current time is 6:00.");

	// /help lists exactly what the player may run.
	const std::string help = alice.say("/help -t", "Commands you may run");
	EXPECT_NE(help.find("/privs"), std::string::npos);
	EXPECT_NE(help.find("/msg <name> <message>"), std::string::npos);
	EXPECT_EQ(help.find("/ban"), std::string::npos);
	EXPECT_EQ(help.find("/shutdown"), std::string::npos);
	EXPECT_EQ(help.find("/grant"), std::string::npos);
	const std::string owner_help = owner.say("/help -t", "Commands you may run");
	for (const char *cmd : {"/ban", "/unban", "/kick", "/shutdown", "/grant", "/teleport",
				 "/home", "/sethome", "/teleport"})
		EXPECT_NE(owner_help.find(cmd), std::string::npos) << cmd;
	EXPECT_EQ(owner.say("/help all", "Commands you may run"), owner_help);
	// Plain /help and /help privs open the window and leave the chat alone:
	// nothing but the answer to the next line arrives in the chat.
	for (const char *line : {"/help", "/help privs"}) {
		SCOPED_TRACE(line);
		const size_t before_help = owner.client.received.size();
		owner.send(line);
		const auto *form = owner.first(SHOW_FORMSPEC, before_help);
		ASSERT_NE(form, nullptr);
		EXPECT_NE(form->payload.find("textlist"), std::string::npos);
		EXPECT_EQ(owner.say("/help ban", ""),
				"/ban [<name>]: Ban the address of an online player, or list the bans (needs ban)");
	}

	// A kicked player is disconnected with the reason.
	EXPECT_EQ(owner.say("/kick alice too loud", "Kicked"), "Kicked alice.");
	const auto *kicked = alice.first(ACCESS_DENIED);
	ASSERT_NE(kicked, nullptr);
	EXPECT_NE(kicked->payload.find("You have been kicked: too loud"), std::string::npos);
	// Kicked is not banned: the player leaves the world and may come back.
	EXPECT_TRUE(gone_from_server(s, "alice"));
	Player alice_again(s.port, "alice");
	EXPECT_TRUE(alice_again.joined);

	// The ban takes a player who is online: bob. Both players share
	// 127.0.0.1 here, so the ban of bob's address sends the owner away too.
	Player bob(s.port, "bob");
	ASSERT_TRUE(bob.joined);
	owner.say("/ban bob", "Banned");
	const auto *banned = bob.first(ACCESS_DENIED);
	ASSERT_NE(banned, nullptr);
	EXPECT_NE(banned->payload.find("Banned name was bob"), std::string::npos);
	// The list is written with the server's next save.
	EXPECT_TRUE(wait_until([&] {
		std::ifstream ipban(s.worldPath() + "/ipban.txt");
		std::stringstream bans;
		bans << ipban.rdbuf();
		return bans.str().find("127.0.0.1|bob") != std::string::npos;
	}));

	Player refused(s.port, "carol");
	EXPECT_FALSE(refused.joined);

	// The owner, offline now, unbans through the same command.
	EXPECT_EQ(s.evalLocked("core.run_chatcommand_line('owner', '/unban bob')"), "true");
	EXPECT_EQ(s.evalLocked("core.get_ban_list()"), "");
	Player back(s.port, "carol");
	EXPECT_TRUE(back.joined);
}

TEST(ChatCommandsLoopback, ShutdownCountdownCancelAndReconnect)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	ASSERT_TRUE(owner.joined);

	// The server's announcement comes before the answer.
	EXPECT_NE(owner.say("/shutdown 5 \"bye\"", "*** Server shutting down in"), "");
	EXPECT_EQ(owner.await("Shutting down in"), "Shutting down in 5 seconds.");
	EXPECT_NE(owner.say("/shutdown -1", "*** Server shutdown canceled."), "");
	EXPECT_EQ(owner.await("Shutdown cancelled"), "Shutdown cancelled.");
	EXPECT_FALSE(s.server->isShutdownRequested());
	EXPECT_NE(owner.say("/shutdown 99999999", "delay"), "");

	owner.say("/shutdown -r see you soon", "Shutting down");
	EXPECT_TRUE(wait_until([&] { return s.server->isShutdownRequested(); }));
	s.server.reset();
	const auto *denied = owner.first(ACCESS_DENIED);
	ASSERT_NE(denied, nullptr);
	const std::string &p = denied->payload;
	EXPECT_NE(p.find("see you soon"), std::string::npos);
	EXPECT_EQ((u8)p.back(), 1) << "the reconnect flag";
}

// Our game's home: a delayed teleport, a privilege of its own, translated
// answers.
TEST(ChatCommandsLoopback, StonefieldHomeAfterADelay)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	EXPECT_NE(alice.say("/sethome", "permission"), "");
	EXPECT_NE(owner.say("/teleport 5,6,7", "Teleported"), "");
	EXPECT_NE(owner.say("/sethome", "Home set to"), "");
	EXPECT_NE(owner.say("/teleport 50,6,70", "Teleported"), "");
	EXPECT_NE(owner.say("/home", "Going home in"), "");
	EXPECT_NE(owner.say("/home", "already on your way"), "");
	EXPECT_EQ(s.evalLocked("core.pos_to_string(core.get_player_by_name('owner'):get_pos())"),
			"(50,6,70)");
	EXPECT_NE(owner.await("Welcome home."), "");
	EXPECT_EQ(s.evalLocked("core.pos_to_string(core.get_player_by_name('owner'):get_pos())"),
			"(5,6,7)");
}

// The routing and registry from a mod's side, over the real server state.
TEST(ChatCommandsServerState, ModCommandsAndPrivileges)
{
	ChatServer s;
	s.addWorldMod("cmdmod", LUA_NOTE_LOG + R"(
core.register_privilege("magic", {description = "Can do magic", give_to_admin = false,
	on_grant = function(name, by) note("own grant " .. name .. " by " .. tostring(by)) end})
core.register_on_priv_grant(function(name, by, priv) note("grant " .. priv) end)
core.register_on_priv_revoke(function(name, by, priv) note("revoke " .. priv) end)
core.register_chatcommand("echo", {params = "<text>", privs = {magic = true},
	func = function(name, param) return true, "echo:" .. param end})
core.register_chatcommand("broken", {func = function() error("inside") end})
core.override_chatcommand("me", {description = "Changed"})
)");
	s.start();
	s.run("core.auth.create({name = 'bob', password = '', privileges = {shout = true}, "
		  "last_login = -1})\n"
		  "core.auth.create({name = 'owner', password = '', privileges = {}, last_login = -1})\n"
		  "sent = {}\n"
		  "core.chat_send_player = function(name, text) sent[#sent + 1] = name .. ':' .. text end");
	struct Line
	{
		const char *line;
		const char *answer; // what bob hears
		const char *log;    // what the mod noted
	};
	const Line lines[] = {
			{"/echo hi", "bob:You don't have permission to run /echo (missing privileges: magic).", ""},
			{"/broken", "bob:/broken failed with an internal error.", ""},
			{"/", "bob:Empty command. Send /help for the list.", ""},
	};
	for (const Line &l : lines) {
		s.run("sent = {} handled = core.run_chatcommand_line('bob', '" + std::string(l.line) + "')");
		EXPECT_EQ(s.eval("handled"), "true") << l.line;
		EXPECT_EQ(s.eval("table.concat(sent, '|')"), l.answer) << l.line;
		EXPECT_EQ(s.eval("take_log()"), l.log) << l.line;
	}
	// Granting runs the privilege's own callback, then the registered
	// ones; revoking the registered ones.
	s.run("sent = {} core.run_chatcommand_line('owner', '/grant bob magic')");
	EXPECT_EQ(s.eval("take_log()"), "own grant bob by owner;grant magic");
	s.run("sent = {} core.run_chatcommand_line('bob', '/echo hi')");
	EXPECT_EQ(s.eval("table.concat(sent, '|')"), "bob:echo:hi");
	s.run("core.run_chatcommand_line('owner', '/revoke bob magic')");
	EXPECT_EQ(s.eval("take_log()"), "revoke magic");
	EXPECT_EQ(s.eval("core.run_chatcommand_line('bob', 'plain chat')"), "false");
	EXPECT_EQ(s.eval("core.registered_chatcommands.me.description"), "Changed");
	// give_to_admin = false: the owner does not hold it unless granted.
	EXPECT_EQ(s.eval("core.check_player_privs('owner', {magic = true})"), "false");
	EXPECT_EQ(s.eval("core.check_player_privs('owner', 'ban', 'kick')"), "true");
	EXPECT_EQ(s.eval("table.concat(select(2, core.check_player_privs('bob', {'magic', 'fly', "
					 "'shout'})), ',')"),
			"fly,magic");

	struct BadRegistration
	{
		const char *code;
		const char *message;
	};
	const BadRegistration bad[] = {
			{"core.register_privilege('magic', 'again')", "already registered by mod 'cmdmod'"},
			{"core.register_privilege('two words', 'x')", "not a valid privilege name"},
			{"core.register_chatcommand('echo', {func = print})", "already registered by mod 'cmdmod'"},
			{"core.register_chatcommand('x', {func = 'no'})", "needs a definition table with func"},
			{"core.register_chatcommand('a b', {func = print})", "not a valid command name"},
			{"core.override_chatcommand('nothere', {})", "no command 'nothere'"},
	};
	for (const BadRegistration &b : bad)
		EXPECT_NE(s.errorOf(b.code).find(b.message), std::string::npos) << b.code;
}

// privs_any in either form a definition may take: one of the privileges
// named lets the player run the command, none of them keeps it closed. A
// form that is neither is refused when the command is registered.
TEST(ChatCommandsServerState, PrivsAnyAsASetOrAList)
{
	ChatServer s;
	s.addWorldMod("anymod", R"(
core.register_privilege("docpriv", "Writes the docs")
for name, any in pairs({as_set = {kick = true, docpriv = true}, as_list = {"kick", "docpriv"},
		mixed = {"kick", docpriv = true}, dropped = {kick = true, docpriv = false}}) do
	core.register_chatcommand(name, {privs_any = any,
		func = function() return true, "ran" end})
end
core.register_chatcommand("both", {privs = {shout = true}, privs_any = {kick = true, ban = true},
	func = function() return true, "ran" end})
)");
	s.start();
	for (const char *who : {"plain", "kicker", "writer", "mute_writer"})
		s.run(std::string("core.auth.create({name = '") + who + "', password = '', "
				"privileges = {}, last_login = -1})");
	s.run("core.set_player_privs('plain', {interact = true, shout = true}) "
		  "core.set_player_privs('kicker', {kick = true, shout = true}) "
		  "core.set_player_privs('writer', {docpriv = true, shout = true}) "
		  "core.set_player_privs('mute_writer', {docpriv = true}) "
		  "sent = {} "
		  "core.chat_send_player = function(name, text) sent[#sent + 1] = text end");
	const std::string refused = "You don't have permission to run /";
	const struct
	{
		const char *player, *command;
		bool runs;
	} cases[] = {
		{"plain", "as_set", false}, {"plain", "as_list", false}, {"plain", "mixed", false},
		{"kicker", "as_set", true}, {"kicker", "as_list", true}, {"kicker", "mixed", true},
		{"writer", "as_set", true}, {"writer", "as_list", true}, {"writer", "mixed", true},
		// A name set to false is not one of them.
		{"writer", "dropped", false}, {"kicker", "dropped", true},
		// privs still all needed beside privs_any.
		{"kicker", "both", true}, {"writer", "both", false}, {"mute_writer", "as_set", true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.player) + " /" + c.command);
		s.run(std::string("sent = {} core.run_chatcommand_line('") + c.player + "', '/" +
				c.command + "')");
		const std::string answer = s.eval("table.concat(sent, '|')");
		if (c.runs)
			EXPECT_EQ(answer, "ran");
		else
			EXPECT_EQ(answer.rfind(refused + c.command, 0), 0u) << answer;
		const std::string listed = s.eval(std::string("table.concat(") +
				"core.get_allowed_chatcommands('" + c.player + "'), ' ')");
		EXPECT_EQ((" " + listed + " ").find(std::string(" ") + c.command + " ") !=
						std::string::npos,
				c.runs)
				<< listed;
	}
	s.run("sent = {} core.run_chatcommand_line('plain', '/as_set')");
	EXPECT_EQ(s.eval("sent[1]"), refused + "as_set (missing privileges: one of docpriv, kick).");

	const struct
	{
		const char *definition;
		const char *problem;
	} bad[] = {
		{"{privs_any = 'kick'}", "privs_any of command 'bad' must be a set {name = true} or a "
				"list {\"name\"} of privileges, not a string"},
		{"{privs_any = {1, 2}}", "privs_any of command 'bad' must be"},
		{"{privs_any = {[true] = true}}", "privs_any of command 'bad' must be"},
		{"{privs = {kick = true, 7}}", "privs of command 'bad' must be"},
	};
	for (const auto &b : bad) {
		SCOPED_TRACE(b.definition);
		s.run(std::string("bad_def = ") + b.definition + " bad_def.func = print");
		const std::string error = s.errorOf("core.register_chatcommand('bad', bad_def)");
		EXPECT_NE(error.find("core.register_chatcommand (mod '"), std::string::npos) << error;
		EXPECT_NE(error.find(b.problem), std::string::npos) << error;
		EXPECT_EQ(s.eval("tostring(core.registered_chatcommands.bad)"), "nil");
	}
	// A refused redefinition leaves the command as it was.
	const std::string error =
			s.errorOf("core.override_chatcommand('as_set', {privs_any = 'anyone'})");
	EXPECT_NE(error.find("core.override_chatcommand"), std::string::npos) << error;
	EXPECT_NE(error.find("privs_any of command 'as_set'"), std::string::npos) << error;
	s.run("sent = {} core.run_chatcommand_line('plain', '/as_set')");
	EXPECT_EQ(s.eval("sent[1]"), refused + "as_set (missing privileges: one of docpriv, kick).");
	s.run("core.override_chatcommand('as_set', {privs_any = {'shout'}})");
	s.run("sent = {} core.run_chatcommand_line('plain', '/as_set')");
	EXPECT_EQ(s.eval("sent[1]"), "ran");
}

// The player of a singleplayer world holds every privilege of the engine
// and the game, and may grant itself what a mod keeps from singleplayers;
// on a server a new player holds the default ones only.
TEST(ChatCommandsServerState, ASingleplayerHoldsTheirWorldsPrivileges)
{
	for (bool singleplayer : {true, false}) {
		SCOPED_TRACE(singleplayer ? "singleplayer" : "server");
		ChatServer s;
		s.simple_singleplayer = singleplayer;
		s.addWorldMod("keptmod", "core.register_privilege('kept', "
				"{description = 'Not for singleplayers', give_to_singleplayer = false})");
		s.start();
		s.run("core.auth.create({name = 'singleplayer', password = '', "
			  "privileges = core.string_to_privs(core.settings:get('default_privs')), "
			  "last_login = -1}) "
			  "sent = {} "
			  "core.chat_send_player = function(name, text) sent[#sent + 1] = text end "
			  "function held() "
			  "  local names = {} "
			  "  for priv in pairs(core.get_player_privs('singleplayer')) do "
			  "    names[#names + 1] = priv end "
			  "  table.sort(names) return table.concat(names, ' ') end");
		const std::string all = "ban bypass_protection debug fast fly give grant_all grant_basic "
				"home interact kick noclip password rollback server settime shout teleport "
				"teleport_others";
		EXPECT_EQ(s.eval("held()"), singleplayer ? all : "interact shout");
		s.run("core.run_chatcommand_line('singleplayer', '/grantself kept')");
		EXPECT_EQ(s.eval("table.concat(sent, '|')"),
				singleplayer ? "Privileges of singleplayer now include: kept"
					     : "You don't have permission to run /grantself (missing "
					       "privileges: one of grant_all, grant_basic).");
		EXPECT_EQ(s.eval("core.check_player_privs('singleplayer', {kept = true})"),
				singleplayer ? "true" : "false");
	}
}

// The help window: a click on a row explains it below the list, the tab
// header switches to the privileges, whose held ones are green; text is
// escaped for the form.
TEST(ChatCommandsServerState, HelpFormExplainsTheChosenRow)
{
	ChatServer s;
	s.addWorldMod("formmod", R"(
core.register_privilege("odd.priv", "Semi[colon]; privilege")
core.register_chatcommand("a_first", {params = "<x>", description = "Comes first",
	privs = {shout = true}, func = function() end})
)");
	s.start();
	s.run(R"(
core.auth.create({name = 'bob', password = '', privileges = {shout = true}, last_login = -1})
shown = {}
core.show_formspec = function(name, formname, form) shown[#shown + 1] = form end
bob = {get_player_name = function() return 'bob' end}
-- Whether the form took the fields, and the explanation it shows now.
function click(fields)
	local handled = core.run_callbacks(core.registered_on_player_receive_fields, 5,
		bob, 'builtin:help_commands', fields)
	return tostring(handled) .. '|' .. (shown[#shown]:match('textarea%[(.-)%]button_exit') or '')
end
function priv_row(priv)
	local names = {}
	for p in pairs(core.registered_privileges) do names[#names + 1] = p end
	table.sort(names)
	for i, p in ipairs(names) do if p == priv then return i end end
end
core.show_help_formspec('bob', 'commands')
)");
	EXPECT_NE(s.eval("shown[1]:find('/a_first', 1, true)"), "nil");
	EXPECT_EQ(s.eval("shown[1]:find('/ban', 1, true)"), "nil") << "bob may not ban";

	struct FormClick
	{
		std::string fields;
		std::string shows;
	};
	const std::string odd_row = s.eval("priv_row('odd.priv')");
	const std::string shout_row = s.eval("priv_row('shout')");
	const FormClick clicks[] = {
			// Row 1 is the first command in name order.
			{"{rows = 'CHG:1'}", "true|0.4,6.9;13.2,1.8;;;/a_first <x>: Comes first\nNeeds: shout"},
			{"{tabs = '2', rows = 'CHG:" + odd_row + "'}",
					"true|0.4,6.9;13.2,1.8;;;odd.priv: Semi\\[colon\\]\\; privilege\n"
					"You do not hold it."},
			{"{rows = 'DCL:" + shout_row + "'}",
					"true|0.4,6.9;13.2,1.8;;;shout: Write in the public chat\nYou hold it."},
	};
	for (const FormClick &c : clicks)
		EXPECT_EQ(s.eval("click(" + c.fields + ")"), c.shows) << c.fields;
	// A row past the end stands for the last one.
	const std::string last =
			s.eval("click({tabs = '1', rows = 'CHG:' .. #core.get_allowed_chatcommands('bob')})");
	EXPECT_EQ(s.eval("click({rows = 'CHG:9999'})"), last);
	EXPECT_NE(last.find("/whohas"), std::string::npos) << last;
	s.run("click({tabs = '2'})");
	EXPECT_NE(s.eval("shown[#shown]:find('#7FFF7Fshout', 1, true)"), "nil");
	EXPECT_EQ(s.eval("shown[#shown]:find('#7FFF7Fban', 1, true)"), "nil");
	// Closing is taken quietly; another form's fields are not ours.
	const std::string before = s.eval("#shown");
	EXPECT_EQ(s.eval("click({quit = 'true'}):sub(1, 4)"), "true");
	EXPECT_EQ(s.eval("#shown"), before);
	EXPECT_EQ(s.eval("tostring(core.run_callbacks(core.registered_on_player_receive_fields, 5, "
					 "bob, 'other:form', {}))"),
			"nil");
}

// A mod that registers a name twice, or a command without a function,
// stops the server's start with an error that names it.
TEST(ChatCommandsServerState, BadRegistrationsAtLoadNameTheMod)
{
	const char *const bodies[] = {
			"core.register_privilege('p', 'a') core.register_privilege('p', 'b')",
			("core.register_chatcommand('c', {func = print}) "
			 "core.register_chatcommand('c', {func = print})"),
			"core.register_chatcommand('c', {func = 'not a function'})",
			"core.register_chatcommand('status', {func = print})", // the engine's own
	};
	for (const char *body : bodies) {
		ChatServer s;
		s.addWorldMod("badmod", body);
		std::string message;
		try {
			s.start();
		} catch (const std::exception &e) {
			message = e.what();
		}
		EXPECT_NE(message.find("mod 'badmod'"), std::string::npos) << body << ": " << message;
	}
}

// A line a player types and a part of the answer they must get.
struct CommandAnswer
{
	const char *line;
	const char *answer;
};

void expect_answers(Player &p, const std::vector<CommandAnswer> &lines)
{
	for (const CommandAnswer &l : lines)
		EXPECT_NE(p.say(l.line, l.answer), "") << p.name << ": " << l.line;
}

std::string password_in_database(const std::string &world, const std::string &name)
{
	return run_sqlite(world + "/auth.sqlite",
			"SELECT password FROM auth WHERE name = '" + name + "';");
}

TEST(ChatCommandsLoopback, PasswordsSetAndCleared)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);
	// The new account is stored with the step's save, which may come a
	// little after the join.
	std::string first;
	ASSERT_TRUE(wait_until([&] {
		first = password_in_database(s.worldPath(), "alice");
		return first.size() > 1;
	})) << "alice's account never reached auth.sqlite";

	expect_answers(alice, {{"/newpassword owner x", "permission"}});
	expect_answers(owner, {
			{"/newpassword nobody x", "Player nobody does not exist."},
			{"/newpassword alice", "Usage: /newpassword"},
			{"/nopassword", "Usage: /nopassword"},
			{"/nopassword nobody", "Player nobody does not exist."},
	});
	EXPECT_EQ(password_in_database(s.worldPath(), "alice"), first);

	EXPECT_EQ(owner.say("/newpassword alice n3w secret", "Password"),
			"Password of player alice set.");
	EXPECT_EQ(alice.await("Your password"), "Your password was set by owner.");
	const std::string second = password_in_database(s.worldPath(), "alice");
	EXPECT_NE(second, first);
	EXPECT_EQ(second.find("n3w"), std::string::npos) << "stored as a verifier, not in clear";

	// The old password no longer lets alice in; the new one does.
	alice.client.disconnect();
	ASSERT_TRUE(gone_from_server(s, "alice"));
	Player with_old(s.port, "alice", "pw-alice");
	EXPECT_FALSE(with_old.joined);
	Player with_new(s.port, "alice", "n3w secret");
	EXPECT_TRUE(with_new.joined);
	with_new.client.disconnect();
	ASSERT_TRUE(gone_from_server(s, "alice"));

	// Cleared: alice logs in with an empty password.
	EXPECT_EQ(owner.say("/nopassword alice", "Password"), "Password of player alice cleared.");
	EXPECT_EQ(password_in_database(s.worldPath(), "alice"), "\n");
	Player without(s.port, "alice", "");
	EXPECT_TRUE(without.joined);
}

TEST(ChatCommandsLoopback, SettingsReadAndChanged)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	expect_answers(alice, {{"/setting time_speed", "permission"}});
	EXPECT_EQ(owner.say("/setting time_speed", "time_speed"), "time_speed = 0");
	EXPECT_EQ(owner.say("/setting time_speed 72", "time_speed"), "time_speed = 72");
	EXPECT_EQ(s.evalLocked("core.settings:get('time_speed')"), "72");
	EXPECT_EQ(owner.say("/setting -n chat_test_new some words", "chat_test_new"),
			"chat_test_new = some words");
	EXPECT_EQ(s.evalLocked("core.settings:get('chat_test_new')"), "some words");

	expect_answers(owner, {
			{"/setting chat_test_unset", "Setting chat_test_unset is not set."},
			{"/setting chat_test_unset 1", "is not set yet; /setting -n creates it."},
			{"/setting -n bad=name 1", "\"bad=name\" is not a valid setting name."},
			{"/setting -n bad[name] 1", "is not a valid setting name."},
			{"/setting -n only_name", "Usage: /setting -n"},
			{"/setting", "Usage: /setting"},
			{"/setting -n secure.trusted_mods everything", "cannot be changed from the game"},
	});
	EXPECT_EQ(s.evalLocked("tostring(core.settings:get('chat_test_unset'))"), "nil");

	// A password set this way stays out of the server's log.
	s.evalLocked("(function() logged = {} local to_log = core.log "
				 "core.log = function(level, text) logged[#logged + 1] = text "
				 "return to_log(level, text) end return true end)()");
	EXPECT_EQ(owner.say("/setting -n default_password hunter2", "default_password"),
			"default_password = hunter2");
	EXPECT_EQ(s.evalLocked("table.concat(logged, '|')"),
			"owner set default_password (value not logged)");
	EXPECT_EQ(s.evalLocked("core.settings:get('secure.trusted_mods')"), "");
}

// The main list's count of the item.
std::string count_in_main(ChatServer &s, const std::string &player, const std::string &item)
{
	return s.evalLocked("(function() local n = 0 for _, st in ipairs(core.get_player_by_name('" +
			player + "'):get_inventory():get_list('main')) do if st:get_name() == '" + item +
			"' then n = n + st:get_count() end end return n end)()");
}

TEST(ChatCommandsLoopback, GiveItemsAndSummonEntities)
{
	ChatServer s;
	s.addWorldMod("chatmobs", "core.register_entity('chatmobs:blob', {initial_properties = "
							  "{physical = false}})");
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	EXPECT_EQ(owner.say("/give alice sf_base:stone 5", "Gave"), "Gave 5 sf_base:stone to alice.");
	EXPECT_EQ(alice.await("gave you"), "owner gave you 5 sf_base:stone.");
	EXPECT_EQ(owner.say("/giveself sf_base:dirt", "Gave"), "Gave 1 sf_base:dirt to owner.");
	EXPECT_EQ(count_in_main(s, "alice", "sf_base:stone"), "5");
	EXPECT_EQ(count_in_main(s, "owner", "sf_base:dirt"), "1");

	expect_answers(alice, {
			{"/giveself sf_base:stone", "permission"},
			{"/summon chatmobs:blob", "permission"},
	});
	expect_answers(owner, {
			{"/give alice sf_base:stone 99999999", "Invalid count"},
			{"/give alice sf_base:stone 0", "Invalid count"},
			{"/give alice sf_base:stone -3", "Invalid count"},
			{"/give alice sf_base:stone 1.5", "Invalid count"},
			{"/give alice sf_base:stone many", "Invalid count"},
			{"/give alice sf_base:nothing", "Unknown item: \"sf_base:nothing\"."},
			{"/give nobody sf_base:stone", "Player nobody is not online."},
			{"/give alice", "Usage: /give"},
			{"/summon nobody:thing", "Unknown entity: \"nobody:thing\"."},
			{"/summon chatmobs:blob nan,1,1", "\"nan,1,1\" is not a position"},
			{"/summon chatmobs:blob 1,99999,1", "is beyond the map"},
			{"/summon", "Usage: /summon"},
	});
	EXPECT_EQ(count_in_main(s, "alice", "sf_base:stone"), "5");

	// More than fits: what fits is given, and the answer says the rest
	// did not.
	const std::string too_many = owner.say("/give alice sf_base:stone 65535", "Gave");
	EXPECT_NE(too_many.find("did not fit"), std::string::npos) << too_many;
	EXPECT_EQ(s.evalLocked("core.get_player_by_name('alice'):get_inventory():get_list('main')[1]"
						   ":get_count()"),
			"99");

	EXPECT_EQ(owner.say("/summon chatmobs:blob 3,4,5", "Spawned"),
			"Spawned chatmobs:blob at (3,4,5).");
	// Until the players' surroundings are active the new entity may rest
	// stored in its block for a moment; it comes back once they are.
	std::string found;
	EXPECT_TRUE(wait_until([&] {
		found = s.evalLocked("(function() for _, o in ipairs(core.get_objects_inside_radius("
				     "{x = 3, y = 4, z = 5}, 0.5)) do local e = o:get_luaentity() "
				     "if e then return e.name end end return 'nothing' end)()");
		return found == "chatmobs:blob";
	})) << found;
}

TEST(ChatCommandsLoopback, MapAreasLoadedRelitAndDeleted)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	expect_answers(alice, {{"/loadarea (0,0,0) (15,15,15)", "permission"}});
	expect_answers(owner, {
			{"/loadarea (0,0,0)", "Write the area as"},
			{"/loadarea (0,0,0) (0,99999,0)", "reaches beyond the map"},
			{"/relight (nan,0,0) (1,1,1)", "Write the area as"},
			{"/resetarea here 5000", "The radius must not exceed 1000."},
			{"/loadarea (-30000,-30000,-30000) (30000,30000,30000)", "The area is too large"},
			{"/resetarea", "Write the area as"},
	});

	EXPECT_EQ(owner.say("/loadarea (15,15,15) (0,0,0)", "Started"),
			"Started emerging (0,0,0) to (15,15,15).");
	EXPECT_EQ(owner.await("Finished"), "Finished emerging (0,0,0) to (15,15,15).");
	EXPECT_EQ(owner.say("/relight (0,0,0) (15,15,15)", "light"),
			"Fixed the light of (0,0,0) to (15,15,15).");

	s.evalLocked("core.set_node({x = 1, y = 1, z = 1}, {name = 'sf_base:cobble'})");
	ASSERT_EQ(s.evalLocked("core.get_node({x = 1, y = 1, z = 1}).name"), "sf_base:cobble");
	EXPECT_EQ(owner.say("/resetarea (0,0,0) (15,15,15)", "Deleted"),
			"Deleted (0,0,0) to (15,15,15).");
	EXPECT_NE(s.evalLocked("core.get_node({x = 1, y = 1, z = 1}).name"), "sf_base:cobble");
}

TEST(ChatCommandsLoopback, RollbackShowsAndRevertsAPlayersChanges)
{
	ChatServer s;
	g_settings->set("enable_rollback_recording", "true");
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);

	// Two nodes alice placed high in the air, as the interaction handler
	// records them. The area is generated first: generation arriving after
	// the changes would overwrite them (it did on a loaded machine).
	ASSERT_EQ(owner.say("/loadarea (0,200,0) (15,215,15)", "Started"),
			"Started emerging (0,200,0) to (15,215,15).");
	ASSERT_EQ(owner.await("Finished"), "Finished emerging (0,200,0) to (15,215,15).");
	ASSERT_EQ(s.evalLocked("core.get_node({x = 1, y = 200, z = 0}).name"), "air");
	{
		std::lock_guard<std::mutex> lock(s.server->getEnvMutex());
		ServerEnvironment *env = s.server->getEnv();
		content_t stone;
		ASSERT_TRUE(s.server->getNodeDefManager()->getId("sf_base:stone", stone));
		RollbackScopeActor scope(s.server->getRollbackManager(), "player:alice");
		ASSERT_TRUE(env->setNode(v3s16(1, 200, 0), MapNode(stone)));
		ASSERT_TRUE(env->setNode(v3s16(2, 200, 0), MapNode(stone)));
	}

	expect_answers(alice, {{"/changes 1,200,0", "permission"}, {"/revert alice", "permission"}});
	expect_answers(owner, {
			{"/changes nan,0,0", "\"nan,0,0\" is not a position"},
			{"/changes", "Usage: /changes"},
			{"/revert", "Usage: /revert"},
			{"/revert alice 99999999999", "Invalid number of seconds"},
			{"/revert bob 3600", "Nothing of player:bob to revert over the last 3600 seconds."},
	});
	EXPECT_EQ(s.evalLocked("core.get_node({x = 2, y = 200, z = 0}).name"), "sf_base:stone");

	EXPECT_NE(owner.say("/changes 1,200,0", "player:alice").find("(1,200,0): air -> sf_base:stone"),
			std::string::npos);
	EXPECT_EQ(owner.say("/revert alice 3600", "Reverted"),
			"Reverted 2 of 2 changes of player:alice over the last 3600 seconds.");
	EXPECT_EQ(s.evalLocked("core.get_node({x = 1, y = 200, z = 0}).name .. ' ' .. "
						   "core.get_node({x = 2, y = 200, z = 0}).name"),
			"air air");
}

TEST(ChatCommandsLoopback, ForgetRemovesAnOfflinePlayersData)
{
	ChatServer s;
	s.startThread();
	Player owner(s.port, "owner");
	Player alice(s.port, "alice");
	ASSERT_TRUE(owner.joined);
	ASSERT_TRUE(alice.joined);
	const std::string auth_db = s.worldPath() + "/auth.sqlite";

	expect_answers(alice, {{"/forget owner", "permission"}});
	expect_answers(owner, {
			{"/forget alice", "Player alice is online; kick them first."},
			{"/forget", "Usage: /forget"},
			{"/forget a b", "Usage: /forget"},
			{"/forget nobody", "Player nobody does not exist."},
	});
	EXPECT_EQ(run_sqlite(auth_db, "SELECT count(*) FROM auth WHERE name = 'alice';"), "1\n");

	alice.client.disconnect();
	ASSERT_TRUE(gone_from_server(s, "alice"));
	// Saved when alice left.
	EXPECT_TRUE(wait_until([&] {
		return run_sqlite(s.worldPath() + "/players.sqlite",
					   "SELECT count(*) FROM player WHERE name = 'alice';") == "1\n";
	}));
	EXPECT_EQ(owner.say("/forget alice", "alice"), "Removed the data of alice.");
	EXPECT_EQ(run_sqlite(auth_db, "SELECT count(*) FROM auth WHERE name = 'alice';"), "0\n");
	EXPECT_EQ(run_sqlite(s.worldPath() + "/players.sqlite",
					  "SELECT count(*) FROM player WHERE name = 'alice';"),
			"0\n");
	EXPECT_EQ(owner.say("/forget alice", "alice"), "Player alice does not exist.");
}

} // namespace
