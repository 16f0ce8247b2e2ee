// How many players one server holds at 20 steps per second.
//
// A real server of our game runs over a new world in a temp folder (SQLite3,
// the default map generator, emerge threads making terrain) on 127.0.0.1,
// driven by the dedicated server loop with a 50 ms step. Scripted clients in
// this process log in (password registration, definitions, media, ready),
// then walk away from the spawn point in a straight line each at walking
// speed: a position message every 50 ms, the blocks they receive
// acknowledged in batches as a real client does, so the server keeps
// generating and sending new terrain.
//
// The count rises level by level. At each level, after the newcomers have
// settled, a window measures
// - the CPU time the "Server" thread spends per step, from the kernel's
//   schedstat of that thread: what the step costs, whatever else the
//   machine runs;
// - steps per second, counted at the server's uptime metric, which the step
//   feeds its dtime once per step, and the longest step;
// - the percentiles of the step thread's CPU time per step, read from its
//   own clock at each step, and the resident memory of the whole process
//   (the server and the scripted clients);
// - the time the step thread waited for its core while ready ("ready"), the
//   CPU shares of the server's transport, emerge and block bytes ("bytes")
//   threads, the blocks the
//   clients received and the moves the server's movement check refused;
// - where the memory goes: the map blocks the server holds, and what waits
//   in its transport (unreliable datagrams, reliable messages not yet
//   numbered) with the unreliable datagrams it dropped for peers that had
//   too many waiting;
// - the share of the edits the server applied that the player who made
//   them was shown within a second: every fifth player places dirt a few
//   nodes ahead as it walks and digs it again half a second later, and a
//   world mod logs each edit the server applied with its time.
// Every five seconds a line on stderr shows the memory of the process and of
// the server's parts that grow with the players, and the run stops past an
// RSS limit (VX_SERVER_LOAD_MAX_RSS_MIB) rather than exhaust the machine.
// The "Server" thread is pinned to one core at the start (VX_SERVER_LOAD_CORE,
// or the idlest one the process may use); the rest
// of the process (clients, transport, emerge) runs on the other cores.
//
// A level is held when the step thread needs at most 50 ms of CPU per
// step: the server fits one core at 20 steps per second. The wall-clock
// rate ("rate": 19 steps per second or more, as the loop overshoots its
// 50 ms a little) is shown beside it; it only means something when the
// pinned core was free, which the ready time tells. The run stops at the
// first level not held (VX_SERVER_LOAD_ALL_LEVELS=1 measures them all) and
// reports the largest level up to which every level held with none of the
// step's datagrams dropped by the transport, and where the CPU per step
// crosses 50 ms, from a line through the levels without drops, against the
// goal of 300 players.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/server_loop.h"
#include "base/encoding/compression.h"
#include "base/settings/settings.h"
#include "base/system/metricsbackend.h"
#include "base/system/porting.h"
#include "bench/support/bench_dir.h"
#include "content/subgames.h"
#include "net/protocol/networkpacket.h"
#include "net/transport/connection.h"
#include "net/transport/socket.h"
#include "server/core/server.h"
#include "server/world/emerge.h"
#include "tests/server/core/message_bytes.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/scripted_client.h"
#include "tests/support/scripted_login.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"

namespace
{

using LoadClock = std::chrono::steady_clock;

constexpr u16 TOCLIENT_BLOCKDATA = 0x20;
constexpr u16 TOCLIENT_ADDNODE = 0x21;
constexpr u16 TOCLIENT_REMOVENODE = 0x22;
constexpr u16 TOCLIENT_MOVE_PLAYER = 0x34;
constexpr u16 TOSERVER_PLAYERPOS = 0x23;
constexpr u16 TOSERVER_GOTBLOCKS = 0x24;
constexpr u16 TOSERVER_INTERACT = 0x39;

constexpr float STEP_S = 0.05f;
// What "20 steps per second" tolerates: the loop's wait ends a little
// after its 50 ms.
constexpr double MIN_STEPS_PER_S = 19.0;
constexpr double CPU_MS_PER_STEP_LIMIT = 50.0;
constexpr double GOAL_PLAYERS = 300.0;
// Nodes per second: the default walking speed, which the server's movement
// check allows.
constexpr float WALK_SPEED = 4.0f;
// A player stands a moment after the join before walking off: the
// movement check gives no credit right after the server placed it.
constexpr float STAND_S = 2.0f;
// World units per node.
constexpr float BS = 10.0f;
constexpr int DRIVER_THREADS = 4;
constexpr int JOIN_THREADS = 8;
constexpr int SETTLE_MS = 3000;
constexpr int WINDOW_MS = 8000;
// The whole run stays within about two minutes.
constexpr double TIME_BUDGET_S = 105.0;
// Few enough levels that 300 players fit the budget; the first ones give
// the line through the levels its slope.
const int LEVELS[] = {1, 10, 50, 100, 150, 200, 250, 300, 400, 500, 600, 800};
// One player in this many edits as it walks (the first one always).
constexpr int EDITOR_EVERY = 5;
// Seconds from a place to the dig of the same node, and from the dig to
// the next place.
constexpr float EDIT_PAUSE_S = 0.5f;
// An edit counts as shown when its player got it within this time.
constexpr u64 SHOWN_WITHIN_US = 1000000;

// The world mod: the players hold dirt, and every edit the server applied
// is logged with the player's name, the node left and the monotonic clock.
const char *EDIT_MOD = R"(
core.register_on_joinplayer(function(player)
	player:get_inventory():set_stack("main", 1, "sf_base:dirt 99")
end)
local function applied(pos, name, player)
	if player and player.is_player and player:is_player() then
		core.log("action", string.format("LOAD EDIT %s %d %d %d %s %.0f",
			player:get_player_name(), pos.x, pos.y, pos.z, name, core.get_us_time()))
	end
end
core.register_on_placenode(function(pos, newnode, placer)
	applied(pos, newnode.name, placer)
	return true
end)
core.register_on_dignode(function(pos, _, digger) applied(pos, "air", digger) end)
)";

// What the editing players were shown at the nodes they edited: each
// sight is a block, node change or removal that told the player the node
// there (dirt or not), with the time it came.
class EditSights
{
public:
	void seen(const std::string &name, v3s16 pos, bool dirt, u64 at_us)
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		m_sights[{name, pos.X, pos.Y, pos.Z}].push_back({at_us, dirt});
	}

	// Of the edits applied from from_us to to_us ("LOAD EDIT" lines), how
	// many their player saw within the time, and how many there were.
	std::pair<size_t, size_t> shown(const std::vector<std::string> &lines, u64 from_us,
			u64 to_us) const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		size_t shown = 0, applied = 0;
		for (const std::string &line : lines) {
			char name[64], node[64];
			int x, y, z;
			double us;
			if (std::sscanf(line.c_str(), "LOAD EDIT %63s %d %d %d %63s %lf", name, &x, &y, &z,
						node, &us) != 6 || us < (double)from_us || us > (double)to_us)
				continue;
			applied++;
			const bool dirt = std::string(node) == "sf_base:dirt";
			auto it = m_sights.find({name, (s16)x, (s16)y, (s16)z});
			if (it == m_sights.end())
				continue;
			for (const auto &[at, was_dirt] : it->second) {
				if (at > (u64)us && at <= (u64)us + SHOWN_WITHIN_US && was_dirt == dirt) {
					shown++;
					break;
				}
			}
		}
		return {shown, applied};
	}

private:
	mutable std::mutex m_mutex;
	std::map<std::tuple<std::string, s16, s16, s16>, std::vector<std::pair<u64, bool>>> m_sights;
};

pid_t current_tid()
{
	return (pid_t)syscall(SYS_gettid);
}

// The scripted players stand in for machines of their own, but here they
// share the cores that are not the step thread's with the server's
// transport, emerge and block-bytes threads, and at 300 players they fill
// such a core alone on a two-core pin: the server's threads then wait
// behind them, and the step waits for the environment lock an emerge
// thread holds and for the bytes its workers make.
// VX_SERVER_LOAD_CLIENT_NICE=<1..19> runs the threads that log the players
// in and drive them (and the transport threads each client starts, which
// inherit it) at a lower priority, so the server's threads come first. It
// is not the default: the players then fall behind their pace (the drivers'
// lag column) and offer the server less work, which flatters the figure.
// Give the players cores of their own instead where the machine has them.
int client_nice()
{
	static const int nice = [] {
		const char *v = getenv("VX_SERVER_LOAD_CLIENT_NICE");
		return v && *v ? std::clamp(std::atoi(v), 0, 19) : 0;
	}();
	return nice;
}

void yield_to_server()
{
	if (client_nice() > 0)
		setpriority(PRIO_PROCESS, (id_t)current_tid(), client_nice());
}

// The server's uptime counter grows by each step's dtime once per step: a
// counter that also counts the calls counts the steps.
class StepCounter : public MetricCounter
{
public:
	struct Totals
	{
		u64 steps = 0;
		double max_dtime = 0.0;
		// The step thread's CPU milliseconds of each step since the last
		// take.
		std::vector<double> cpu_ms;
	};

	void increment(double dtime) override
	{
		// Called on the step thread once per step: its CPU clock between
		// two calls is what one step cost.
		timespec ts;
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
		const u64 cpu_ns = (u64)ts.tv_sec * 1000000000ull + (u64)ts.tv_nsec;
		std::lock_guard<std::mutex> lock(m_mutex);
		if (m_tid == 0)
			m_tid = current_tid();
		else
			m_totals.cpu_ms.push_back((double)(cpu_ns - m_last_cpu_ns) / 1e6);
		m_last_cpu_ns = cpu_ns;
		m_sum += dtime;
		m_totals.steps++;
		m_totals.max_dtime = std::max(m_totals.max_dtime, dtime);
	}
	double get() const override
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_sum;
	}

	// The totals so far; the maximum starts over.
	Totals take()
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		Totals t = m_totals;
		m_totals.max_dtime = 0.0;
		m_totals.cpu_ms.clear();
		return t;
	}
	pid_t stepThread() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_tid;
	}

private:
	mutable std::mutex m_mutex;
	double m_sum = 0.0;
	u64 m_last_cpu_ns = 0;
	Totals m_totals;
	pid_t m_tid = 0;
};

class StepMeter : public MetricsBackend
{
public:
	explicit StepMeter(std::shared_ptr<StepCounter> steps) : m_steps(std::move(steps)) {}

	MetricCounterPtr addCounter(const std::string &name, const std::string &help,
			Labels labels) override
	{
		if (name.size() >= 14 && name.compare(name.size() - 14, 14, "_server_uptime") == 0)
			return m_steps;
		return MetricsBackend::addCounter(name, help, labels);
	}
	MetricGaugePtr addGauge(const std::string &name, const std::string &help,
			Labels labels) override
	{
		MetricGaugePtr gauge = MetricsBackend::addGauge(name, help, labels);
		if (name.size() >= 18 && name.compare(name.size() - 18, 18, "_map_loaded_blocks") == 0)
			loaded_blocks = gauge;
		return gauge;
	}

	// Blocks in the server's memory, as its last unload pass counted them.
	MetricGaugePtr loaded_blocks;

private:
	std::shared_ptr<StepCounter> m_steps;
};

// Nanoseconds a thread of this process has run, and has waited to run
// while ready, from the kernel's scheduler statistics; 0 for a thread that
// is gone.
struct ThreadTimes
{
	u64 run = 0;
	u64 ready = 0;
};

ThreadTimes thread_times(pid_t tid)
{
	std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/schedstat");
	ThreadTimes t;
	f >> t.run >> t.ready;
	return t;
}

u64 thread_cpu_ns(pid_t tid)
{
	return thread_times(tid).run;
}

std::string thread_name(pid_t tid)
{
	std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
	std::string name;
	std::getline(f, name);
	return name;
}

std::vector<pid_t> process_threads()
{
	std::vector<pid_t> out;
	if (DIR *d = opendir("/proc/self/task")) {
		while (dirent *e = readdir(d)) {
			if (e->d_name[0] != '.')
				out.push_back((pid_t)std::stoi(e->d_name));
		}
		closedir(d);
	}
	return out;
}

// CPU nanoseconds of the server's threads by kind: its transport threads
// are those that existed before any client did, its emerge threads come
// and go by name.
struct ServerCpu
{
	u64 step_thread = 0;
	// Ready to run but kept off its core by other work of the machine.
	u64 step_thread_ready = 0;
	u64 transport = 0;
	u64 emerge = 0;
	// The threads that make blocks' network bytes for the step.
	u64 block_bytes = 0;
};

ServerCpu server_cpu(pid_t step_tid, const std::set<pid_t> &before_clients)
{
	ServerCpu c;
	for (pid_t tid : process_threads()) {
		const std::string name = thread_name(tid);
		if (tid == step_tid) {
			const ThreadTimes t = thread_times(tid);
			c.step_thread = t.run;
			c.step_thread_ready = t.ready;
		}
		else if (name.rfind("Emerge", 0) == 0)
			c.emerge += thread_cpu_ns(tid);
		else if (name == "BlockBytes")
			c.block_bytes += thread_cpu_ns(tid);
		else if (before_clients.count(tid) && name.rfind("Connection", 0) == 0)
			c.transport += thread_cpu_ns(tid);
	}
	return c;
}

// One scripted player walking in a straight line.
struct Walker
{
	std::unique_ptr<vxtest::ScriptedClient> client;
	v3f pos; // nodes
	float heading = 0.0f; // radians
	LoadClock::time_point last_move;
	LoadClock::time_point walk_from;
	bool placed = false;
	std::string name;
	// Editors place dirt ahead and dig it again; the node they edit last
	// is watched in what comes.
	bool edits = false;
	bool dirt_placed = false;
	v3s16 edited;
	bool watching = false;
	LoadClock::time_point next_edit;
};

struct Traffic
{
	std::atomic<u64> blocks{0};
	std::atomic<u64> block_bytes{0};
	std::atomic<u64> positions{0};
};

v3f read_move_player(const std::string &payload)
{
	const std::string raw = std::string{(char)(TOCLIENT_MOVE_PLAYER >> 8),
			(char)(TOCLIENT_MOVE_PLAYER & 0xff)} + payload;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), 0);
	v3f pos;
	pkt >> pos;
	return pos / BS;
}

v3s16 read_pos(const std::string &payload)
{
	auto s16_at = [&](size_t i) { return (s16)(((u8)payload[i] << 8) | (u8)payload[i + 1]); };
	return v3s16(s16_at(0), s16_at(2), s16_at(4));
}

// What a message shows at the edited node, if anything: the node's
// content is dirt or not.
std::optional<bool> shown_at(const vxtest::ScriptedClient::Received &m, v3s16 node,
		content_t dirt, vxtest::TestGameDef &gamedef)
{
	if (m.payload.size() < 6)
		return std::nullopt;
	const v3s16 p = read_pos(m.payload);
	if (m.command == TOCLIENT_ADDNODE && p == node && m.payload.size() >= 8)
		return (content_t)(((u8)m.payload[6] << 8) | (u8)m.payload[7]) == dirt;
	if (m.command == TOCLIENT_REMOVENODE && p == node)
		return false;
	if (m.command != TOCLIENT_BLOCKDATA || p != getNodeBlockPos(node))
		return std::nullopt;
	MapBlock block(p, &gamedef);
	std::istringstream is(m.payload.substr(6), std::ios::binary);
	try {
		block.deSerialize(is, SER_FMT_VER_HIGHEST_READ, false);
	} catch (const SerializationError &) {
		return std::nullopt;
	}
	return block.getNodeNoCheck(node - p * MAP_BLOCKSIZE).getContent() == dirt;
}

std::string interact(u8 action, v3s16 under, v3s16 above, const std::string &pos_record)
{
	const std::string pointed = vxtest::Bytes()
			.u8_(0).u8_(1)
			.v3s16_(under.X, under.Y, under.Z)
			.v3s16_(above.X, above.Y, above.Z)
			.s;
	vxtest::Bytes b;
	b.u8_(action).u16_(0).u32_((u32)pointed.size());
	return b.s + pointed + pos_record;
}

// The content id of dirt on the server, which the editors compare with.
std::atomic<content_t> g_dirt{CONTENT_IGNORE};

// One pass over a walker: what came in is taken (blocks acknowledged in
// batches of at most 255, as a client does once it has meshed them), then
// the walk goes on and the position is sent; an editor edits.
void serve(Walker &w, Traffic &traffic, EditSights &sights, LoadClock::time_point now)
{
	vxtest::ScriptedClient &c = *w.client;
	c.receiveNow();
	std::vector<std::string> acks;
	static thread_local vxtest::TestGameDef gamedef;
	for (const auto &m : c.received) {
		if (w.watching) {
			if (const std::optional<bool> dirt = shown_at(m, w.edited, g_dirt, gamedef))
				sights.seen(w.name, w.edited, *dirt, m.at_us);
		}
		if (m.command == TOCLIENT_BLOCKDATA && m.payload.size() >= 6) {
			acks.push_back(m.payload.substr(0, 6));
			traffic.blocks++;
			traffic.block_bytes += m.payload.size();
		} else if (m.command == TOCLIENT_MOVE_PLAYER && m.payload.size() >= 12) {
			w.pos = read_move_player(m.payload);
			w.placed = true;
		}
	}
	c.received.clear();
	for (size_t i = 0; i < acks.size(); i += 255) {
		const size_t n = std::min<size_t>(255, acks.size() - i);
		std::string payload(1, (char)n);
		for (size_t k = 0; k < n; k++)
			payload += acks[i + k];
		c.send(TOSERVER_GOTBLOCKS, payload, 2, true);
	}
	if (!w.placed)
		return;
	const float dt = std::chrono::duration<float>(now - w.last_move).count();
	w.last_move = now;
	const v3f dir(std::cos(w.heading), 0.0f, std::sin(w.heading));
	const bool walking = now >= w.walk_from;
	if (walking)
		w.pos += dir * (WALK_SPEED * std::min(dt, 1.0f));
	const v3f p = w.pos * (BS * 100.0f);
	const v3f v = walking ? dir * (WALK_SPEED * BS * 100.0f) : v3f();
	// Yaw 0 looks along +Z, growing towards -X.
	const float yaw_deg = std::atan2(-dir.X, dir.Z) * 180.0f / 3.14159265f;
	const s32 yaw = (s32)std::lround((yaw_deg < 0 ? yaw_deg + 360.0f : yaw_deg) * 100.0f);
	// Forward key held, field of view 72 degrees, wanted range 12 blocks.
	const std::string record = vxtest::pos_record(v3s32((s32)p.X, (s32)p.Y, (s32)p.Z),
			v3s32((s32)v.X, (s32)v.Y, (s32)v.Z), 0, yaw, 1, 100, 12);
	c.send(TOSERVER_PLAYERPOS, record, 0, false);
	traffic.positions++;
	if (!w.edits || !walking || now < w.next_edit || g_dirt == CONTENT_IGNORE)
		return;
	w.next_edit = now + std::chrono::milliseconds((int)(EDIT_PAUSE_S * 1000));
	if (w.dirt_placed) {
		constexpr u8 START_DIGGING = 0, DIGGING_COMPLETED = 2;
		const v3s16 above = w.edited + v3s16(0, 1, 0);
		c.send(TOSERVER_INTERACT, interact(START_DIGGING, w.edited, above, record));
		c.send(TOSERVER_INTERACT, interact(DIGGING_COMPLETED, w.edited, above, record));
		w.dirt_placed = false;
		return;
	}
	// Head high, two nodes ahead.
	constexpr u8 PLACE = 3;
	const v3f at = w.pos + dir * 2.0f;
	w.edited = v3s16((s16)std::lround(at.X), (s16)std::lround(w.pos.Y) + 1,
			(s16)std::lround(at.Z));
	w.watching = true;
	c.send(TOSERVER_INTERACT, interact(PLACE, w.edited - v3s16(0, 1, 0), w.edited, record));
	w.dirt_placed = true;
}

// Threads that each serve their share of the walkers every 50 ms.
class Drivers
{
public:
	Drivers(Traffic &traffic, EditSights &sights) : m_traffic(traffic), m_sights(sights)
	{
		for (int i = 0; i < DRIVER_THREADS; i++) {
			m_lanes.push_back(std::make_unique<Lane>());
			m_threads.emplace_back([this, i] { run(*m_lanes[i]); });
		}
	}
	~Drivers()
	{
		m_stop = true;
		for (auto &t : m_threads)
			t.join();
		// The clients leave cleanly before the server stops.
		for (auto &lane : m_lanes)
			for (auto &w : lane->walkers)
				w->client->disconnect();
	}

	void add(std::unique_ptr<Walker> w)
	{
		Lane &lane = *m_lanes[m_next++ % m_lanes.size()];
		std::lock_guard<std::mutex> lock(lane.mutex);
		lane.incoming.push_back(std::move(w));
	}

	// How late the slowest lane's last pass ended, in ms: a driver that
	// cannot keep its 50 ms would understate the load.
	double worstLagMs() const
	{
		double worst = 0;
		for (auto &lane : m_lanes)
			worst = std::max(worst, lane->lag_ms.exchange(0.0));
		return worst;
	}

private:
	struct Lane
	{
		std::mutex mutex;
		std::vector<std::unique_ptr<Walker>> incoming;
		std::vector<std::unique_ptr<Walker>> walkers;
		mutable std::atomic<double> lag_ms{0.0};
	};

	void run(Lane &lane)
	{
		yield_to_server();
		auto next = LoadClock::now();
		while (!m_stop) {
			{
				std::lock_guard<std::mutex> lock(lane.mutex);
				for (auto &w : lane.incoming) {
					w->last_move = LoadClock::now();
					w->walk_from = w->last_move +
							std::chrono::milliseconds((int)(STAND_S * 1000));
					lane.walkers.push_back(std::move(w));
				}
				lane.incoming.clear();
			}
			for (auto &w : lane.walkers)
				serve(*w, m_traffic, m_sights, LoadClock::now());
			next += std::chrono::milliseconds((int)(STEP_S * 1000));
			const auto now = LoadClock::now();
			if (now > next) {
				const double lag = std::chrono::duration<double, std::milli>(now - next).count();
				lane.lag_ms = std::max(lane.lag_ms.load(), lag);
				next = now;
			}
			std::this_thread::sleep_until(next);
		}
	}

	Traffic &m_traffic;
	EditSights &m_sights;
	std::vector<std::unique_ptr<Lane>> m_lanes;
	std::vector<std::thread> m_threads;
	std::atomic<bool> m_stop{false};
	size_t m_next = 0;
};

// Logs players in from several threads at once; each heads off at the
// golden angle from the one before, so any number of them spreads evenly.
// Returns how many joined.
int join_players(u16 port, int first, int count, Drivers &drivers)
{
	std::atomic<int> next{first}, joined{0};
	std::vector<std::thread> threads;
	for (int t = 0; t < std::min(JOIN_THREADS, count); t++) {
		threads.emplace_back([&] {
			yield_to_server();
			for (int i = next++; i < first + count; i = next++) {
				auto w = std::make_unique<Walker>();
				w->client = std::make_unique<vxtest::ScriptedClient>(port);
				w->heading = (float)std::fmod(i * 2.39996322972865332, 2 * 3.14159265358979);
				w->name = "walker" + std::to_string(i);
				w->edits = i % EDITOR_EVERY == 0;
				if (!w->client->waitConnected() || !vxtest::join(*w->client, w->name, "pw"))
					continue;
				joined++;
				drivers.add(std::move(w));
			}
		});
	}
	for (auto &t : threads)
		t.join();
	return joined;
}

struct Row
{
	int level = 0;
	int players = 0;
	double steps_per_s = 0;
	double cpu_ms_per_step = 0;
	double ready_ms_per_step = 0;
	double max_step_ms = 0;
	double transport_share = 0;
	double emerge_share = 0;
	double block_bytes_share = 0;
	double blocks_per_s = 0;
	double kb_per_s = 0;
	size_t too_fast = 0;
	double driver_lag_ms = 0;
	// Percentiles of the step thread's CPU per step (ms).
	double p50 = 0, p90 = 0, p99 = 0;
	// The whole process (server and the scripted clients), MiB.
	double rss_mib = 0;
	// What waits in the server's transport at the window's end: unreliable
	// datagrams, reliable messages (MiB) not yet numbered, and unreliable
	// datagrams dropped during the window for a peer with too many waiting.
	size_t unreliable_waiting = 0;
	double reliable_waiting_mib = 0;
	u64 unreliable_dropped = 0;
	// Map blocks in the server's memory.
	double map_blocks = 0;
	// Edits applied during the window and those shown to their player
	// within a second.
	size_t edits = 0, edits_shown = 0;
	bool held = false;
	// The wall clock agreed: only meaningful when the step's core was free.
	bool kept_rate = false;
};

// The server of the run: a new world of our game, the real transport on
// 127.0.0.1 and the dedicated loop on a thread of its own.
class LoadServer
{
public:
	LoadServer() : m_old_user(porting::path_user), m_old_share(porting::path_share)
	{
		porting::path_user = m_dir.path();
		porting::path_share = VX_SOURCE_DIR;
		g_settings->set("dedicated_server_step", std::to_string(STEP_S));
		g_settings->set("max_users", "100000");
		const std::string world = m_dir.path() + "/worlds/load";
		std::filesystem::create_directories(world);
		std::ofstream(world + "/world.zm") << "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n";
		std::filesystem::create_directories(world + "/worldmods/load_edits");
		std::ofstream(world + "/worldmods/load_edits/mod.conf") <<
				"name = load_edits\ndepends = sf_base\n";
		std::ofstream(world + "/worldmods/load_edits/init.lua") << EDIT_MOD;
		// VX_SERVER_LOAD_MAP_FROM=<folder>: the map of an earlier run (kept
		// with VX_SERVER_LOAD_MAP_TO) copied in fresh, so that the runs set
		// side by side load the same terrain instead of racing the map
		// generator, whose pace on a shared machine swings the blocks there
		// are to send. The players and their logins stay new.
		if (const char *from = getenv("VX_SERVER_LOAD_MAP_FROM"); from && *from) {
			for (const char *name : {"map.sqlite", "map_meta.txt", "env_meta.txt"})
				std::filesystem::copy_file(std::string(from) + "/" + name, world + "/" + name);
			std::fprintf(stderr, "server load: the map comes from %s\n", from);
		}
		m_world = world;
		// A dig ends as soon as it starts: the editors dig with the hand.
		g_settings->set("anticheat_flags", "interaction,movement,nodigging");

		ServerParts parts;
		parts.make_metrics = [this] {
			auto made = std::make_unique<StepMeter>(steps);
			meter = made.get();
			return made;
		};
		sockets_init();
		UDPSocket sock;
		sock.Bind(Address(127, 0, 0, 1, 0));
		// VX_SERVER_LOAD_PLAIN_CALLS=1: the server's socket makes one system
		// call per datagram instead of bursts (sendmmsg, recvmmsg), to set
		// the two side by side; the clients keep theirs.
		if (const char *plain = getenv("VX_SERVER_LOAD_PLAIN_CALLS");
				plain && *plain && std::string(plain) != "0") {
			sock.setOwnBurstCalls(false);
			std::fprintf(stderr, "server load: the server's socket makes one call per "
					"datagram\n");
		}
		const std::string game = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		server = std::make_unique<Server>(world,
				SubgameSpec("stonefield", game, game + "/mods"), false, std::move(sock), true,
				std::move(parts));
		server->start();
		g_dirt = server->getNodeDefManager()->getId("sf_base:dirt");
		m_loop = std::thread([this] {
			try {
				dedicated_server_loop(*server, m_kill);
			} catch (const std::exception &e) {
				std::lock_guard<std::mutex> lock(m_error_mutex);
				m_error = e.what();
			}
			m_loop_ended = true;
		});
	}
	~LoadServer()
	{
		m_kill = 1;
		m_loop.join();
		server.reset();
		if (const char *to = getenv("VX_SERVER_LOAD_MAP_TO"); to && *to) {
			std::filesystem::create_directories(to);
			for (const char *name : {"map.sqlite", "map_meta.txt", "env_meta.txt"})
				std::filesystem::copy_file(m_world + "/" + name, std::string(to) + "/" + name,
						std::filesystem::copy_options::overwrite_existing);
		}
		porting::path_user = m_old_user;
		porting::path_share = m_old_share;
	}

	std::string error() const
	{
		std::lock_guard<std::mutex> lock(m_error_mutex);
		if (m_error.empty() && m_loop_ended)
			return "the server loop ended";
		return m_error;
	}

	std::shared_ptr<StepCounter> steps = std::make_shared<StepCounter>();
	// Owned by the server.
	StepMeter *meter = nullptr;
	std::unique_ptr<Server> server;

private:
	std::string m_old_user, m_old_share, m_world;
	vxtest::GlobalSettings m_settings;
	BenchDir m_dir;
	std::atomic<int> m_kill{0};
	std::thread m_loop;
	std::atomic<bool> m_loop_ended{false};
	mutable std::mutex m_error_mutex;
	std::string m_error;
};

// Idle time of each core over a short look, from /proc/stat.
std::map<int, u64> idle_ticks()
{
	std::map<int, u64> idle;
	std::ifstream f("/proc/stat");
	std::string line;
	while (std::getline(f, line)) {
		int cpu;
		unsigned long long user, nice, system, idle_t;
		if (std::sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu", &cpu, &user, &nice,
					&system, &idle_t) == 5)
			idle[cpu] = idle_t;
	}
	return idle;
}

// The core the step thread gets: VX_SERVER_LOAD_CORE=<n> when the process
// may use core n, otherwise the idlest core the process may use; the others
// are left to everybody else. -1 when the process may use a single core
// only.
int split_cores()
{
	cpu_set_t all;
	CPU_ZERO(&all);
	if (sched_getaffinity(0, sizeof(all), &all) != 0 || CPU_COUNT(&all) < 2)
		return -1;
	if (const char *wanted = getenv("VX_SERVER_LOAD_CORE"); wanted && *wanted) {
		char *end = nullptr;
		const long c = std::strtol(wanted, &end, 10);
		if (*end == '\0' && c >= 0 && c < CPU_SETSIZE && CPU_ISSET((int)c, &all)) {
			CPU_CLR((int)c, &all);
			sched_setaffinity(0, sizeof(all), &all);
			return (int)c;
		}
		std::fprintf(stderr, "VX_SERVER_LOAD_CORE=%s is not a core this process may use; "
				"taking the idlest one\n", wanted);
	}
	const std::map<int, u64> before = idle_ticks();
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	const std::map<int, u64> after = idle_ticks();
	int chosen = -1;
	u64 most_idle = 0;
	for (int c = 0; c < CPU_SETSIZE; c++) {
		if (!CPU_ISSET(c, &all))
			continue;
		const auto a = after.find(c), b = before.find(c);
		const u64 idle = a != after.end() && b != before.end() ? a->second - b->second : 0;
		if (chosen < 0 || idle > most_idle) {
			chosen = c;
			most_idle = idle;
		}
	}
	CPU_CLR(chosen, &all);
	// Threads started from here on inherit the mask.
	sched_setaffinity(0, sizeof(all), &all);
	return chosen;
}

// Threads the step thread starts (the block-bytes workers, started with
// the first blocks sent) inherit its core; they belong on the others, or
// they take the step thread's core from it and its caches with it.
void keep_core_to_step_thread(pid_t step_tid, int core)
{
	cpu_set_t others;
	CPU_ZERO(&others);
	if (core < 0 || sched_getaffinity(0, sizeof(others), &others) != 0)
		return;
	for (pid_t tid : process_threads()) {
		cpu_set_t mask;
		CPU_ZERO(&mask);
		if (tid != step_tid && sched_getaffinity(tid, sizeof(mask), &mask) == 0 &&
				CPU_ISSET(core, &mask))
			sched_setaffinity(tid, sizeof(others), &others);
	}
}

void restore_cores(const cpu_set_t &mask)
{
	sched_setaffinity(0, sizeof(mask), &mask);
}

bool pin_thread(pid_t tid, int core)
{
	cpu_set_t one;
	CPU_ZERO(&one);
	CPU_SET(core, &one);
	return sched_setaffinity(tid, sizeof(one), &one) == 0;
}

double rss_mib()
{
	std::ifstream f("/proc/self/status");
	std::string line;
	while (std::getline(f, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stod(line.substr(6)) / 1024.0;
	return 0;
}

double load_average()
{
	double l = 0;
	std::ifstream("/proc/loadavg") >> l;
	return l;
}

// Every few seconds on stderr, where the memory goes while players join
// and walk: the whole process, the map blocks the server holds, what waits
// in its transport and its emerge queue, the block bytes cache. It also
// guards the machine: past the RSS limit (VX_SERVER_LOAD_MAX_RSS_MIB,
// 6144 by default) the run stops with an error instead of growing until
// the kernel kills it.
class MemoryWatch
{
public:
	MemoryWatch(LoadServer &s, LoadClock::time_point start) : m_server(s), m_start(start)
	{
		if (const char *limit = getenv("VX_SERVER_LOAD_MAX_RSS_MIB"))
			m_limit_mib = std::max(256.0, std::atof(limit));
		m_thread = std::thread([this] { run(); });
	}
	~MemoryWatch()
	{
		{
			std::lock_guard<std::mutex> lock(m_mutex);
			m_stop = true;
		}
		m_wake.notify_all();
		m_thread.join();
	}

	// Set once the RSS passed the limit.
	std::string failure() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_failure;
	}
	double peakMib() const
	{
		std::lock_guard<std::mutex> lock(m_mutex);
		return m_peak_mib;
	}

private:
	void run()
	{
		std::unique_lock<std::mutex> lock(m_mutex);
		while (!m_stop) {
			lock.unlock();
			const double rss = rss_mib();
			auto *transport = dynamic_cast<con::Connection *>(m_server.server->getConnection());
			con::Connection::SendBacklog backlog;
			if (transport)
				backlog = transport->getSendBacklog();
			const double blocks = m_server.meter && m_server.meter->loaded_blocks ?
					m_server.meter->loaded_blocks->get() : 0.0;
			const size_t emerge_queue = m_server.server->getEmergeManager()->getQueueSize();
			const size_t cache_bytes = m_server.server->getBlockBytesCache().bytes();
			std::fprintf(stderr,
					"server load: memory at %.0f s: RSS %.0f MiB, map blocks %.0f, emerge "
					"queue %zu, transport commands %zu, reliable %zu (%.1f MiB), numbered "
					"%zu, unreliable %zu, block bytes cache %.1f MiB\n",
					std::chrono::duration<double>(LoadClock::now() - m_start).count(), rss, blocks,
					emerge_queue, backlog.commands, backlog.reliable_messages,
					backlog.reliable_message_bytes / 1048576.0, backlog.reliable_datagrams,
					backlog.unreliable_datagrams, cache_bytes / 1048576.0);
			lock.lock();
			m_peak_mib = std::max(m_peak_mib, rss);
			if (rss > m_limit_mib && m_failure.empty()) {
				char text[128];
				std::snprintf(text, sizeof(text),
						"the process passed %.0f MiB of resident memory", m_limit_mib);
				m_failure = text;
				std::fprintf(stderr, "server load: %s; stopping\n", text);
			}
			// Still growing while the run winds down (a join of many
			// players takes a minute): the machine matters more than the
			// report.
			if (rss > m_limit_mib * 1.25) {
				std::fprintf(stderr, "server load: %.0f MiB resident; abandoning the run\n",
						rss);
				std::_Exit(3);
			}
			m_wake.wait_for(lock, std::chrono::seconds(5), [this] { return m_stop; });
		}
	}

	LoadServer &m_server;
	const LoadClock::time_point m_start;
	double m_limit_mib = 6144.0;
	mutable std::mutex m_mutex;
	std::condition_variable m_wake;
	bool m_stop = false;
	std::string m_failure;
	double m_peak_mib = 0.0;
	std::thread m_thread;
};

void BM_PlayersAtTwentySteps(benchmark::State &state)
{
	for (auto _ : state) {
		const auto start = LoadClock::now();
		auto elapsed_s = [&] {
			return std::chrono::duration<double>(LoadClock::now() - start).count();
		};
		cpu_set_t original;
		CPU_ZERO(&original);
		sched_getaffinity(0, sizeof(original), &original);
		const int core = split_cores();

		LoadServer s;
		const u16 port = s.server->getBindAddr().getPort();
		// The first steps name the step thread and start the emerge threads.
		pid_t step_tid = 0;
		for (int waited = 0; waited < 10000 && !step_tid; waited += 20) {
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			step_tid = s.steps->stepThread();
		}
		if (!step_tid) {
			state.SkipWithError("the server never stepped");
			restore_cores(original);
			return;
		}
		const bool pinned = core >= 0 && pin_thread(step_tid, core);
		std::set<pid_t> before_clients;
		for (pid_t tid : process_threads())
			before_clients.insert(tid);

		MemoryWatch memory(s, start);
		// The server's movement check logs every step it refuses.
		vxtest::LogCapture actions(LL_ACTION);
		const char *all = getenv("VX_SERVER_LOAD_ALL_LEVELS");
		const bool all_levels = all && *all && std::string(all) != "0";
		// VX_SERVER_LOAD_HOLD=<level>:<seconds> keeps the players of that
		// level walking so long before its window (the memory after a long
		// walk); the levels after it then fall outside the budget.
		int hold_level = 0, hold_s = 0;
		// VX_SERVER_LOAD_BUDGET_S=<seconds> allows a longer run, for a
		// machine where logins are slow.
		double budget_s = TIME_BUDGET_S;
		if (const char *budget = getenv("VX_SERVER_LOAD_BUDGET_S"))
			budget_s = std::max(1.0, std::atof(budget));
		if (const char *hold = getenv("VX_SERVER_LOAD_HOLD"))
			std::sscanf(hold, "%d:%d", &hold_level, &hold_s);
		Traffic traffic;
		EditSights sights;
		std::vector<Row> rows;
		std::string failure;
		{
			Drivers drivers(traffic, sights);
			int players = 0;
			double last_level_s = 0;
			// VX_SERVER_LOAD_MAX_PLAYERS=<n> measures no level above n (a
			// shared machine where more players would not fit).
			int max_players = 0;
			if (const char *most = getenv("VX_SERVER_LOAD_MAX_PLAYERS"))
				max_players = std::atoi(most);
			for (int level : LEVELS) {
				if (max_players > 0 && level > max_players)
					break;
				// A level costs its joins, the settling and the window.
				if (elapsed_s() + last_level_s > budget_s ||
						!(failure = memory.failure()).empty())
					break;
				const auto level_start = LoadClock::now();
				players += join_players(port, players, level - players, drivers);
				// Progress on stderr, for a profiler attached to one level.
				std::fprintf(stderr, "server load: %d players joined after %.0f s\n", players,
						elapsed_s());
				std::this_thread::sleep_for(std::chrono::milliseconds(SETTLE_MS));
				if (pinned)
					keep_core_to_step_thread(step_tid, core);
				if (level == hold_level && hold_s > 0) {
					for (int i = 0; i < hold_s && memory.failure().empty(); i++)
						std::this_thread::sleep_for(std::chrono::seconds(1));
				}
				if (!(failure = s.error()).empty() || !(failure = memory.failure()).empty())
					break;

				drivers.worstLagMs();
				const size_t too_fast0 = actions.count("moved too fast");
				const u64 blocks0 = traffic.blocks, bytes0 = traffic.block_bytes;
				auto *transport = dynamic_cast<con::Connection *>(s.server->getConnection());
				const u64 dropped0 =
						transport ? transport->getSendBacklog().unreliable_dropped : 0;
				const StepCounter::Totals st0 = s.steps->take();
				const ServerCpu cpu0 = server_cpu(step_tid, before_clients);
				const auto t0 = LoadClock::now();
				const u64 t0_us = porting::getTimeUs();
				std::this_thread::sleep_for(std::chrono::milliseconds(WINDOW_MS));
				const u64 t1_us = porting::getTimeUs();
				const StepCounter::Totals st1 = s.steps->take();
				const ServerCpu cpu1 = server_cpu(step_tid, before_clients);
				const double wall = std::chrono::duration<double>(LoadClock::now() - t0).count();

				Row r;
				r.level = level;
				r.players = players;
				const double steps = (double)(st1.steps - st0.steps);
				r.steps_per_s = steps / wall;
				r.cpu_ms_per_step = steps > 0 ? (cpu1.step_thread - cpu0.step_thread) / 1e6 / steps : 0;
				r.ready_ms_per_step = steps > 0 ?
						(cpu1.step_thread_ready - cpu0.step_thread_ready) / 1e6 / steps : 0;
				r.max_step_ms = st1.max_dtime * 1000.0;
				r.transport_share = (cpu1.transport - cpu0.transport) / 1e9 / wall;
				r.emerge_share = (cpu1.emerge - cpu0.emerge) / 1e9 / wall;
				r.block_bytes_share = (cpu1.block_bytes - cpu0.block_bytes) / 1e9 / wall;
				r.blocks_per_s = (traffic.blocks - blocks0) / wall;
				r.kb_per_s = (traffic.block_bytes - bytes0) / 1024.0 / wall;
				r.too_fast = actions.count("moved too fast") - too_fast0;
				r.driver_lag_ms = drivers.worstLagMs();
				r.held = players == level && r.cpu_ms_per_step <= CPU_MS_PER_STEP_LIMIT;
				std::vector<double> per_step = st1.cpu_ms;
				std::sort(per_step.begin(), per_step.end());
				auto pct = [&](double q) {
					return per_step.empty() ? 0.0 :
							per_step[std::min(per_step.size() - 1,
									(size_t)(q * (double)per_step.size()))];
				};
				r.p50 = pct(0.50);
				r.p90 = pct(0.90);
				r.p99 = pct(0.99);
				r.rss_mib = rss_mib();
				if (s.meter && s.meter->loaded_blocks)
					r.map_blocks = s.meter->loaded_blocks->get();
				if (transport) {
					const con::Connection::SendBacklog backlog = transport->getSendBacklog();
					r.unreliable_waiting = backlog.unreliable_datagrams;
					r.reliable_waiting_mib = backlog.reliable_message_bytes / 1048576.0;
					r.unreliable_dropped = backlog.unreliable_dropped - dropped0;
				}
				r.kept_rate = r.steps_per_s >= MIN_STEPS_PER_S;
				// Those applied a second before the window's end or earlier
				// have had their second.
				std::tie(r.edits_shown, r.edits) =
						sights.shown(actions.lines(), t0_us, t1_us - SHOWN_WITHIN_US);
				// Each level as it is measured: a long run stopped early,
				// or cut off, keeps what it measured.
				std::fprintf(stderr,
						"server load: level %d: %.2f ms of CPU per step (p50/p90/p99 "
						"%.1f/%.1f/%.1f), ready %.2f ms, %.1f steps/s, RSS %.0f MiB, edits shown "
						"within 1 s %zu of %zu, %s\n",
						r.level, r.cpu_ms_per_step, r.p50, r.p90, r.p99, r.ready_ms_per_step,
						r.steps_per_s, r.rss_mib, r.edits_shown, r.edits,
						r.held ? "held" : "not held");
				rows.push_back(r);
				last_level_s = std::chrono::duration<double>(LoadClock::now() - level_start).count();
				if ((!r.held && !all_levels) || !(failure = s.error()).empty() ||
						!(failure = memory.failure()).empty())
					break;
			}
		}
		const SerializedBlockCache &bytes_cache = s.server->getBlockBytesCache();
		const u64 cache_hits = bytes_cache.hits(), cache_misses = bytes_cache.misses();
		const size_t cache_bytes = bytes_cache.bytes();
		restore_cores(original);

		std::printf("\nServer load: stonefield, default map generator, SQLite3, 127.0.0.1; "
				"step %.0f ms; step thread %s; scripted players at nice %d; load average %.1f\n",
				STEP_S * 1000, pinned ? ("pinned to core " + std::to_string(core)).c_str()
						: "not pinned (one core available)", client_nice(), load_average());
		std::printf("%7s %7s %12s %9s %8s %9s %5s %10s %8s %8s %9s %8s %8s %8s %5s %20s %8s %10s %10s "
				"%8s %10s\n",
				"level", "joined", "cpu ms/step", "ready ms", "steps/s", "max ms", "rate",
				"transport", "emerge", "bytes", "blocks/s", "KiB/s", "refused", "drv lag", "held",
				"cpu p50/p90/p99 ms", "RSS MiB", "map blocks", "unrel wait", "rel MiB",
				"unrel drop");
		// Held: every level up to it held, and the transport dropped none of
		// the step's datagrams. Past the transport's limit the server drops
		// the object positions it cannot send and, with its clients' blocks
		// slowed, needs less CPU per step: a level held so is not served.
		int held = 0;
		bool held_so_far = true;
		for (const Row &r : rows) {
			std::printf("%7d %7d %12.2f %9.2f %8.2f %9.1f %5s %9.0f%% %7.0f%% %7.0f%% %9.0f %8.0f %8zu "
					"%8.0f %5s %6.1f/%6.1f/%6.1f %8.0f %10.0f %10zu %8.1f %10llu\n",
					r.level, r.players, r.cpu_ms_per_step, r.ready_ms_per_step, r.steps_per_s,
					r.max_step_ms, r.kept_rate ? "yes" : "no", r.transport_share * 100,
					r.emerge_share * 100, r.block_bytes_share * 100, r.blocks_per_s, r.kb_per_s, r.too_fast,
					r.driver_lag_ms, r.held ? "yes" : "no", r.p50, r.p90, r.p99, r.rss_mib,
					r.map_blocks, r.unreliable_waiting, r.reliable_waiting_mib,
					(unsigned long long)r.unreliable_dropped);
			if (r.held && held_so_far && r.unreliable_dropped == 0)
				held = r.level;
			else
				held_so_far = false;
		}
		// Where the CPU per step would reach the limit: a least-squares
		// line through the levels the transport kept up with (the CPU per
		// step grows about linearly with the players there).
		double estimate = 0, per_player = 0;
		double sx = 0, sy = 0, sxx = 0, sxy = 0, n = 0;
		for (const Row &r : rows) {
			if (r.unreliable_dropped != 0)
				continue;
			sx += r.players;
			sy += r.cpu_ms_per_step;
			sxx += (double)r.players * r.players;
			sxy += r.players * r.cpu_ms_per_step;
			n++;
		}
		if (n >= 2) {
			const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
			const double intercept = (sy - slope * sx) / n;
			per_player = slope;
			if (slope > 0)
				estimate = (CPU_MS_PER_STEP_LIMIT - intercept) / slope;
		}
		std::printf("Held: %d players (goal %.0f, ratio %.2f); a player costs the step thread "
				"about %.2f ms per step, and the CPU per step reaches %.0f ms at about %.0f "
				"players\n",
				held, GOAL_PLAYERS, held / GOAL_PLAYERS, per_player, CPU_MS_PER_STEP_LIMIT,
				estimate);
		// Most of the resident memory is map blocks: those near each player
		// stay loaded, so it grows with the players and how far apart they
		// walk.
		if (!rows.empty() && rows.back().map_blocks > 0 && rows.back().players > 0) {
			const Row &last = rows.back();
			std::printf("Map blocks in memory at %d players: %.0f (%.0f per player); %.1f KiB "
					"of resident memory per block\n",
					last.players, last.map_blocks, last.map_blocks / last.players,
					last.rss_mib * 1024.0 / last.map_blocks);
		}
		std::printf("Block bytes cache: %.1f %% of %llu blocks sent from it, %.1f MiB held "
				"(bound %.0f MiB)\n",
				cache_hits + cache_misses ? 100.0 * cache_hits / (cache_hits + cache_misses) : 0.0,
				(unsigned long long)(cache_hits + cache_misses), cache_bytes / 1048576.0,
				bytes_cache.maxBytes() / 1048576.0);
		std::printf("Peak resident memory of the process: %.0f MiB\n", memory.peakMib());
		// Block selection may not trade this away: a player shown an old
		// node builds on a world the server does not have.
		std::printf("Edits shown to their player within 1 s:");
		for (const Row &r : rows)
			std::printf(" %d players %.1f %% (%zu of %zu);", r.players,
					r.edits ? 100.0 * (double)r.edits_shown / (double)r.edits : 0.0,
					r.edits_shown, r.edits);
		std::printf("\n");
		if (!failure.empty())
			std::printf("Server failure: %s\n", failure.c_str());
		std::fflush(stdout);

		state.counters["players_held"] = held;
		state.counters["goal_ratio"] = held / GOAL_PLAYERS;
		state.counters["players_at_50ms_cpu"] = estimate;
		state.counters["step_ms_per_player"] = per_player;
		if (!failure.empty())
			state.SkipWithError(failure.c_str());
	}
}
BENCHMARK(BM_PlayersAtTwentySteps)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
