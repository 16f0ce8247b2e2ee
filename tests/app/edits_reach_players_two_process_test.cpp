// A player building fast on the program's dedicated server: a scripted
// client places dirt near the spawn and digs some of it again without
// pause, as a player holding the buttons does, over a link that loses a
// few datagrams. Every edit the server applied must reach that player
// within a second, and a second player who holds the block too, whatever
// block sending is busy with meanwhile: a player shown an old node builds
// on a world the server does not have. Then the server stops (cleanly, or
// by SIGKILL in the middle of a save) and, started again, holds the last
// edit at every position.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <deque>
#include <atomic>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "base/encoding/serialize.h"
#include "base/system/porting.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/app/chat_answers.h"
#include "tests/app/server_process.h"
#include "tests/server/core/message_bytes.h"
#include "tests/support/background_process.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_gamedef.h"
#include "tests/support/wait.h"
#include "world/block/mapblock.h"

// Named: the folder's tests are compiled together.
namespace edit_delivery
{

using namespace vxtest;

// The traced positions: a square of nodes on a stone floor around the
// spawn, within a player's reach and in the four blocks that meet there.
constexpr s16 LO = -5, HI = 4;
constexpr s16 EDIT_Y = 1;

// "EDIT x y z name us" for every place and dig the server applied in the
// square (name is the node left there; us the monotonic clock); "floor"
// lays the stone once the blocks are there; "churn" keeps blocks above the
// square changing so that every save writes; with edits_dump set, the
// dirt in the square is listed at start.
const char *EDIT_MOD = R"(
local lo, hi, y = tonumber(core.settings:get("edits_lo")), tonumber(core.settings:get("edits_hi")), 1
local function traced(pos)
	return pos.y == y and pos.x >= lo and pos.x <= hi and pos.z >= lo and pos.z <= hi
end
local function log_edit(pos, name)
	if traced(pos) then
		core.log("action", string.format("EDIT %d %d %d %s %.0f", pos.x, pos.y, pos.z, name,
			core.get_us_time()))
	end
end
core.register_on_placenode(function(pos, newnode) log_edit(pos, newnode.name) end)
core.register_on_dignode(function(pos) log_edit(pos, "air") end)

core.register_on_joinplayer(function(player)
	player:get_inventory():set_stack("main", 1, "sf_base:dirt 99")
end)

local churn_min, churn_max = {x = -32, y = 16, z = -32}, {x = 31, y = 31, z = 31}
local churn_ready, churning, churn_stone = false, false, false
local square_ready = false
core.register_globalstep(function()
	if not churning then
		return
	end
	churn_stone = not churn_stone
	for x = churn_min.x + 8, churn_max.x, 16 do
		for z = churn_min.z + 8, churn_max.z, 16 do
			core.set_node({x = x, y = 24, z = z}, {name = churn_stone and "sf_base:stone" or "air"})
		end
	end
end)

core.register_on_chat_message(function(name, message)
	if message == "floor" then
		if not square_ready then
			core.log("action", "EDITS FLOOR wait")
			return true
		end
		local kept = core.get_node({x = lo, y = 0, z = lo}).name == "sf_base:stone"
		if not kept then
			for x = lo, hi do
				for z = lo, hi do
					core.set_node({x = x, y = 0, z = z}, {name = "sf_base:stone"})
				end
			end
		end
		core.log("action", "EDITS FLOOR " .. (kept and "kept" or "set"))
	elseif message == "churn" then
		if not churn_ready then
			core.emerge_area(churn_min, churn_max, function(_, _, remaining)
				churn_ready = churn_ready or remaining == 0
			end)
		end
		churning = churn_ready
		core.log("action", "EDITS CHURN " .. (churning and "on" or "wait"))
	end
	return true
end)

core.after(0, function()
	core.log("action", "EDITS IDS " .. core.get_content_id("sf_base:dirt"))
	if not core.settings:get_bool("edits_dump", false) then
		core.emerge_area({x = lo, y = 0, z = lo}, {x = hi, y = y, z = hi},
			function(_, _, remaining)
				square_ready = square_ready or remaining == 0
			end)
		return
	end
	core.load_area({x = lo, y = y, z = lo}, {x = hi, y = y, z = hi})
	local dirt = {}
	for x = lo, hi do
		for z = lo, hi do
			local name = core.get_node({x = x, y = y, z = z}).name
			if name == "ignore" then
				core.log("action", "EDITS STORED missing " .. x .. "," .. z)
				return
			end
			if name == "sf_base:dirt" then
				dirt[#dirt + 1] = x .. "," .. z
			end
		end
	end
	core.log("action", "EDITS STORED " .. table.concat(dirt, " ") .. " end")
end)
)";

constexpr u8 START_DIGGING = 0;
constexpr u8 DIGGING_COMPLETED = 2;
constexpr u8 PLACE = 3;
// The player who edits is shown each edit within a second. Another
// player near it may wait longer: many edits in one step reach it as its
// blocks sent again, behind the rest of the world it is loading on their
// channel, which a lost datagram holds up until it is sent again.
constexpr u64 SHOWN_WITHIN_US = 1000000;
constexpr u64 SHOWN_TO_OTHERS_WITHIN_US = 3000000;
// A client on a busy machine acknowledges a block once it has made its
// mesh, a quarter of a second after it came.
constexpr u64 ACK_DELAY_US = 250000;
// Of the datagrams toward the clients while they edit.
constexpr double LOSS = 0.02;

using Column = std::pair<s16, s16>;

std::string interact(u8 action, v3s16 under, v3s16 above)
{
	const std::string pointed = Bytes()
			.u8_(0).u8_(1)
			.v3s16_(under.X, under.Y, under.Z)
			.v3s16_(above.X, above.Y, above.Z)
			.s;
	Bytes b;
	b.u8_(action).u16_(0).u32_((u32)pointed.size());
	b.s += pointed;
	// Standing at the spawn, looking down at the square.
	b.s += pos_record(v3s32(0, 2000, 0), {}, 6000, 0);
	return b.s;
}

// What the server applied: one entry per place or dig in the square.
struct Edit
{
	u64 at_us;
	Column column;
	bool dirt;
};

std::vector<Edit> applied_edits(const std::string &log)
{
	std::vector<Edit> edits;
	std::istringstream lines(log);
	for (std::string line; std::getline(lines, line);) {
		const size_t at = line.find("EDIT ");
		if (at == std::string::npos)
			continue;
		std::istringstream is(line.substr(at + 5));
		int x, y, z;
		std::string name;
		double us;
		if (!(is >> x >> y >> z >> name >> us))
			continue;
		edits.push_back({(u64)us, {(s16)x, (s16)z}, name == "sf_base:dirt"});
	}
	return edits;
}

// The columns whose last edit left dirt.
std::set<Column> last_dirt(const std::vector<Edit> &edits)
{
	std::map<Column, bool> last;
	for (const Edit &e : edits)
		last[e.column] = e.dirt;
	std::set<Column> dirt;
	for (const auto &[column, is_dirt] : last)
		if (is_dirt)
			dirt.insert(column);
	return dirt;
}

// One player's sight of the square: every block, node change and removal
// that reached it, in order, as what each showed at the traced positions.
// Blocks are acknowledged as a real client does.
class PlayerSight
{
public:
	struct Seen
	{
		u64 at_us;
		Column column;
		bool dirt;
	};

	// Blocks are acknowledged as the game's client does, once it has made
	// their meshes: some tens of milliseconds after they came, several at
	// once.
	PlayerSight(ScriptedClient &client, content_t dirt_id, u64 ack_delay_us) :
		m_client(client), m_dirt(dirt_id), m_ack_delay_us(ack_delay_us)
	{
		for (const auto &m : client.received)
			if (m.command == TOCLIENT_HELLO && !m.payload.empty())
				m_ser_ver = (u8)m.payload[0];
	}

	void take()
	{
		m_client.receiveNow();
		for (; m_next < m_client.received.size(); m_next++) {
			const ScriptedClient::Received &m = m_client.received[m_next];
			if (m.payload.size() < 6)
				continue;
			std::istringstream is(m.payload, std::ios::binary);
			const v3s16 p = readV3S16(is);
			if (m.command == TOCLIENT_BLOCKDATA) {
				m_acks.push_back({m.at_us + m_ack_delay_us, m.payload.substr(0, 6)});
				readBlock(m.at_us, p, is);
			} else if (m.command == TOCLIENT_ADDNODE && traced(p)) {
				seen.push_back({m.at_us, {p.X, p.Z}, readU16(is) == m_dirt});
			} else if (m.command == TOCLIENT_REMOVENODE && traced(p)) {
				seen.push_back({m.at_us, {p.X, p.Z}, false});
			}
		}
		const u64 now = porting::getTimeUs();
		size_t due = 0;
		while (due < m_acks.size() && m_acks[due].first <= now)
			due++;
		for (size_t i = 0; i < due; i += 255) {
			const size_t n = std::min<size_t>(255, due - i);
			std::string ack(1, (char)n);
			for (size_t j = i; j < i + n; j++) {
				ack += m_acks[j].second;
				std::istringstream is(m_acks[j].second, std::ios::binary);
				const v3s16 p = readV3S16(is);
				acked.insert({p.X, p.Y, p.Z});
			}
			m_client.send(TOSERVER_GOTBLOCKS, ack);
		}
		m_acks.erase(m_acks.begin(), m_acks.begin() + (std::ptrdiff_t)due);
	}

	// Whether the block came and was acknowledged.
	bool holds(v3s16 block) const { return acked.count({block.X, block.Y, block.Z}) != 0; }

	// What the player shows at each column it was told about.
	std::map<Column, bool> shown() const
	{
		std::map<Column, bool> now;
		for (const Seen &s : seen)
			now[s.column] = s.dirt;
		return now;
	}

	std::vector<Seen> seen;
	std::set<std::tuple<s16, s16, s16>> acked;

private:
	static bool traced(v3s16 p)
	{
		return p.Y == EDIT_Y && p.X >= LO && p.X <= HI && p.Z >= LO && p.Z <= HI;
	}

	void readBlock(u64 at_us, v3s16 block_pos, std::istream &is)
	{
		MapBlock block(block_pos, &m_gamedef);
		block.deSerialize(is, m_ser_ver, false);
		const v3s16 base = block_pos * MAP_BLOCKSIZE;
		if (EDIT_Y < base.Y || EDIT_Y >= base.Y + MAP_BLOCKSIZE)
			return;
		for (s16 x = std::max<s16>(LO, base.X); x <= std::min<s16>(HI, base.X + 15); x++)
			for (s16 z = std::max<s16>(LO, base.Z); z <= std::min<s16>(HI, base.Z + 15); z++)
				seen.push_back({at_us, {x, z},
						block.getNodeNoCheck(v3s16(x, EDIT_Y, z) - base).getContent() == m_dirt});
	}

	ScriptedClient &m_client;
	const content_t m_dirt;
	const u64 m_ack_delay_us;
	// When each acknowledgement is due, and the block's position bytes.
	std::deque<std::pair<u64, std::string>> m_acks;
	u8 m_ser_ver = 29;
	size_t m_next = 0;
	TestGameDef m_gamedef;
};

// The edits a player did not see within the time: the player shows an
// edit when, within the second after the server applied it, a message
// brought it the node that edit left or one a later edit there left.
std::vector<std::string> unseen_edits(const std::vector<Edit> &edits, const PlayerSight &sight,
		u64 within_us)
{
	std::map<Column, std::vector<const PlayerSight::Seen *>> seen_at;
	for (const PlayerSight::Seen &s : sight.seen)
		seen_at[s.column].push_back(&s);
	std::map<Column, std::vector<const Edit *>> edits_at;
	for (const Edit &e : edits)
		edits_at[e.column].push_back(&e);

	std::vector<std::string> unseen;
	for (const auto &[column, list] : edits_at) {
		for (size_t i = 0; i < list.size(); i++) {
			const Edit &e = *list[i];
			bool shown = false;
			for (const PlayerSight::Seen *s : seen_at[column]) {
				if (s->at_us <= e.at_us || s->at_us > e.at_us + within_us)
					continue;
				for (size_t j = i; j < list.size() && list[j]->at_us < s->at_us && !shown; j++)
					shown = list[j]->dirt == s->dirt;
				if (shown)
					break;
			}
			if (shown)
				continue;
			std::ostringstream text;
			text << (e.dirt ? "place" : "dig") << " at (" << column.first << ", " << EDIT_Y
				<< ", " << column.second << ") applied at " << e.at_us << " us; the player was "
				<< "told there:";
			for (const PlayerSight::Seen *s : seen_at[column])
				if (s->at_us + 2 * within_us > e.at_us && s->at_us < e.at_us + 2 * within_us)
					text << " " << (s->dirt ? "dirt" : "air") << "@" << s->at_us;
			unseen.push_back(text.str());
		}
	}
	return unseen;
}

std::string first_of(const std::vector<std::string> &lines, size_t count = 12)
{
	std::string text;
	for (size_t i = 0; i < lines.size() && i < count; i++)
		text += "  " + lines[i] + "\n";
	return text;
}

// The rest of the last line after the marker, once a whole line is there.
std::string last_line_after(const std::string &log, const std::string &marker, size_t from = 0)
{
	const size_t at = log.rfind(marker);
	if (at == std::string::npos || at < from)
		return "";
	const size_t end = log.find('\n', at);
	if (end == std::string::npos)
		return "";
	return log.substr(at + marker.size(), end - at - marker.size());
}

// Kills the process as soon as the file appears in the folder (it must be
// there when the signal is sent); false when it never appeared in time.
bool kill_when_created(BackgroundProcess &process, const std::string &folder,
		const std::string &name)
{
	const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
	if (fd < 0)
		return false;
	bool killed = false;
	if (inotify_add_watch(fd, folder.c_str(), IN_CREATE) >= 0) {
		alignas(inotify_event) char buffer[4096];
		for (Deadline d; !killed && d.pending();) {
			pollfd p{fd, POLLIN, 0};
			if (poll(&p, 1, 100) <= 0)
				continue;
			const ssize_t n = read(fd, buffer, sizeof(buffer));
			for (ssize_t at = 0; at < n && !killed;) {
				const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
				if (event->len != 0 && name == event->name &&
						access((folder + "/" + name).c_str(), F_OK) == 0)
					killed = kill(process.pid(), SIGKILL) == 0;
				at += (ssize_t)(sizeof(inotify_event) + event->len);
			}
		}
	}
	close(fd);
	return killed;
}

// Carries one client's datagrams to the server on 127.0.0.1 and back,
// losing a share of those toward the client as a real network does: a
// reliable channel then sends the lost one again while the others go on.
class LossyLink
{
public:
	LossyLink(u16 server_port, u32 seed) : m_random(seed)
	{
		m_outer = bound_socket();
		m_inner = bound_socket();
		sockaddr_in server = loopback(server_port);
		connect(m_inner, reinterpret_cast<sockaddr *>(&server), sizeof(server));
		m_thread = std::thread([this] { run(); });
	}
	~LossyLink()
	{
		m_stop = true;
		m_thread.join();
		close(m_outer);
		close(m_inner);
	}
	LossyLink(const LossyLink &) = delete;
	LossyLink &operator=(const LossyLink &) = delete;

	u16 port() const
	{
		sockaddr_in at{};
		socklen_t len = sizeof(at);
		getsockname(m_outer, reinterpret_cast<sockaddr *>(&at), &len);
		return ntohs(at.sin_port);
	}
	void setLoss(double share) { m_loss = share; }

private:
	static sockaddr_in loopback(u16 port)
	{
		sockaddr_in a{};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		a.sin_port = htons(port);
		return a;
	}
	static int bound_socket()
	{
		const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
		sockaddr_in a = loopback(0);
		bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
		return fd;
	}

	void run()
	{
		pthread_setname_np(pthread_self(), "LossyLink");
		std::vector<char> buffer(65536);
		sockaddr_in client{};
		bool have_client = false;
		std::uniform_real_distribution<double> chance(0.0, 1.0);
		while (!m_stop) {
			pollfd fds[2] = {{m_outer, POLLIN, 0}, {m_inner, POLLIN, 0}};
			if (poll(fds, 2, 20) <= 0)
				continue;
			for (;;) {
				socklen_t len = sizeof(client);
				const ssize_t n = recvfrom(m_outer, buffer.data(), buffer.size(), 0,
						reinterpret_cast<sockaddr *>(&client), &len);
				if (n < 0)
					break;
				have_client = true;
				send(m_inner, buffer.data(), (size_t)n, 0);
			}
			for (;;) {
				const ssize_t n = recv(m_inner, buffer.data(), buffer.size(), 0);
				if (n < 0)
					break;
				if (have_client && chance(m_random) >= m_loss)
					sendto(m_outer, buffer.data(), (size_t)n, 0,
							reinterpret_cast<sockaddr *>(&client), sizeof(client));
			}
		}
	}

	int m_outer = -1, m_inner = -1;
	std::mt19937 m_random;
	std::atomic<double> m_loss{0.0};
	std::atomic<bool> m_stop{false};
	std::thread m_thread;
};

enum class Backend { SQLite, LevelDB };
enum class Stop { Clean, Kill };

struct Case
{
	const char *name;
	Backend backend;
	Stop stop;
	u32 seed;
};

class EditsReachPlayers : public ::testing::TestWithParam<Case>
{
protected:
	std::string config(bool dump) const
	{
		return std::string("static_spawnpoint = (0, 2, 0)\n"
				"default_privs = interact, shout\n"
				"creative_mode = true\n"
				"anticheat_flags = movement,nodigging,nointeraction\n"
				"server_map_save_interval = 1\n"
				"debug_log_level = info\n"
				"edits_lo = " + std::to_string(LO) + "\nedits_hi = " + std::to_string(HI) + "\n") +
				(dump ? "edits_dump = true\n" : "");
	}

	std::unique_ptr<BackgroundProcess> start(u16 port, bool dump)
	{
		const bool leveldb = GetParam().backend == Backend::LevelDB;
		return start_game_server(user, port, "edits", "sf_base", EDIT_MOD, config(dump), {},
				leveldb ? "gameid = stonefield\nbackend = leveldb\nplayer_backend = sqlite3\n"
						"auth_backend = sqlite3\nmod_storage_backend = sqlite3\n"
						: k_sqlite_world_conf);
	}

	TempDir user;
};

TEST_P(EditsReachPlayers, EveryAppliedEditIsShownAndSurvivesTheStop)
{
	const Case &c = GetParam();
	const std::string log_path = user.path() + "/debug.txt";
	const std::string world = user.path() + "/worlds/w";
	u16 port = free_port();
	auto server = start(port, false);
	ASSERT_TRUE(wait_for_log(log_path, "listening on 127.0.0.1:", 60)) << file_text(log_path);
	ASSERT_TRUE(wait_for_log(log_path, "EDITS IDS ", 60)) << file_text(log_path);
	const content_t dirt = (content_t)std::stoi(last_line_after(file_text(log_path),
			"EDITS IDS "));

	LossyLink alice_link(port, c.seed), bob_link(port, c.seed + 100);
	ScriptedClient alice(alice_link.port()), bob(bob_link.port());
	ASSERT_TRUE(alice.waitConnected());
	ASSERT_TRUE(join(alice, "alice", "alice-pw"));
	ASSERT_TRUE(bob.waitConnected());
	ASSERT_TRUE(join(bob, "bob", "bob-pw"));
	PlayerSight alice_sight(alice, dirt, ACK_DELAY_US), bob_sight(bob, dirt, ACK_DELAY_US);
	const auto take_all = [&] {
		alice_sight.take();
		bob_sight.take();
		// The server's output pipes are drained: a full one would stall it.
		server->readLine(0.0);
	};

	// Asks the mod until it gives the answer, the players served meanwhile.
	ChatAnswers game(log_path);
	const auto ask_until = [&](const std::string &what, const char *prefix,
			const std::string &wanted) {
		std::string answer;
		for (Deadline d; answer != wanted && d.pending();) {
			for (int i = 0; i < 10; i++) {
				take_all();
				std::this_thread::sleep_for(std::chrono::milliseconds(20));
			}
			answer = game.ask(alice, what, prefix);
		}
		return answer;
	};
	// The floor goes in once the blocks are in the server's memory; both
	// players hold the square's blocks before the first edit.
	ASSERT_EQ(ask_until("floor", "EDITS FLOOR ", "kept"), "kept") << file_text(log_path);
	const std::vector<v3s16> square{{-1, 0, -1}, {-1, 0, 0}, {0, 0, -1}, {0, 0, 0}};
	ASSERT_TRUE(wait_until([&] {
		take_all();
		for (v3s16 b : square)
			if (!alice_sight.holds(b) || !bob_sight.holds(b))
				return false;
		return true;
	})) << file_text(log_path);

	// Placing about three times as often as digging, up to a dozen
	// requests every 50 ms, for four seconds; the dug nodes are ones the
	// player placed, often just before.
	std::mt19937 random(c.seed);
	std::vector<Column> believed_dirt;
	alice_link.setLoss(LOSS);
	bob_link.setLoss(LOSS);
	const u64 edit_start = porting::getTimeUs();
	u64 next_tick = edit_start;
	while (porting::getTimeUs() < edit_start + 4000000) {
		const int places = std::uniform_int_distribution<int>(0, 7)(random);
		const int digs = std::uniform_int_distribution<int>(0, 2)(random);
		for (int i = 0; i < places; i++) {
			const Column col{(s16)std::uniform_int_distribution<int>(LO, HI)(random),
					(s16)std::uniform_int_distribution<int>(LO, HI)(random)};
			alice.send(TOSERVER_INTERACT, interact(PLACE, v3s16(col.first, EDIT_Y - 1, col.second),
					v3s16(col.first, EDIT_Y, col.second)));
			believed_dirt.push_back(col);
		}
		for (int i = 0; i < digs && !believed_dirt.empty(); i++) {
			const size_t at = std::uniform_int_distribution<size_t>(0,
					believed_dirt.size() - 1)(random);
			const Column col = believed_dirt[at];
			believed_dirt.erase(believed_dirt.begin() + (std::ptrdiff_t)at);
			const v3s16 node(col.first, EDIT_Y, col.second);
			alice.send(TOSERVER_INTERACT, interact(START_DIGGING, node, node + v3s16(0, 1, 0)));
			alice.send(TOSERVER_INTERACT,
					interact(DIGGING_COMPLETED, node, node + v3s16(0, 1, 0)));
		}
		next_tick += 50000;
		while (porting::getTimeUs() < next_tick) {
			take_all();
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}
	// The last requests are applied and their seconds run out.
	std::vector<Edit> edits;
	u64 quiet_since = porting::getTimeUs();
	for (Deadline d; d.pending();) {
		take_all();
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		const std::vector<Edit> now = applied_edits(file_text(log_path));
		if (now.size() != edits.size()) {
			edits = now;
			quiet_since = porting::getTimeUs();
		}
		if (porting::getTimeUs() > quiet_since + SHOWN_TO_OTHERS_WITHIN_US + 200000)
			break;
	}
	alice_link.setLoss(0.0);
	bob_link.setLoss(0.0);
	ASSERT_GT(edits.size(), 100u) << file_text(log_path);

	const std::vector<std::string> alice_missed =
			unseen_edits(edits, alice_sight, SHOWN_WITHIN_US);
	const std::vector<std::string> bob_missed =
			unseen_edits(edits, bob_sight, SHOWN_TO_OTHERS_WITHIN_US);
	EXPECT_TRUE(alice_missed.empty()) << alice_missed.size() << " of " << edits.size()
		<< " applied edits did not reach the player who made them within a second:\n"
		<< first_of(alice_missed);
	EXPECT_TRUE(bob_missed.empty()) << bob_missed.size() << " of " << edits.size()
		<< " applied edits did not reach the other player within three seconds:\n"
		<< first_of(bob_missed);
	std::set<Column> alice_dirt, bob_dirt;
	for (const auto &[column, is_dirt] : alice_sight.shown())
		if (is_dirt)
			alice_dirt.insert(column);
	for (const auto &[column, is_dirt] : bob_sight.shown())
		if (is_dirt)
			bob_dirt.insert(column);
	const std::set<Column> expected = last_dirt(edits);
	EXPECT_EQ(alice_dirt, expected) << "the player who edited shows another square";
	EXPECT_EQ(bob_dirt, expected) << "the other player shows another square";

	if (c.stop == Stop::Clean) {
		alice.disconnect();
		bob.disconnect();
		stop_cleanly(*server);
	} else {
		// Every edit is in a save that ended; then a save of other blocks
		// is cut short.
		const std::string before = file_text(log_path);
		const size_t last_edit = before.rfind("EDIT ");
		ASSERT_TRUE(wait_until([&] {
			take_all();
			const std::string log = file_text(log_path);
			const size_t written = log.find("ServerMap: Written:", last_edit);
			return written != std::string::npos;
		})) << "no save after the last edit";
		ASSERT_EQ(ask_until("churn", "EDITS CHURN ", "on"), "on");
		if (c.backend == Backend::SQLite) {
			ASSERT_TRUE(kill_when_created(*server, world, "map.sqlite-journal"));
		} else {
			const size_t from = file_text(log_path).size();
			ASSERT_TRUE(wait_until([&] {
				take_all();
				return file_text(log_path).find("ServerMap: Written:", from) !=
						std::string::npos;
			}));
			std::this_thread::sleep_for(std::chrono::milliseconds(
					std::uniform_int_distribution<int>(0, 900)(random)));
			ASSERT_EQ(kill(server->pid(), SIGKILL), 0);
		}
		const ProcessResult r = server->wait(30);
		EXPECT_FALSE(r.exited) << "the server ended before the kill";
		if (c.backend == Backend::SQLite)
			EXPECT_TRUE(fs::PathExists(world + "/map.sqlite-journal"))
				<< "the save ended before the kill: the restart has nothing to roll back";
	}

	// Started again, the server reads the square back from the world.
	const size_t restart_at = file_text(log_path).size();
	port = free_port();
	server = start(port, true);
	ASSERT_TRUE(wait_for_log(log_path, "listening on 127.0.0.1:", 60));
	std::string stored;
	ASSERT_TRUE(wait_until([&] {
		server->readLine(0.0);
		stored = last_line_after(file_text(log_path), "EDITS STORED ", restart_at);
		return !stored.empty();
	})) << file_text(log_path).substr(restart_at);
	std::set<Column> stored_dirt;
	std::istringstream words(stored);
	for (std::string word; words >> word && word != "end";) {
		const size_t comma = word.find(',');
		ASSERT_NE(comma, std::string::npos) << stored;
		stored_dirt.insert({(s16)std::stoi(word.substr(0, comma)),
				(s16)std::stoi(word.substr(comma + 1))});
	}
	std::vector<std::string> differ;
	for (s16 x = LO; x <= HI; x++)
		for (s16 z = LO; z <= HI; z++)
			if (stored_dirt.count({x, z}) != expected.count({x, z}))
				differ.push_back("(" + std::to_string(x) + ", " + std::to_string(EDIT_Y) + ", " +
						std::to_string(z) + ") holds " +
						(stored_dirt.count({x, z}) ? "dirt" : "air"));
	EXPECT_TRUE(differ.empty()) << differ.size() << " positions differ from the last edit "
		<< "applied there after the restart:\n" << first_of(differ);
	stop_cleanly(*server);
}

INSTANTIATE_TEST_SUITE_P(Stops, EditsReachPlayers,
		::testing::Values(Case{"SQLiteStopped", Backend::SQLite, Stop::Clean, 1},
				Case{"SQLiteKilledWhileSaving", Backend::SQLite, Stop::Kill, 2},
				Case{"LevelDBStopped", Backend::LevelDB, Stop::Clean, 3},
				Case{"LevelDBKilled", Backend::LevelDB, Stop::Kill, 4}),
		[](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

} // namespace edit_delivery
