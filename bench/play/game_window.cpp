// The whole game in a real window (run under xvfb-run with
// LIBGL_ALWAYS_SOFTWARE=1, so Mesa's llvmpipe draws): a local game of our
// game with the program's frame steps and the real input handler.
//   - frame time of the loop in an empty world at fps_max 1000 (mean, p99),
//     and the part of each frame outside the drawing (frame − draw time),
//     with the hand drawn and without the wielded item;
//   - the frame limiter's accuracy at 60 frames a second over 600 frames;
//   - frame time with the player walking (W held as SDL key events, the
//     view turned round the trees) for 10 s over flat generated land
//     (mean, p99), with the walking speed as proof that the player moved;
//   - time from the_game's entry to the first frame with 200 media files
//     from a world mod;
//   - the CPU per frame of our game at the default settings, standing and
//     walking, in an open and a closed view, against an empty frame in
//     the same window.
// Skipped without an X display.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <memory>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/chat/chat_backend.h"
#include "base/settings/settings.h"
#include "base/system/porting.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/input_handler.h"
#include "client/game/key_press.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/objects/camera.h"
#include "client/objects/generic_cao.h"
#include "client/render/rendering_engine.h"
#include "content/subgames.h"
#include "engine/device/CEngineDeviceSDL.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/IContextManager.h"
#include "net/transport/socket.h"
#include "play/game.h"
#include "play/game_steps.h"
#include "server/world/map_settings_manager.h"
#include "tests/support/global_settings.h"
#include "tests/support/temp_dir.h"
#include "world/map/map.h"
#include "world/nodes/nodedef.h"

namespace
{
using Clock = std::chrono::steady_clock;

// What the steps record; it outlives them (the game deletes its steps
// before the_game returns).
struct Record
{
	std::vector<Clock::time_point> starts;
	std::vector<f32> dtimes;
	std::vector<f64> draw_us;
	// The player's place in nodes at each frame's start.
	std::vector<v3f> places;
	// The client's CPU time (client_cpu_s) at each frame's start, and the
	// primitives the frame before it drew.
	std::vector<f64> cpu_s;
	std::vector<u32> primitives;
	std::vector<u32> draw_calls;
};

// The CPU time of the client's threads: the main thread, the rasteriser's
// (llvmpipe-N) and the mesh workers; not the local server's, whose map
// generation runs in the same process.
f64 client_cpu_s()
{
	f64 sum = 0;
	std::error_code error;
	for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
		std::ifstream comm_file(task.path() / "comm");
		std::string comm;
		std::getline(comm_file, comm);
		const bool client = task.path().filename() == std::to_string(getpid()) ||
				comm.rfind("llvmpipe", 0) == 0 || comm.rfind("MeshUpdate", 0) == 0 ||
				comm.rfind("MinimapUpdate", 0) == 0;
		if (!client)
			continue;
		// Linux's clock of one thread by its id.
		const pid_t tid = (pid_t)std::stol(task.path().filename().string());
		const clockid_t clock = (clockid_t)((~(unsigned)tid << 3) | 6);
		timespec t{};
		if (clock_gettime(clock, &t) == 0)
			sum += t.tv_sec + t.tv_nsec * 1e-9;
	}
	return sum;
}

// Steers a walking player over the land as a player would: a way read from
// the received ground a score of nodes ahead, walked with the view turned
// along it, one-node steps climbed by the game's autojump; no water, no
// drop deeper than a player climbs back, no wall. Without it a held W ends
// against the first wall or in the first lake, and the "walking" frames
// measure a player held still. Deterministic for one map, so two trees walk
// the same way.
class LandWalker
{
public:
	struct Stride
	{
		// Where to look and walk, in degrees (0 looks along +z).
		f32 yaw;
		// Whether to hold the forward key this frame.
		bool forward;
	};

	// `feet` is the player's position in nodes.
	Stride step(Map &map, const NodeDefManager &ndef, v3f feet, f32 dtime)
	{
		if (!(dtime > 0.0f) || !std::isfinite(dtime))
			dtime = 0.0f;
		m_clock += dtime;
		const v3s16 cell = cell_of(feet);
		if (!m_landed) {
			// The first step waits for the player to stand on received
			// ground (the server places it at the spawn first).
			if (kind(map, ndef, cell - v3s16(0, 1, 0)) != Kind::Solid)
				return {m_yaw, false};
			m_landed = true;
			m_yaw = m_course;
			m_mark = feet;
			m_mark_clock = m_clock;
		}
		// Stuck: the way read did not go (a trunk's corner, a node the
		// reading took for free): the cell walked into is left out of the
		// readings from now on.
		const bool stuck = m_clock - m_mark_clock > kStuckS;
		if (stuck) {
			const f32 a = m_yaw * (3.14159265f / 180.0f);
			const v3s16 ahead = cell_of(feet + v3f(-std::sin(a), 0.0f, std::cos(a)) * 0.8f);
			m_blocked.push_back(v2s16(ahead.X, ahead.Z));
			m_mark = feet;
			m_mark_clock = m_clock;
		}
		if (stuck || m_path.empty() || m_clock >= m_next_plan)
			plan(map, ndef, cell);
		// The way point: the furthest cell of the way, at most kSight off,
		// in a straight line over read ground, so the walk cuts the way's
		// corners as a player does; at least the cell after the player's.
		v2f target(feet.X, feet.Z);
		for (size_t i = 0; i < m_path.size(); ++i) {
			const v2f c(m_path[i].X, m_path[i].Y);
			if (i > 1 && (std::hypot(c.X - feet.X, c.Y - feet.Z) > kSight ||
						!open_line(v2f(feet.X, feet.Z), c)))
				break;
			target = c;
		}
		const f32 dx = target.X - feet.X, dz = target.Y - feet.Z;
		const bool arrived = m_path.size() < 2 || dx * dx + dz * dz < 0.25f;
		const f32 wanted = arrived ? m_yaw : wrap(std::atan2(-dx, dz) * (180.0f / 3.14159265f));
		// Turn at a player's pace, not in a jump; stop to turn more than a
		// little.
		const f32 most = kTurnDegreesPerS * dtime;
		m_yaw = wrap(m_yaw + std::clamp(wrap(wanted - m_yaw), -most, most));
		const bool forward = !arrived && std::fabs(wrap(wanted - m_yaw)) < 60.0f;
		if (!forward || std::hypot(feet.X - m_mark.X, feet.Z - m_mark.Z) >= 1.0f) {
			m_mark = feet;
			m_mark_clock = m_clock;
		}
		if (arrived)
			m_next_plan = m_clock;
		return {m_yaw, forward};
	}

private:
	static constexpr f32 kTurnDegreesPerS = 180.0f;
	static constexpr f32 kStuckS = 1.0f;
	static constexpr f32 kPlanEveryS = 1.0f;
	// The way is read this many nodes around the player.
	static constexpr int kReach = 20;
	// The deepest drop a way takes.
	static constexpr int kMostDrop = 3;
	// Less progress along the course than this turns the course.
	static constexpr int kLeastProgress = 8;
	static constexpr f32 kSight = 5.0f;

	// Whether a player's width walks straight from a to b over cells the
	// last reading reached, climbing no more than a step and dropping no
	// more than the way does between one cell and the next.
	bool open_line(v2f a, v2f b) const
	{
		const v2f d = b - a;
		const f32 length = std::hypot(d.X, d.Y);
		if (length < 0.01f)
			return true;
		const v2f side(-d.Y / length * 0.35f, d.X / length * 0.35f);
		std::optional<s16> last[3];
		for (f32 t = 0.0f; t <= length; t += 0.25f) {
			const v2f p = a + d * (t / length);
			const v2f lane[3] = {p, p + side, p - side};
			for (int k = 0; k < 3; ++k) {
				const std::optional<s16> h =
						height_at((s16)std::floor(lane[k].X + 0.5f), (s16)std::floor(lane[k].Y + 0.5f));
				if (!h || (last[k] && (*h > *last[k] + 1 || *h < *last[k] - kMostDrop)))
					return false;
				last[k] = h;
			}
		}
		return true;
	}
	// The feet's height in a cell the last reading reached.
	std::optional<s16> height_at(s16 x, s16 z) const
	{
		const int dx = x - m_origin.X, dz = z - m_origin.Y;
		if (std::abs(dx) > kReach || std::abs(dz) > kReach)
			return std::nullopt;
		const int i = (dz + kReach) * (2 * kReach + 1) + dx + kReach;
		if (!m_reached[i])
			return std::nullopt;
		return m_heights[i];
	}

	enum class Kind { Unknown, Air, Solid, Liquid };

	static v3s16 cell_of(v3f feet)
	{
		// Standing on node k puts the feet at k + 0.5: the cell is k + 1.
		return v3s16((s16)std::floor(feet.X + 0.5f), (s16)std::floor(feet.Y + 0.5f),
				(s16)std::floor(feet.Z + 0.5f));
	}

	static Kind kind(Map &map, const NodeDefManager &ndef, v3s16 p)
	{
		bool valid = false;
		const MapNode n = map.getNode(p, &valid);
		if (!valid || n.getContent() == CONTENT_IGNORE)
			return Kind::Unknown;
		const ContentFeatures &f = ndef.get(n);
		if (f.liquidtype != LIQUID_NONE)
			return Kind::Liquid;
		return f.walkable ? Kind::Solid : Kind::Air;
	}

	static f32 wrap(f32 degrees)
	{
		degrees = std::fmod(degrees, 360.0f);
		if (degrees > 180.0f)
			degrees -= 360.0f;
		if (degrees <= -180.0f)
			degrees += 360.0f;
		return degrees;
	}

	// The feet's height where a step from height `y` into column (x, z)
	// ends, if a player takes it: one node up with room for the jump, level,
	// or a drop of at most kMostDrop onto solid ground; never into water or
	// ground not yet received.
	static std::optional<s16> stand(Map &map, const NodeDefManager &ndef, s16 x, s16 z, s16 y)
	{
		auto at = [&](int dy) { return kind(map, ndef, v3s16(x, (s16)(y + dy), z)); };
		const Kind feet = at(0), head = at(1);
		if (head != Kind::Air)
			return std::nullopt;
		if (feet == Kind::Solid)
			return at(2) == Kind::Air ? std::optional<s16>((s16)(y + 1)) : std::nullopt;
		if (feet != Kind::Air)
			return std::nullopt;
		for (int dy = -1; dy >= -kMostDrop - 1; --dy) {
			const Kind below = at(dy);
			if (below == Kind::Solid)
				return (s16)(y + dy + 1);
			if (below != Kind::Air)
				return std::nullopt;
		}
		return std::nullopt;
	}

	// Reads the ground kReach nodes around and takes the way to the cell
	// that gets furthest along the course; turns the course when none gets
	// far, so a shore or a cliff is followed instead of walked into.
	void plan(Map &map, const NodeDefManager &ndef, v3s16 from)
	{
		constexpr int side = 2 * kReach + 1;
		std::vector<s16> height(side * side, 0);
		std::vector<int> parent(side * side, -2);
		std::vector<int> queue;
		queue.reserve(side * side);
		auto index = [&](int dx, int dz) { return (dz + kReach) * side + (dx + kReach); };
		parent[index(0, 0)] = -1;
		height[index(0, 0)] = from.Y;
		queue.push_back(index(0, 0));
		for (size_t head = 0; head < queue.size(); ++head) {
			const int i = queue[head];
			const int cx = i % side - kReach, cz = i / side - kReach;
			const s16 cy = height[i];
			// Room over the head to jump from here.
			const bool can_jump = kind(map, ndef, v3s16(from.X + cx, cy + 2, from.Z + cz)) == Kind::Air;
			for (const v2s16 d : {v2s16(1, 0), v2s16(-1, 0), v2s16(0, 1), v2s16(0, -1)}) {
				const int nx = cx + d.X, nz = cz + d.Y;
				if (std::abs(nx) > kReach || std::abs(nz) > kReach || parent[index(nx, nz)] != -2)
					continue;
				const v2s16 there((s16)(from.X + nx), (s16)(from.Z + nz));
				if (std::find(m_blocked.begin(), m_blocked.end(), there) != m_blocked.end())
					continue;
				const std::optional<s16> y = stand(map, ndef, (s16)(from.X + nx), (s16)(from.Z + nz), cy);
				if (!y || (*y > cy && !can_jump))
					continue;
				parent[index(nx, nz)] = i;
				height[index(nx, nz)] = *y;
				queue.push_back(index(nx, nz));
			}
		}
		int best = index(0, 0);
		for (int turn = 0; turn < 4; ++turn) {
			const f32 a = m_course * (3.14159265f / 180.0f);
			const f32 ax = -std::sin(a), az = std::cos(a);
			f32 best_progress = 0.0f;
			best = index(0, 0);
			for (const int i : queue) {
				const f32 progress = (i % side - kReach) * ax + (i / side - kReach) * az;
				if (progress > best_progress + 0.01f) {
					best_progress = progress;
					best = i;
				}
			}
			if (best_progress >= kLeastProgress)
				break;
			// Turned the same way each time, so the walk goes round a
			// shore instead of back and forth along it.
			m_course = wrap(m_course + 90.0f);
		}
		m_origin = v2s16(from.X, from.Z);
		m_reached.assign(side * side, false);
		for (const int i : queue)
			m_reached[i] = true;
		m_heights = height;
		m_path.clear();
		for (int i = best; i >= 0; i = parent[i])
			m_path.push_back(v2s16((s16)(from.X + i % side - kReach), (s16)(from.Z + i / side - kReach)));
		std::reverse(m_path.begin(), m_path.end());
		m_next_plan = m_clock + kPlanEveryS;
	}

	bool m_landed = false;
	f32 m_course = 0.0f;
	f32 m_yaw = 0.0f;
	f32 m_clock = 0.0f;
	f32 m_next_plan = 0.0f;
	std::vector<v2s16> m_path;
	// Cells a way went into and the player did not.
	std::vector<v2s16> m_blocked;
	// What the last reading reached, around m_origin.
	v2s16 m_origin{0, 0};
	std::vector<bool> m_reached;
	std::vector<s16> m_heights;
	v3f m_mark{0.0f, 0.0f, 0.0f};
	f32 m_mark_clock = 0.0f;
};

// The program's steps, timed: every frame's start, its dtime and its draw
// time; a walking player steered over the land from the first frame with a
// player.
class TimedSteps : public ProgramFrameSteps
{
public:
	TimedSteps(Record &record, int frames, bool walk, std::atomic<int> &kill) :
			m_record(record), m_frames(frames), m_walk(walk), m_kill(kill)
	{
		// A walk is steered, level: where the mouse points is no way.
		if (walk)
			m_pitch = 0.0f;
	}
	// Looks straight ahead along +z instead of where the mouse points.
	void holdView() { m_pitch = 0.0f; }
	// Ends the session this long after its first frame, if the frames have
	// not ended it before.
	void endAfter(Clock::duration d) { m_end_after = d; }
	void updateViewDirection(Game &game, CameraOrientation &view_target, f32 dtime) override
	{
		ProgramFrameSteps::updateViewDirection(game, view_target, dtime);
		if (m_pitch) {
			view_target.camera_pitch = *m_pitch;
			view_target.camera_yaw = m_walk ? m_walk_yaw : 0.0f;
		}
	}
	void handleFrameInput(Game &game, f32 dtime) override
	{
		if (auto *sdl = dynamic_cast<engine::CEngineDeviceSDL *>(game.m_device)) {
			SDL_Window *window = sdl->getWindow();
			if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
				SDL_RaiseWindow(window);
				SDL_SetWindowInputFocus(window);
			}
		}
		const bool playing = game.m_client && game.m_client->getEnv().getLocalPlayer();
		if (playing) {
			m_record.starts.push_back(Clock::now());
			m_record.cpu_s.push_back(client_cpu_s());
			const video::SFrameStats &fs = game.m_device->getVideoDriver()->getFrameStats();
			m_record.primitives.push_back(fs.PrimitivesDrawn);
			m_record.draw_calls.push_back(fs.Drawcalls);
			m_record.places.push_back(game.m_client->getEnv().getLocalPlayer()->getPosition() / BS);
			bool forward = false;
			if (m_walk) {
				const LandWalker::Stride stride = m_walker.step(game.m_client->getEnv().getMap(),
						*game.m_client->getNodeDefManager(), m_record.places.back(), dtime);
				m_walk_yaw = stride.yaw;
				forward = stride.forward;
			}
			if (m_walk) {
				// Told each frame: a focus change in between syncs SDL with
				// the X keyboard, where no key is down.
				SDL_Event e{};
				e.type = forward ? SDL_KEYDOWN : SDL_KEYUP;
				e.key.state = forward ? SDL_PRESSED : SDL_RELEASED;
				e.key.keysym.sym = SDLK_w;
				e.key.keysym.scancode = SDL_SCANCODE_W;
				SDL_PushEvent(&e);
			}
			if ((int)m_record.starts.size() >= m_frames ||
					m_record.starts.back() - m_record.starts.front() > m_end_after) {
				m_kill = 1;
				// The last frame drawn, to compare pictures by.
				if (const char *shot = std::getenv("VX_GAME_FRAME_SHOT")) {
					video::IVideoDriver *driver = game.m_device->getVideoDriver();
					if (video::IImage *image = driver->createScreenShot()) {
						driver->writeImageToFile(image, shot);
						image->drop();
					}
				}
			}
		}
		ProgramFrameSteps::handleFrameInput(game, dtime);
	}
	void updateFrame(Game &game, ProfilerGraph &graph, RunStats &stats, f32 dtime,
			const CameraOrientation &view) override
	{
		ProgramFrameSteps::updateFrame(game, graph, stats, dtime, view);
		if (!m_record.starts.empty()) {
			m_record.dtimes.push_back(dtime);
			m_record.draw_us.push_back((f64)stats.drawtime);
		}
	}

private:
	std::optional<f32> m_pitch;
	LandWalker m_walker;
	f32 m_walk_yaw = 0.0f;
	Clock::duration m_end_after = Clock::duration::max();
	Record &m_record;
	int m_frames;
	bool m_walk;
	std::atomic<int> &m_kill;
};

// A 16×16 RGB PNG of one colour per index: files of distinct content.
std::string tiny_png(u32 index)
{
	auto be32 = [](std::string &out, u32 v) {
		for (int s = 24; s >= 0; s -= 8)
			out.push_back((char)((v >> s) & 0xFF));
	};
	auto chunk = [&](std::string &out, const char *type, const std::string &body) {
		be32(out, (u32)body.size());
		const std::string typed = std::string(type, 4) + body;
		out += typed;
		be32(out, (u32)crc32(0, (const Bytef *)typed.data(), (uInt)typed.size()));
	};
	std::string header;
	be32(header, 16);
	be32(header, 16);
	header += std::string("\x08\x02\x00\x00\x00", 5);
	std::string raw;
	for (int y = 0; y < 16; ++y) {
		raw.push_back(0);
		for (int x = 0; x < 16; ++x) {
			raw.push_back((char)(index & 0xFF));
			raw.push_back((char)((index >> 8) & 0xFF));
			raw.push_back((char)(x * 16 + y));
		}
	}
	uLongf size = compressBound((uLong)raw.size());
	std::string packed(size, '\0');
	compress((Bytef *)packed.data(), &size, (const Bytef *)raw.data(), (uLong)raw.size());
	packed.resize(size);
	std::string png("\x89PNG\r\n\x1a\n", 8);
	chunk(png, "IHDR", header);
	chunk(png, "IDAT", packed);
	chunk(png, "IEND", "");
	return png;
}

struct WindowBench
{
	explicit WindowBench(const char *width = "800")
	{
		sockets_init();
		setenv("SDL_VIDEODRIVER", "x11", 1);
		old_user = porting::path_user;
		old_share = porting::path_share;
		old_cache = porting::path_cache;
		porting::path_user = user.path();
		porting::path_share = VX_SOURCE_DIR;
		porting::path_cache = user.path() + "/cache";
		g_settings->set("video_driver", "opengl3");
		g_settings->set("screen_w", width);
		g_settings->set("screen_h", "600");
		g_settings->set("pause_on_lost_focus", "false");
		rendering = std::make_unique<RenderingEngine>(&receiver);
		device = dynamic_cast<engine::CEngineDeviceSDL *>(RenderingEngine::get_raw_device());
		if (!device)
			return;
		receiver.setDevice(device);
		setKeyDevice(device);
		clearKeyCache();
		input = std::make_unique<RealInputHandler>(&receiver);
		guienv = device->getGUIEnvironment();
		guiroot = guienv->addStaticText(L"", engine::core::rect<s32>(0, 0, 10000, 10000), false, true,
				nullptr, -1, false);
		g_gamecallback = &callback;
		GenericCAO::registerObjectType();
		// A new world's map settings (the seed among them) as the program
		// writes them; the program's own writer lives above this folder.
		setNewMapMetaWriter([](const std::string &path, const std::string &seed) {
			MapSettingsManager map_settings(path);
			map_settings.setMapSetting("seed", seed);
			return map_settings.makeMapgenParams() && map_settings.saveMapMeta();
		});
	}
	~WindowBench()
	{
		g_gamecallback = nullptr;
		if (guiroot)
			guiroot->remove();
		guiroot = nullptr;
		guienv = nullptr;
		input.reset();
		clearKeyCache();
		setKeyDevice(nullptr);
		rendering.reset();
		porting::path_user = old_user;
		porting::path_share = old_share;
		porting::path_cache = old_cache;
	}

	// A new local world of our game; mapgen "singlenode" for an empty one.
	std::string newWorld(const std::string &mapgen)
	{
		const std::string rel = "worlds/w" + std::to_string(++worlds);
		user.write(rel + "/world.zm", "gameid = stonefield\nbackend = sqlite3\n"
				"player_backend = sqlite3\nauth_backend = sqlite3\n"
				"mod_storage_backend = sqlite3\n");
		// A new world takes its map generator from the settings.
		g_settings->set("mg_name", mapgen);
		return rel;
	}

	// One session of `frames` frames with a player; false when it did not
	// reach them.
	// Without wield_node the hand shows nothing (the frame's cost of the
	// wielded item, by difference).
	// With a time limit, the view held straight ahead and the session ended
	// that long after its first frame.
	bool play(const std::string &world, int frames, bool walk, bool wield_node = true,
			std::optional<Clock::duration> limit = std::nullopt)
	{
		record = Record{};
		const std::string game_path = std::string(VX_SOURCE_DIR) + "/games/stonefield";
		GameStartData start;
		start.subgame = SubgameSpec("stonefield", game_path, game_path + "/mods");
		start.world_spec.path = user.file(world);
		start.start_mode = 0;
		start.name = "singleplayer";
		GameErrorData error;
		ChatBackend chat;
		std::atomic<int> killed{0};
		GameParts parts;
		parts.make_frame_steps = [&] {
			auto steps = std::make_unique<TimedSteps>(record, frames, walk, killed);
			if (limit) {
				steps->holdView();
				steps->endAfter(*limit);
			}
			return steps;
		};
		if (!wield_node)
			parts.make_wielded_item = [](engine::scene::ISceneManager *) { return nullptr; };
		entry = Clock::now();
		the_game(&killed, input.get(), rendering.get(), start, error, chat, parts);
		return error.error_message.empty() &&
				((int)record.starts.size() >= frames || (limit && record.starts.size() > 1));
	}

	// CPU seconds per empty frame: the window cleared and swapped.
	f64 emptyFrameCpu(int frames)
	{
		video::IVideoDriver *driver = device->getVideoDriver();
		const video::SExposedVideoData none;
		for (int i = 0; i < 30; ++i) {
			driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 140, 186, 250),
					1.0f, 0, none);
			driver->endScene();
		}
		const f64 start = client_cpu_s();
		for (int i = 0; i < frames; ++i) {
			device->run();
			driver->beginScene(video::ECBF_COLOR | video::ECBF_DEPTH, video::SColor(255, 140, 186, 250),
					1.0f, 0, none);
			driver->endScene();
		}
		return (client_cpu_s() - start) / frames;
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir user;
	MyEventReceiver receiver;
	MainGameCallback callback;
	std::unique_ptr<RenderingEngine> rendering;
	engine::CEngineDeviceSDL *device = nullptr;
	std::unique_ptr<RealInputHandler> input;
	std::string old_user, old_share, old_cache;
	int worlds = 0;
	Clock::time_point entry;
	Record record;
};

// Frame times in ms from `skip` frames on.
std::vector<f64> frame_ms(const Record &r, size_t skip)
{
	std::vector<f64> ms;
	for (size_t i = skip; i + 1 < r.starts.size(); ++i)
		ms.push_back(std::chrono::duration<f64, std::milli>(r.starts[i + 1] - r.starts[i]).count());
	return ms;
}

void report_frames(benchmark::State &state, std::vector<f64> ms)
{
	if (ms.empty()) {
		state.SkipWithError("no frames");
		return;
	}
	f64 sum = 0;
	for (f64 v : ms)
		sum += v;
	std::sort(ms.begin(), ms.end());
	state.SetIterationTime(sum / 1000.0);
	state.counters["frame_ms_mean"] = sum / ms.size();
	state.counters["frame_ms_p99"] = ms[std::min(ms.size() - 1, (size_t)(ms.size() * 0.99))];
	state.counters["frames"] = (f64)ms.size();
}

// Makes the window bench with its frame limits (null: the default) or
// says why not.
std::unique_ptr<WindowBench> window_bench(benchmark::State &state, const char *fps_max,
		const char *fps_max_unfocused, const char *width = "800")
{
	if (!std::getenv("DISPLAY")) {
		state.SkipWithError("needs an X display: run under xvfb-run");
		return nullptr;
	}
	auto bench = std::make_unique<WindowBench>(width);
	if (!bench->device) {
		state.SkipWithError("no SDL window");
		return nullptr;
	}
	g_settings->set("fps_max", fps_max);
	if (fps_max_unfocused)
		g_settings->set("fps_max_unfocused", fps_max_unfocused);
	return bench;
}

// One session in the world; false, with the benchmark skipped, when it did
// not run.
bool played(benchmark::State &state, WindowBench &bench, const std::string &world, int frames, bool walk,
		bool wield_node = true)
{
	if (bench.play(world, frames, walk, wield_node))
		return true;
	state.SkipWithError("the session did not run");
	return false;
}

void BM_WindowLoopFrame(benchmark::State &state)
{
	auto bench = window_bench(state, "1000", "1000");
	if (!bench)
		return;
	for (auto _ : state) {
		// The first 300 frames still take the map in.
		if (!played(state, *bench, bench->newWorld("singlenode"), 1500, false, state.range(0) != 0))
			return;
		const Record &r = bench->record;
		report_frames(state, frame_ms(r, 300));
		// Outside the drawing: the frame less its draw time.
		f64 outside = 0;
		size_t n = 0;
		for (size_t i = 300; i + 1 < r.starts.size() && i < r.draw_us.size(); ++i, ++n)
			outside += std::chrono::duration<f64, std::micro>(r.starts[i + 1] - r.starts[i]).count() -
					r.draw_us[i];
		state.counters["outside_drawing_us"] = n ? outside / n : 0.0;
	}
}
// Argument: 1 with the hand drawn (the program's), 0 without the wielded item.
BENCHMARK(BM_WindowLoopFrame)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WindowFrameLimiterAt60(benchmark::State &state)
{
	auto bench = window_bench(state, "60", "60");
	if (!bench)
		return;
	for (auto _ : state) {
		if (!played(state, *bench, bench->newWorld("singlenode"), 700, false))
			return;
		const Record &r = bench->record;
		f64 error_sum = 0;
		size_t n = 0;
		for (size_t i = 100; i < r.dtimes.size() && n < 600; ++i, ++n)
			error_sum += std::fabs(r.dtimes[i] - 1.0 / 60.0);
		state.SetIterationTime(n / 60.0);
		state.counters["mean_abs_error_ms"] = n ? error_sum / n * 1000.0 : 0.0;
		state.counters["frames"] = (f64)n;
	}
}
BENCHMARK(BM_WindowFrameLimiterAt60)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Walking over flat generated land for 10 s at a 60-Hz frame limit, round
// its trees (W held straight on ends against the first).
void BM_WalkingFrameTime(benchmark::State &state)
{
	auto bench = window_bench(state, "60", "60");
	if (!bench)
		return;
	g_settings->set("autojump", "true");
	for (auto _ : state) {
		// Enough frames for 10 s at the limit; the record is cut at 10 s.
		if (!played(state, *bench, bench->newWorld("flat"), 600, true))
			return;
		Record r = bench->record;
		const Clock::time_point end = r.starts.front() + std::chrono::seconds(10);
		while (!r.starts.empty() && r.starts.back() > end) {
			r.starts.pop_back();
			r.places.pop_back();
		}
		report_frames(state, frame_ms(r, 0));
		// Proof of the walk: the speed on the ground from the third second
		// on (before, the server may still move the player to the spawn).
		size_t from = 0;
		while (from + 1 < r.starts.size() && r.starts[from] < r.starts.front() + std::chrono::seconds(2))
			++from;
		const v3f a = r.places[from], b = r.places.back();
		const f64 s = std::chrono::duration<f64>(r.starts.back() - r.starts[from]).count();
		state.counters["walk_nodes_per_s"] = s > 0 ? std::hypot(b.X - a.X, b.Z - a.Z) / s : 0.0;
	}
}
BENCHMARK(BM_WalkingFrameTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The CPU the client spends per frame (its threads, Mesa's rasteriser
// among them) in a game of our game at the default settings (view range
// 200, map generator v7) in a 1024x600 window, standing or walking, in an
// open view (seed 1: a desert canyon, the sky and far hills in sight) or a
// closed one (seed 3: in a forest, leaves on every side); measured over the
// last 15 of 45 seconds, when the map in range has been meshed; beside it
// the CPU of an empty frame (clear and swap) in the same window. The ratio
// of the two is the figure to read: CPU time depends far less on a shared
// machine's load than the frame rate does. The walking player is steered
// over the land (LandWalker) and keeps walking through the measured window;
// walk_nodes_per_s says at what speed, walk_span_nodes how far it got.
// VX_GAME_FRAME_SHOT=file.png keeps the last frame drawn; VX_GAME_FRAME_SETTINGS="name=value;..."
// changes settings for the session, to weigh what one feature costs.
// Arguments: walk (0, 1), closed (0 open, 1 closed).
void BM_GameFrameCpu(benchmark::State &state)
{
	auto bench = window_bench(state, "1000", "1000", "1024");
	if (!bench)
		return;
	if (const char *changes = std::getenv("VX_GAME_FRAME_SETTINGS")) {
		std::string rest = changes;
		while (!rest.empty()) {
			const size_t end = std::min(rest.find(';'), rest.size());
			const std::string item = rest.substr(0, end);
			rest.erase(0, std::min(end + 1, rest.size()));
			const size_t equals = item.find('=');
			if (equals == std::string::npos) {
				state.SkipWithError("VX_GAME_FRAME_SETTINGS: an item without '='");
				return;
			}
			g_settings->set(item.substr(0, equals), item.substr(equals + 1));
		}
	}
	const f64 empty_cpu_s = bench->emptyFrameCpu(300);
	g_settings->set("fixed_map_seed", state.range(1) != 0 ? "3" : "1");
	if (state.range(0) != 0) {
		// The walker leaves one-node steps to the game's own jump.
		g_settings->set("autojump", "true");
		// The open view's spawn is an islet in a flooded canyon: the walk
		// starts on the shore of the land the standing player looks at,
		// 17 nodes north, and heads the same way (+z), down into a valley
		// and up over the hill beyond.
		if (state.range(1) == 0)
			g_settings->set("static_spawnpoint", "(0,14,18)");
	}
	for (auto _ : state) {
		if (!bench->play(bench->newWorld("v7"), std::numeric_limits<int>::max(), state.range(0) != 0, true,
					std::chrono::seconds(45))) {
			state.SkipWithError("the session did not run");
			return;
		}
		const Record &r = bench->record;
		size_t from = 0;
		while (from < r.starts.size() && r.starts[from] < r.starts.front() + std::chrono::seconds(30))
			++from;
		const size_t to = r.starts.size() - 1;
		if (from + 2 > to) {
			state.SkipWithError("too few frames");
			return;
		}
		const f64 cpu = (r.cpu_s[to] - r.cpu_s[from]) / (to - from);
		const f64 wall = std::chrono::duration<f64>(r.starts[to] - r.starts[from]).count() / (to - from);
		f64 primitives = 0, calls = 0;
		for (size_t i = from + 1; i <= to; ++i) {
			primitives += r.primitives[i];
			calls += r.draw_calls[i];
		}
		state.SetIterationTime(wall * (to - from));
		state.counters["cpu_ms_per_frame"] = cpu * 1000.0;
		state.counters["empty_cpu_ms"] = empty_cpu_s * 1000.0;
		state.counters["cpu_ratio_to_empty"] = cpu / empty_cpu_s;
		state.counters["wall_fps"] = 1.0 / wall;
		state.counters["triangles"] = primitives / (to - from);
		state.counters["draw_calls"] = calls / (to - from);
		state.counters["frames"] = (f64)(to - from);
		// The way the player walked over the ground in the measured window,
		// and how far from its start it ended: a walk that ran into a wall
		// or water measures little walking.
		f64 walked = 0;
		for (size_t i = from; i < to; ++i)
			walked += std::hypot(r.places[i + 1].X - r.places[i].X, r.places[i + 1].Z - r.places[i].Z);
		state.counters["walk_nodes_per_s"] = walked / (wall * (to - from));
		state.counters["walk_span_nodes"] =
				std::hypot(r.places[to].X - r.places[from].X, r.places[to].Z - r.places[from].Z);
	}
}
BENCHMARK(BM_GameFrameCpu)
		->Args({0, 0})
		->Args({1, 0})
		->Args({0, 1})
		->Args({1, 1})
		->ArgNames({"walk", "closed"})
		->UseManualTime()
		->Unit(benchmark::kMillisecond)
		->Iterations(1);

// From the_game's entry to the first frame with a player, with a world mod
// of 200 PNG files announced, sent and loaded.
void BM_FirstFrameWith200Media(benchmark::State &state)
{
	auto bench = window_bench(state, "60", nullptr);
	if (!bench)
		return;
	for (auto _ : state) {
		const std::string world = bench->newWorld("singlenode");
		bench->user.write(world + "/worldmods/media200/mod.conf", "name = media200\n");
		bench->user.write(world + "/worldmods/media200/init.lua", "");
		for (u32 i = 0; i < 200; ++i)
			bench->user.write(world + "/worldmods/media200/textures/media200_" + std::to_string(i) + ".png",
					tiny_png(i));
		if (!played(state, *bench, world, 2, false))
			return;
		const f64 s = std::chrono::duration<f64>(bench->record.starts.front() - bench->entry).count();
		state.SetIterationTime(s);
		state.counters["first_frame_s"] = s;
	}
}
BENCHMARK(BM_FirstFrameWith200Media)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
