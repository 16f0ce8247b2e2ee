// Whole sessions through the_game: a real server of our game over a
// temporary SQLite world, started and deleted on the helper threads, a real
// UDP socket on loopback, a device over the null driver (no pixels are
// checked), recording overlays, form windows and input.
#include "play/game.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/mesh_update_manager.h"
#include "client/game/input_handler.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/null_driver.h"
#include "net/transport/errors.h"
#include "net/transport/socket.h"
#include "tests/support/client_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windowless_device.h"

using namespace vxtest;
using namespace engine;

namespace
{

// Runs until told to stop; no window.
class SessionDevice : public vxtest::WindowlessDevice
{
public:
	explicit SessionDevice(const SEngineCreationParameters &params) : WindowlessDevice(params) { useNullDriver(true); }
};

// What the session did, in order, from every recorder.
class Journal
{
public:
	void add(const std::string &what)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_entries.push_back(what);
	}
	std::vector<std::string> entries() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_entries;
	}
	// Index of the first entry holding the text, or -1.
	int find(const std::string &part) const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		for (size_t i = 0; i < m_entries.size(); ++i)
			if (m_entries[i].find(part) != std::string::npos)
				return (int)i;
		return -1;
	}

private:
	mutable std::mutex m_mutex;
	std::vector<std::string> m_entries;
};

class RecordingOverlays : public GameOverlays
{
public:
	explicit RecordingOverlays(Journal &j) : m_journal(j) {}
	void clearText() override { m_journal.add("overlays: clear text"); }

private:
	Journal &m_journal;
};

class RecordingForms : public GameFormWindows
{
public:
	explicit RecordingForms(Journal &j) : m_journal(j) {}
	void init(Client *, RenderingEngine *, InputHandler *) override { m_journal.add("forms: init"); }
	void reset() override { m_journal.add("forms: reset"); }

private:
	Journal &m_journal;
};

class RecordingInput : public InputHandler
{
public:
	explicit RecordingInput(Journal &j) : m_journal(j) {}
	float getAxisValue(uint32_t) const override { return 0.0f; }
	bool wasKeyDown(uint32_t) override { return false; }
	bool wasKeyPressed(uint32_t) override { return false; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return cancel; }
	void reloadKeybindings() override { m_journal.add("input: reload key bindings"); }
	void clear() override { m_journal.add("input: clear"); }
	core::vector2d<s32> getMousePos() override { return {0, 0}; }
	void setMousePos(s32, s32) override {}
	core::vector2d<s32> getMouseMovement() override { return {0, 0}; }
	s32 getMouseWheel() override { return 0; }

	bool cancel = false;

private:
	Journal &m_journal;
};

// The log lines of interest with the thread that wrote them.
class JournalLog : public ILogOutput
{
public:
	explicit JournalLog(Journal &j) : m_journal(j) { g_logger.addOutput(this); }
	~JournalLog() override { g_logger.removeOutput(this); }
	void logRaw(LogLevel, std::string_view) override {}
	void log(LogLevel level, const std::string &, const std::string &,
			const std::string &thread_name, std::string_view message) override
	{
		if (level == LL_ERROR)
			m_journal.add("error: " + std::string(message));
		for (const char *part : {"Game: load screen", "Server: Saving environment metadata",
				     "Resolving bind address", "Sound disabled.", "Using dummy audio."})
			if (message.find(part) != std::string_view::npos)
				m_journal.add(std::string(message) + " [" + thread_name + "]");
	}

private:
	Journal &m_journal;
};

// The client's connection: notes whether the mesh workers were already
// stopped when the client began to be deleted (its destructor disconnects
// first), which only Client::Stop does before that.
class WatchedWire : public ScriptedWire
{
public:
	WatchedWire(Journal &j, MeshUpdateManager *&mesh) : m_journal(j), m_mesh(mesh) {}
	void Disconnect() override
	{
		const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
		while (m_mesh->isRunning() && std::chrono::steady_clock::now() < until)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		m_journal.add(m_mesh->isRunning() ? "client: deleted while running"
						  : "client: deleted after Stop");
	}

private:
	Journal &m_journal;
	MeshUpdateManager *&m_mesh;
};

std::vector<std::string> thread_ids()
{
	std::vector<std::string> ids;
	if (DIR *dir = opendir("/proc/self/task")) {
		while (dirent *e = readdir(dir))
			if (e->d_name[0] != '.')
				ids.emplace_back(e->d_name);
		closedir(dir);
	}
	std::sort(ids.begin(), ids.end());
	return ids;
}

// The sockets of the process on a port: "4 7F000001" style family and
// local address in the kernel's hex, from /proc/net/udp and udp6.
std::vector<std::string> sockets_on_port(u16 port)
{
	std::vector<std::string> found;
	char port_hex[8];
	std::snprintf(port_hex, sizeof(port_hex), ":%04X", port);
	for (const char *family : {"4", "6"}) {
		std::ifstream in(std::string("/proc/net/udp") + (family[0] == '6' ? "6" : ""));
		std::string line;
		std::getline(in, line);
		while (std::getline(in, line)) {
			std::istringstream fields(line);
			std::string slot, local;
			fields >> slot >> local;
			const size_t colon = local.find(':');
			if (colon != std::string::npos && local.substr(colon) == port_hex)
				found.push_back(std::string(family) + " " + local.substr(0, colon));
		}
	}
	return found;
}

const char *const k_ipv4_loopback = "0100007F";
const char *const k_ipv4_any = "00000000";
const char *const k_ipv6_any = "00000000000000000000000000000000";
const char *const k_ipv6_loopback = "00000000000000000000000001000000";

class GameSession : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_old_share = porting::path_share;
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("mg_name", "singlenode");
		clients.user.write("worlds/w/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		rendering = std::make_unique<RenderingEngine>(nullptr,
				[this](const SEngineCreationParameters &p) {
					device = new SessionDevice(p);
					return device;
				});

		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
		start.world_spec.path = clients.user.file("worlds/w");
		start.world_spec.gameid = "stonefield";
		start.world_path = start.world_spec.path;
		start.name = "singleplayer";
		start.start_mode = 0;
		start.udp_port = 0;
	}
	void TearDown() override
	{
		rendering.reset();
		porting::path_share = m_old_share;
	}

	GameParts parts()
	{
		GameParts p;
		p.make_overlays = [this] { return std::make_unique<RecordingOverlays>(journal); };
		p.make_form_windows = [this] { return std::make_unique<RecordingForms>(journal); };
		p.run_in_thread = [this](std::function<void()> fn, const std::string &name) {
			journal.add("thread: " + name);
			if (name == fail_thread)
				throw std::runtime_error("Could not start thread \"" + name + "\"");
			return runInThread(std::move(fn), name);
		};
		p.create_client = [this](Game &game, GameStartData &s) {
			journal.add("create client");
			return create_client ? create_client(game, s) : false;
		};
		// These sessions are about start-up and shut-down: the frame loop
		// ends at once.
		p.run = [this](Game &) { journal.add("run"); };
		return p;
	}

	void play()
	{
		the_game(&killed, &input, rendering.get(), start, error, chat, parts());
	}

	// A real client over a watched wire, its mesh workers running.
	Client *makeClient()
	{
		ClientParts cp;
		cp.mesh_workers = 1;
		cp.make_mesh_update_manager = [this](unsigned) {
			auto m = std::make_unique<MeshUpdateManager>(1);
			mesh = m.get();
			m->start();
			return m;
		};
		cp.make_connection = [this](UDPSocket &&, con::PeerHandler *) {
			return std::unique_ptr<con::IConnection>(std::make_unique<WatchedWire>(journal, mesh));
		};
		Client *client = clients.makeClient(std::move(cp)).release();
		client->connect(Address(127, 0, 0, 1, start.udp_port), "127.0.0.1");
		return client;
	}

	// The last console line is the shut-down's (the empty line after it
	// adds no line to the chat).
	bool chatEndsDisconnected()
	{
		ChatBuffer &console = chat.getConsoleBuffer();
		const u32 n = console.getLineCount();
		return n >= 1 && console.getLine(n - 1).text.getString() == L"# Disconnected." &&
				console.getLine(n - 1).name.getString().empty();
	}

	// Also the global settings and the user folder.
	ClientFixture clients;
	Journal journal;
	JournalLog journal_log{journal};
	RecordingInput input{journal};
	std::unique_ptr<RenderingEngine> rendering;
	SessionDevice *device = nullptr;
	std::atomic<int> killed{0};
	GameStartData start;
	GameErrorData error;
	ChatBackend chat;
	std::function<bool(Game &, GameStartData &)> create_client;
	MeshUpdateManager *mesh = nullptr;
	std::string fail_thread;

private:
	std::string m_old_share;
};

} // namespace

TEST_F(GameSession, BindTable)
{
	struct Case
	{
		bool simple_singleplayer;
		const char *ipv6_server;
		const char *enable_ipv6;
		const char *bind_address;
		// "" when no socket may be bound.
		std::string socket;
		bool resolve_warning;
		std::string message;
	};
	const Case cases[] = {
		{true, "true", "true", "", std::string("4 ") + k_ipv4_loopback, false, ""},
		{true, "false", "true", "::1", std::string("4 ") + k_ipv4_loopback, false, ""},
		// The bind text is 127.0.0.1 whatever IPv6 says.
		{true, "true", "false", "", std::string("4 ") + k_ipv4_loopback, false, ""},
		{false, "false", "true", "", std::string("4 ") + k_ipv4_any, false, ""},
		{false, "true", "true", "", std::string("6 ") + k_ipv6_any, false, ""},
		{false, "true", "true", "127.0.0.1", std::string("4 ") + k_ipv4_loopback, false, ""},
		{false, "false", "true", "::1", std::string("6 ") + k_ipv6_loopback, false, ""},
		{false, "false", "true", "no-such-host.invalid", std::string("4 ") + k_ipv4_any, true, ""},
		{false, "true", "false", "", "", false,
			"Unable to listen on :: because IPv6 is disabled"},
		// With IPv6 disabled "::1" does not resolve: the any-address of
		// the IPv6 family is then refused as well.
		{false, "true", "false", "::1", "", true,
			"Unable to listen on :: because IPv6 is disabled"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.simple_singleplayer ? "singleplayer" : "hosted") +
				", ipv6_server " + c.ipv6_server + ", enable_ipv6 " + c.enable_ipv6 +
				", bind_address \"" + c.bind_address + "\"");
		g_settings->set("ipv6_server", c.ipv6_server);
		g_settings->set("enable_ipv6", c.enable_ipv6);
		g_settings->set("bind_address", c.bind_address);
		start.start_mode = c.simple_singleplayer ? 0 : 1;
		start.udp_port = 0;
		error = GameErrorData{};
		std::vector<std::string> bound;
		create_client = [&](Game &, GameStartData &s) {
			bound = sockets_on_port(s.udp_port);
			return false;
		};
		const size_t journal_before = journal.entries().size();
		play();
		const std::vector<std::string> entries = journal.entries();
		const auto seen = [&](const std::string &part) {
			for (size_t i = journal_before; i < entries.size(); ++i)
				if (entries[i].find(part) != std::string::npos)
					return true;
			return false;
		};

		EXPECT_EQ(error.error_message, c.message);
		EXPECT_FALSE(error.reconnect_requested);
		EXPECT_EQ(seen("Resolving bind address \"" + std::string(c.bind_address) + "\" failed: "),
				c.resolve_warning);
		if (c.socket.empty()) {
			EXPECT_FALSE(seen("create client"));
			EXPECT_FALSE(seen("thread: ServerStart"));
			EXPECT_EQ(start.udp_port, 0);
		} else {
			EXPECT_NE(start.udp_port, 0);
			EXPECT_EQ(bound, std::vector<std::string>{c.socket});
			// Gone with the server.
			EXPECT_TRUE(sockets_on_port(start.udp_port).empty());
		}
		EXPECT_TRUE(seen("thread: ServerStop"));
	}
}

TEST_F(GameSession, APortInUseEndsWithTheSocketsMessage)
{
	UDPSocket taken;
	taken.Bind(Address(127, 0, 0, 1, 0));
	start.udp_port = taken.GetLocalAddress().getPort();
	play();
	EXPECT_EQ(error.error_message, "Failed to bind socket");
	EXPECT_EQ(journal.find("create client"), -1);
	EXPECT_EQ(journal.find("thread: ServerStart"), -1);
	EXPECT_TRUE(chatEndsDisconnected());
}

TEST_F(GameSession, ErrorConversionTable)
{
	struct Case
	{
		const char *what;
		std::function<void()> raise;
		std::string message;
	};
	const Case cases[] = {
		{"serialization", [] { throw SerializationError("bad block"); },
			"A serialization error occurred:\nbad block\n\n"
			"The server is probably running a different version of Ostravelund."},
		{"server", [] { throw ServerError("it broke"); }, "ServerError: it broke"},
		{"mod", [] { throw ModError("init.lua:3: boom"); },
			"ModError: init.lua:3: boom\nCheck debug.txt for details."},
		{"lua error as mod error", [] { throw LuaError("runtime"); },
			"ModError: runtime\nCheck debug.txt for details."},
		{"peer not found", [] { throw con::PeerNotFoundException("peer 1"); },
			"Connection error (timed out?)"},
		{"shader", [] { throw ShaderException("no shader \"nodes\""); }, "no shader \"nodes\""},
		{"socket", [] { throw SocketException("Failed to bind socket"); }, "Failed to bind socket"},
	};
	// Joining another server: no server of our own to start.
	start.address = "127.0.0.1";
	start.udp_port = 30000;
	start.start_mode = 2;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const size_t from = journal.entries().size();
		error = GameErrorData{};
		error.reconnect_requested = true;
		create_client = [&](Game &, GameStartData &) -> bool {
			c.raise();
			return true;
		};
		EXPECT_NO_THROW(play());
		EXPECT_EQ(error.error_message, c.message);
		// Left as it was.
		EXPECT_TRUE(error.reconnect_requested);
		const std::vector<std::string> entries = journal.entries();
		// The logger writes each line of a text as a line of its own.
		const std::string first_line = "error: " + c.message.substr(0, c.message.find('\n'));
		size_t error_lines = 0;
		bool stop_thread = false, start_thread = false;
		for (size_t i = from; i < entries.size(); ++i) {
			error_lines += entries[i] == first_line;
			stop_thread = stop_thread || entries[i] == "thread: ServerStop";
			start_thread = start_thread || entries[i] == "thread: ServerStart";
		}
		EXPECT_EQ(error_lines, 1u);
		EXPECT_TRUE(stop_thread);
		EXPECT_FALSE(start_thread);
		EXPECT_TRUE(chatEndsDisconnected());
	}
}

TEST_F(GameSession, AnyOtherExceptionLeavesAfterTheDestructor)
{
	create_client = [this](Game &game, GameStartData &) -> bool {
		game.m_client = makeClient();
		throw std::logic_error("not one of ours");
	};
	EXPECT_THROW(play(), std::logic_error);
	EXPECT_GE(journal.find("client: deleted while running"), 0);
	EXPECT_EQ(journal.find("client: deleted after Stop"), -1);
	// No shut-down: no chat lines, no stop thread; the destructor still
	// saved the world, on this thread.
	EXPECT_FALSE(chatEndsDisconnected());
	EXPECT_EQ(journal.find("thread: ServerStop"), -1);
	const int saved = journal.find("Server: Saving environment metadata");
	ASSERT_GE(saved, 0);
	EXPECT_EQ(journal.entries()[saved].find("[ServerStop]"), std::string::npos);
}

TEST_F(GameSession, ShutDownOrderAndNothingLeftBehind)
{
	const std::vector<std::string> threads_before = thread_ids();
	gui::IGUIElement *menu = device->getGUIEnvironment()->addStaticText(L"open menu",
			core::rect<s32>(0, 0, 10, 10));
	menu->grab();
	g_menumgr.createdMenu(menu);
	create_client = [this](Game &game, GameStartData &s) {
		// The client is told the port the server really got.
		EXPECT_NE(s.udp_port, 0);
		EXPECT_FALSE(sockets_on_port(s.udp_port).empty());
		game.m_client = makeClient();
		return true;
	};
	play();

	EXPECT_EQ(error.error_message, "");
	const std::vector<std::string> order = {
		"input: reload key bindings",
		"Game: load screen \"Loading...\"",
		"Sound disabled.",
		"Using dummy audio.",
		"Game: load screen \"Creating server...\"",
		"thread: ServerStart",
		"input: clear",
		"create client",
		"forms: init",
		"overlays: clear text",
		"forms: reset",
		"Game: load screen \"Shutting down...\" [",
		"client: deleted after Stop",
		"thread: ServerStop",
		"Game: load screen \"Shutting down...\" with a sliding bar",
	};
	int last = -1;
	for (const std::string &step : order) {
		const int at = journal.find(step);
		EXPECT_GT(at, last) << step;
		last = std::max(last, at);
	}
	// The world is saved on the stop thread while the screen moves: the
	// save may come before the first moving frame (which waits out a
	// frame's time first) or after it, but never before the thread.
	EXPECT_GT(journal.find("Server: Saving environment metadata [ServerStop]"),
			journal.find("thread: ServerStop"));
	EXPECT_EQ(g_menumgr.menuCount(), 0u);
	EXPECT_EQ(menu->getParent(), nullptr);
	menu->drop();
	EXPECT_TRUE(chatEndsDisconnected());
	EXPECT_EQ(thread_ids(), threads_before);

	// The world the server saved is a sound SQLite file.
	FILE *check = popen(("sqlite3 '" + start.world_spec.path +
			"/map.sqlite' 'PRAGMA integrity_check; SELECT count(*) >= 0 FROM blocks;'")
			.c_str(), "r");
	ASSERT_NE(check, nullptr);
	char out[64] = {};
	const size_t got = fread(out, 1, sizeof(out) - 1, check);
	EXPECT_EQ(pclose(check), 0);
	EXPECT_EQ(std::string(out, got), "ok\n1\n");
}

TEST_F(GameSession, CancelDuringTheStartSlidesTheBarAndStillDeletesTheServer)
{
	input.cancel = true;
	play();
	EXPECT_EQ(error.error_message, "");
	EXPECT_EQ(journal.find("create client"), -1);
	const int sliding = journal.find("Game: load screen \"Shutting down...\" with a sliding bar");
	ASSERT_GE(sliding, 0);
	EXPECT_LT(sliding, journal.find("thread: ServerStop"));
	// The bar moved, so the shut-down does not draw the still screen.
	EXPECT_EQ(journal.find("Game: load screen \"Shutting down...\" ["), -1);
	EXPECT_GE(journal.find("Server: Saving environment metadata [ServerStop]"), 0);
	EXPECT_TRUE(chatEndsDisconnected());
}

TEST_F(GameSession, ServerStartErrors)
{
	struct Case
	{
		const char *what;
		std::function<void()> prepare;
		std::string message_start;
	};
	const Case cases[] = {
		{"a mod that fails at load",
			[this] {
				clients.user.write("worlds/w/worldmods/broken/mod.conf", "name = broken\n");
				clients.user.write("worlds/w/worldmods/broken/init.lua",
						"error(\"broken on purpose\")\n");
			},
			"ModError: "},
		{"an empty world path", [this] { start.world_spec.path = ""; },
			"ServerError: Supplied empty world path"},
		{"no game", [this] { start.subgame = SubgameSpec(); },
			"ServerError: Supplied invalid gamespec"},
		{"a thread that cannot start", [this] { fail_thread = "ServerStart"; },
			"ServerError: Could not start the server thread"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		const GameStartData pristine = start;
		error = GameErrorData{};
		c.prepare();
		play();
		EXPECT_EQ(error.error_message.rfind(c.message_start, 0), 0u) << error.error_message;
		EXPECT_EQ(journal.find("create client"), -1);
		EXPECT_TRUE(chatEndsDisconnected());
		start = pristine;
		fail_thread.clear();
		fs::RecursiveDelete(clients.user.file("worlds/w/worldmods"));
	}
}

TEST_F(GameSession, AStopThreadThatCannotStartDeletesTheServerHere)
{
	fail_thread = "ServerStop";
	create_client = [](Game &, GameStartData &) { return true; };
	play();
	EXPECT_EQ(error.error_message, "");
	const int saved = journal.find("Server: Saving environment metadata");
	ASSERT_GE(saved, 0);
	EXPECT_EQ(journal.entries()[saved].find("[ServerStop]"), std::string::npos);
}
