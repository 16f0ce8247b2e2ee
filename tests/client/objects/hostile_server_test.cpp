// A hostile server on loopback against the real client: a scripted server
// completes the greeting and sends one hostile thing per row. The client is
// stepped frame by frame as the game does (messages, environment, objects,
// meshes, then the particle events into a particle manager), and each row
// checks that no frame takes a second of the client thread's processor time
// (its wall time, which a loaded machine stretches, is only printed), that
// the process grows by less than
// the row's budget while the hostile messages arrive, and that the client
// either plays on (a marker sent after them arrives, frames go on) or
// leaves with "The server sent more data than allowed" naming the message.
// While they arrive the server keeps a probe in flight that the client
// answers from the probe's own handler; a client that plays on answers
// each within a second of its processor time, and no frame holds it half
// a second (HostileSession::expectAnsweredThroughout).
// Sizes are chosen so that each row would take the client well past its
// budget without the bound it proves.
#include <gtest/gtest.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/crypto/sha1.h"
#include "base/encoding/base64.h"
#include "base/encoding/hex.h"
#include "base/encoding/png.h"
#include "client/core/client.h"
#include "client/core/client_commands.h"
#include "client/core/client_event.h"
#include "client/core/client_media_download.h"
#include "client/core/server_data_limits.h"
#include "client/objects/generic_cao.h"
#include "client/core/client_services.h"
#include "client/objects/particle_manager.h"
#include "client/render/shader_source.h"
#include "client/textures/node_visuals_fill.h"
#include "client/textures/source_image_cache.h"
#include "client/textures/texture_source.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/null_driver.h"
#include "net/http/httpfetch.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/client/core/hostile_payloads.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/particle_fixture.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire_payload.h"
#include "tests/tools/http_capture_server.h"
#include "world/items/inventory.h"
#include "world/items/inventory_manager.h"
#include "world/nodes/nodedef.h"
#include "world/objects/hud.h"

using namespace vxtest;

namespace
{

// The process's resident memory in bytes.
u64 resident_bytes()
{
	std::ifstream statm("/proc/self/statm");
	u64 pages_total = 0, pages_resident = 0;
	statm >> pages_total >> pages_resident;
	return pages_resident * (u64)sysconf(_SC_PAGESIZE);
}

constexpr u16 k_marker_time = 12345;

struct Message
{
	u16 command;
	std::string payload;
};
using Messages = std::vector<Message>;

Messages repeated(u16 command, const std::string &payload, unsigned times)
{
	return Messages(times, Message{command, payload});
}

double thread_cpu_seconds()
{
	timespec t{};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
	return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// The game's node visuals from the test textures, without shaders: the
// mesh workers then make real meshes. The load screen the pass redraws as
// it goes is timed: the longest the client thread worked without one.
class NodeVisualsFromTextures : public ClientDrawingHooks
{
public:
	explicit NodeVisualsFromTextures(ITextureSource *textures) : m_textures(textures) {}
	void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client, void *progress) override
	{
		NodeVisualsSources sources;
		sources.tsrc = m_textures;
		m_last_screen = thread_cpu_seconds();
		m_in_pass = true;
		::fillNodeVisuals(ndef, client, sources, progress);
		drawLoadScreen(L"", 0, 100);
		m_in_pass = false;
	}
	void drawLoadScreen(const std::wstring &, float, int) override
	{
		if (!m_in_pass)
			return;
		const double now = thread_cpu_seconds();
		longest_without_screen = std::max(longest_without_screen, now - m_last_screen);
		m_last_screen = now;
	}

	double longest_without_screen = 0;

private:
	ITextureSource *m_textures;
	double m_last_screen = 0;
	bool m_in_pass = false;
};

// Without a shader source the mesh workers make no drawable mesh.
class PlainShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32) override { return ShaderInfo(); }
};

// Keeps the images the client hands over, as the texture source would.
class KeptMediaSinks : public ClientMediaSinks
{
public:
	~KeptMediaSinks() override
	{
		for (auto &[name, image] : images)
			image->drop();
	}
	bool insertSourceImage(const std::string &name, video::IImage *image) override
	{
		image->grab();
		video::IImage *&slot = images[name];
		if (slot)
			slot->drop();
		slot = image;
		return true;
	}
	void setMediaFont(const std::string &, std::string_view) override {}
	std::map<std::string, video::IImage *> images;
};

// The client in a session with the scripted server, stepped as the game
// steps it.
class HostileSession
{
public:
	// With textures, the client and its node visuals take theirs from it;
	// with held and sinks, the client charges that account and hands its
	// images to those sinks, as a game does.
	explicit HostileSession(ITextureSource *textures = nullptr, HeldBytesAccount *held = nullptr,
			ClientMediaSinks *sinks = nullptr) :
		m_driver(video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64))),
		m_smgr(engine::scene::createSceneManager(m_driver, nullptr)),
		m_textures(m_driver),
		m_drawing(textures ? textures : &m_textures)
	{
		GenericCAO::registerObjectType();
		// Cells of two blocks, as the map's edge needs to show its fault;
		// put back as it was when the session goes.
		m_saved_mesh_chunk = g_settings->get("client_mesh_chunk");
		g_settings->set("client_mesh_chunk", "2");
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		parts.make_connection = nullptr;
		parts.scene_manager = m_smgr;
		parts.textures = textures ? textures : &m_textures;
		parts.drawing = &m_drawing;
		parts.shader_source = &m_shaders;
		parts.media = sinks ? sinks : &media;
		parts.held = held;
		client = std::make_unique<Client>("singleplayer", "", f.game.idef(), f.game.ndef(),
				std::move(parts));
		m_rng.seed(7);
		particles = std::make_unique<ParticleManager>(&client->getEnv(), &m_rng);
		ParticleManager::setEventHandlers(m_handlers);
	}
	~HostileSession()
	{
		particles.reset();
		client->Stop();
		client.reset();
		m_smgr->drop();
		m_driver->drop();
		g_settings->set("client_mesh_chunk", m_saved_mesh_chunk);
	}

	// Until the client's greeting arrives; then the server's answer: format
	// 29, no compression, protocol 46, a first login by SRP. With
	// content_in, the content counts as received (meshing starts);
	// without, the client waits for it as at a join.
	bool greet(bool content_in = true)
	{
		client->connect(Address(127, 0, 0, 1, server.port()), "127.0.0.1");
		if (!wait_until([&] {
			    client->step(0.05f);
			    server.receiveFor(5);
			    return !server.receivedOf(TOSERVER_INIT).empty();
		    }))
			return false;
		m_peer = server.receivedOf(TOSERVER_INIT)[0].peer;
		server.send(m_peer, TOCLIENT_HELLO, std::string("\x1d\0\0\0\x2e\0\0\0\x04", 9));
		// The client answers the greeting with its first login.
		if (!wait_until([&] {
			    client->step(0.05f);
			    server.receiveFor(5);
			    return !server.receivedOf(TOSERVER_FIRST_SRP).empty();
		    }))
			return false;
		// The test game's definitions stand for those the server would
		// send: the content is in, meshing starts.
		if (content_in)
			client->afterContentReceived();
		return true;
	}

	void send(const Message &m, u8 channel = 0)
	{
		server.send(m_peer, m.command, m.payload, channel);
	}

	// One frame; false once the client has left.
	bool frame()
	{
		const auto start = std::chrono::steady_clock::now();
		const double start_cpu = thread_cpu_seconds();
		try {
			client->step(0.05f);
		} catch (const ClientSessionError &e) {
			reason = e.what();
		}
		m_handlers.drain(*client, particles.get());
		if (each_frame)
			each_frame();
		particles->step(0.05f);
		longest_frame = std::max(longest_frame, thread_cpu_seconds() - start_cpu);
		longest_frame_wall = std::max(longest_frame_wall,
				std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		frames++;
		peak_resident = std::max(peak_resident, resident_bytes());
		server.receiveFor(1);
		takeAnswersAndProbe();
		return reason.empty();
	}

	// From now on the server keeps one probe in flight: a sound at a place
	// the client cannot play at, which the message's own handler reports
	// finished at once. Its round trip is how long the client took to get
	// to a message the server sent, timed in the client thread's processor
	// time (a loaded machine does not stretch it) and in wall time.
	void startProbing()
	{
		m_probing = true;
		takeAnswersAndProbe();
	}

	// Stops probing once the probe in flight is answered, then checks that
	// every probe was answered within a second of the client's work and
	// that no frame held the client half a second, and prints the figures
	// under `what`. A client that left (a row that ends the session) has
	// its figures printed only: what it did before leaving is bounded by
	// the refusals it takes.
	void expectAnsweredThroughout(const std::string &what)
	{
		m_probing = false;
		const bool answered = wait_until([&] { return !frame() || m_probe_in_flight == 0; },
				k_patience, std::chrono::milliseconds(0));
		std::printf("[ answers  ] %s: %u probes answered, the slowest after %.3f s (CPU; %.3f s "
					"of wall time), longest frame %.3f s (CPU; %.3f s), %u frames%s\n",
				what.c_str(), probes_answered, longest_answer, longest_answer_wall, longest_frame,
				longest_frame_wall, frames, reason.empty() ? "" : ", then left");
		if (!reason.empty())
			return;
		EXPECT_TRUE(answered) << "the client never answered its last probe";
		EXPECT_GE(probes_answered, 1u) << "no probe was answered";
		EXPECT_LT(longest_answer, 1.0) << "the client took " << longest_answer
				<< " s of its processor time to answer";
		EXPECT_LT(longest_frame, 0.5) << "a frame stalled the client";
	}

	bool markerArrived() { return client->getEnv().getTimeOfDay() == k_marker_time; }

	// It has not left, and ten further frames are drawn.
	void expectPlaysOn()
	{
		EXPECT_EQ(reason, "");
		const unsigned so_far = frames;
		for (int i = 0; i < 10; i++)
			frame();
		EXPECT_EQ(frames, so_far + 10);
		EXPECT_EQ(reason, "");
	}

	ClientEventHandlers &handlers() { return m_handlers; }
	const NodeVisualsFromTextures &drawing() const { return m_drawing; }
	// Called in every frame after the client's events were handled.
	std::function<void()> each_frame;

	// A few frames, then the messages and the marker after them, the
	// probes running from then on; the resident bytes before they were
	// sent, from which the peak counts.
	u64 settleThenSend(const Messages &messages)
	{
		for (int i = 0; i < 5; i++)
			frame();
		// Memory earlier rows freed goes back first, so that this row's
		// growth shows.
		malloc_trim(0);
		const u64 before = resident_bytes();
		peak_resident = before;
		startProbing();
		for (const Message &m : messages)
			send(m);
		send({TOCLIENT_TIME_OF_DAY, WirePayload().u16v(k_marker_time).f32v(0.0f).str()});
		return before;
	}

private:
	void takeAnswersAndProbe()
	{
		for (; m_answers_read < server.received.size(); m_answers_read++) {
			const ScriptedServer::Received &r = server.received[m_answers_read];
			if (r.command != TOSERVER_REMOVED_SOUNDS || r.payload.size() < 2)
				continue;
			const u8 *b = (const u8 *)r.payload.data();
			const size_t count = std::min<size_t>(((size_t)b[0] << 8) | b[1],
					(r.payload.size() - 2) / 4);
			for (size_t i = 0; i < count; i++) {
				const u8 *id = b + 2 + 4 * i;
				const s32 server_id = (s32)(((u32)id[0] << 24) | ((u32)id[1] << 16) |
						((u32)id[2] << 8) | id[3]);
				if (m_probe_in_flight == 0 || server_id != m_probe_in_flight)
					continue;
				longest_answer = std::max(longest_answer, thread_cpu_seconds() - m_probe_sent_cpu);
				longest_answer_wall = std::max(longest_answer_wall,
						std::chrono::duration<double>(
								std::chrono::steady_clock::now() - m_probe_sent_wall).count());
				probes_answered++;
				m_probe_in_flight = 0;
			}
		}
		if (!m_probing || m_probe_in_flight != 0)
			return;
		// Not ephemeral: the server hears of its end.
		m_probe_in_flight = k_first_probe + (s32)probes_answered;
		send({TOCLIENT_PLAY_SOUND, WirePayload().s32v(m_probe_in_flight).str16("probe")
						.f32v(1.0f).u8v(k_unplayable_location).v3(v3f(0, 0, 0)).u16v(0).u8v(0)
						.f32v(0.0f).f32v(1.0f).str()});
		m_probe_sent_cpu = thread_cpu_seconds();
		m_probe_sent_wall = std::chrono::steady_clock::now();
	}

	// Sound ids of the probes, far from any a row sends.
	static constexpr s32 k_first_probe = 1 << 30;
	static constexpr u8 k_unplayable_location = 3;
	bool m_probing = false;
	s32 m_probe_in_flight = 0;
	double m_probe_sent_cpu = 0;
	std::chrono::steady_clock::time_point m_probe_sent_wall;
	size_t m_answers_read = 0;

public:
	ClientFixture f;
	ScriptedServer server;
	KeptMediaSinks media;
	std::unique_ptr<Client> client;
	std::unique_ptr<ParticleManager> particles;
	std::string reason;
	unsigned frames = 0;
	// The costliest frame in the client thread's processor time, which the
	// other processes of a loaded machine do not stretch, and in wall time.
	double longest_frame = 0;
	double longest_frame_wall = 0;
	u64 peak_resident = 0;
	// The probes' round trips: how many, and the slowest in the client
	// thread's processor time and in wall time.
	unsigned probes_answered = 0;
	double longest_answer = 0;
	double longest_answer_wall = 0;

private:
	video::IVideoDriver *m_driver;
	engine::scene::ISceneManager *m_smgr;
	ParticleTextures m_textures;
	NodeVisualsFromTextures m_drawing;
	PlainShaders m_shaders;
	LockedPcgRandom m_rng;
	ClientEventHandlers m_handlers;
	session_t m_peer = 0;
	std::string m_saved_mesh_chunk;
};

// The client has left naming that message ("The server sent more data
// than allowed (" and its name), or, with none, plays on: ten more frames
// are drawn without an end.
void expect_left_or_playing_on(HostileSession &s, const char *leaves_naming)
{
	if (leaves_naming) {
		EXPECT_NE(s.reason.find(std::string("The server sent more data than allowed (") +
						  leaves_naming),
				std::string::npos)
				<< s.reason;
		return;
	}
	s.expectPlaysOn();
}

// Objects first..last, each with the init data `init` makes of its id,
// added 500 to a message.
Messages objects_added(u16 first, u16 last, const std::function<std::string(u16)> &init)
{
	Messages out;
	for (u32 start = first; start <= last; start += 500) {
		const u16 count = (u16)std::min<u32>(500, last - start + 1);
		WirePayload m;
		m.u16v(0).u16v(count);
		for (u32 id = start; id < start + count; id++)
			m.u16v((u16)id).u8v(ACTIVEOBJECT_TYPE_GENERIC).str32(init((u16)id));
		out.push_back({TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, m.str()});
	}
	return out;
}

// Objects 1..count, each attached to the one before: a chain as long as
// the server likes.
Messages attachment_chain(u16 count)
{
	return objects_added(1, count, [](u16 id) {
		std::vector<std::string> messages;
		if (id > 1)
			messages.push_back(attachment_message(id - 1u, v3f(0, 1, 0)));
		return object_init_data("test:link", false, id, v3f(0, 0, 0), v3f(0, 0, 0), 10,
				messages);
	});
}

// Objects 1..count, each then attached to the one after it, bottom first:
// every object is attached to one that has no parent yet, so each chain
// grows from its bottom (the depth below the attached object is what
// counts). The attachments go 500 to a message.
Messages attachment_chain_from_the_bottom(u16 count)
{
	Messages out = objects_added(1, count, [](u16 id) {
		return object_init_data("test:link", false, id, v3f(0, 0, 0), v3f(0, 0, 0), 10, {});
	});
	for (u32 start = 1; start < count; start += 500) {
		WirePayload m;
		for (u32 id = start; id < std::min<u32>(start + 500, count); id++)
			m.u16v((u16)id).str16(attachment_message(id + 1, v3f(0, 1, 0)));
		out.push_back({TOCLIENT_ACTIVE_OBJECT_MESSAGES, m.str()});
	}
	return out;
}

// A root (object 1) with `chains` chains of `length` below it, every
// object attached in its init data as servers send it, and two anchors
// (2 and 3); then the root attached to the anchors in turn `times` times,
// 1,000 attachments to a message. Each attachment is allowed: the chain
// from an anchor down is length + 2 deep.
constexpr u16 k_first_link = 4;

Messages wide_tree_reattached(u16 chains, u16 length, u32 times)
{
	const u16 last = (u16)(k_first_link + chains * length - 1);
	Messages out = objects_added(1, last, [&](u16 id) {
		std::vector<std::string> messages;
		if (id >= k_first_link) {
			const u16 place = (u16)((id - k_first_link) % length);
			messages.push_back(attachment_message(place == 0 ? 1 : id - 1u, v3f(0, 1, 0)));
		}
		return object_init_data("test:link", false, id, v3f(0, 0, 0), v3f(0, 0, 0), 10,
				messages);
	});
	for (u32 start = 0; start < times; start += 1000) {
		WirePayload m;
		for (u32 i = start; i < std::min<u32>(start + 1000, times); i++)
			m.u16v(1).str16(attachment_message(i % 2 ? 3 : 2, v3f(0, 1, 0)));
		out.push_back({TOCLIENT_ACTIVE_OBJECT_MESSAGES, m.str()});
	}
	return out;
}

// Whether the object's visual hangs, through its parents, from the scene's
// root: one that does not is never drawn.
bool shown_in_scene(HostileSession &s, u16 id)
{
	const ClientActiveObject *obj = s.client->getEnv().getActiveObject(id);
	const engine::scene::ISceneNode *node = obj ? obj->getSceneNode() : nullptr;
	while (node && node->getParent())
		node = node->getParent();
	return node && node == s.client->getSceneManager()->getRootSceneNode();
}

// A mount (1) with a rider (2) attached in its init data, then the rider
// added a second time (found by fuzzing attachment sequences), then the
// mount removed or its visual changed.
Messages duplicate_rider_then(bool remove_mount)
{
	const auto entity = [](u16 id, std::vector<std::string> messages) {
		return object_init_data("test:link", false, id, v3f(0, 0, 0), v3f(0, 0, 0), 10,
				messages);
	};
	Messages out = objects_added(1, 1, [&](u16 id) { return entity(id, {}); });
	for (int i = 0; i < 2; i++)
		for (Message &m : objects_added(2, 2, [&](u16 id) {
			     return entity(id, {attachment_message(1, v3f(0, 1, 0))});
		     }))
			out.push_back(std::move(m));
	if (remove_mount) {
		out.push_back({TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD,
				WirePayload().u16v(1).u16v(1).u16v(0).str()});
	} else {
		ObjectProperties cube;
		cube.visual = OBJECTVISUAL_CUBE;
		out.push_back({TOCLIENT_ACTIVE_OBJECT_MESSAGES,
				WirePayload().u16v(1).str16(properties_message(cube)).str()});
	}
	return out;
}

// The longest chain among the client's objects 1..count.
size_t deepest_chain(HostileSession &s, u16 count)
{
	size_t deepest = 0;
	for (u32 id = 1; id <= count; id++) {
		size_t depth = 0;
		for (const ActiveObject *o = s.client->getEnv().getActiveObject((u16)id); o;
				o = o->getParent())
			depth++;
		deepest = std::max(deepest, depth);
	}
	return deepest;
}

// One falling physical object whose collision box reaches 10^5 nodes each
// way (found by fuzzing the object messages: each step gathered the nodes
// of the whole box, 3 GiB of candidates).
Messages object_with_a_huge_box()
{
	ObjectProperties prop;
	prop.physical = true;
	prop.collisionbox = aabb3f(-1e5f, -1e5f, -1e5f, 1e5f, 1e5f, 1e5f);
	const std::string falling = ObjectBytes().u8(GenericCAO::CMD_UPDATE_POSITION)
			.v3(0, 0, 0).v3(3, -10, 4).v3(0, -98.1f, 0).v3(0, 0, 0).u8(0).u8(0).f32(0.1f).str();
	return objects_added(1, 1, [&](u16 id) {
		return object_init_data("test:giant", false, id, v3f(0, 0, 0), v3f(0, 0, 0), 10,
				{properties_message(prop), falling});
	});
}

// Blocks of stone from (-3, -3, -3) to (2, 2, 2): a loaded map for
// objects to move through, every node of it walkable.
Messages stone_blocks(HostileSession &s)
{
	Messages out;
	const content_t stone = s.f.game.node("test:stone");
	for (s16 x = -3; x <= 2; x++)
	for (s16 y = -3; y <= 2; y++)
	for (s16 z = -3; z <= 2; z++)
		out.push_back({TOCLIENT_BLOCKDATA, block_message({x, y, z}, stone, 0)});
	return out;
}

// Where moving object `id` starts: on a grid of 20 x 20 nodes about the
// origin, inside the stone.
v3f moving_object_start(u16 id)
{
	return v3f((f32)(id % 20) - 10.0f, 0.0f, (f32)(id / 20 % 20) - 10.0f) * BS;
}

constexpr f32 k_moving_object_speed = 11.5f; // |(3, -10, 4)|, units a second
constexpr f32 k_moving_object_gravity = 98.1f;

// The stone blocks, then objects 1..count, physical, with a box `half`
// nodes each way, moving at (3, -10, 4) units a second and falling.
Messages moving_physical_objects(HostileSession &s, u16 count, f32 half,
		bool collide_with_objects)
{
	Messages out = stone_blocks(s);
	ObjectProperties prop;
	prop.physical = true;
	prop.collide_with_objects = collide_with_objects;
	prop.collisionbox = aabb3f(-half, -half, -half, half, half, half);
	const std::string properties = properties_message(prop);
	for (Message &m : objects_added(1, count, [&](u16 id) {
		     const v3f p = moving_object_start(id);
		     const std::string moving = ObjectBytes().u8(GenericCAO::CMD_UPDATE_POSITION)
				     .v3(p.X, p.Y, p.Z).v3(3, -10, 4).v3(0, -k_moving_object_gravity, 0)
				     .v3(0, 0, 0).u8(0).u8(0).f32(0.1f).str();
		     return object_init_data("test:mover", false, id, p, v3f(0, 0, 0), 10,
				     {properties, moving});
	     }))
		out.push_back(std::move(m));
	return out;
}

// Twenty frames on, the objects 1..count keep moving sensibly: at least
// one a frame has moved (the first move of a frame always starts), and
// none farther than it could have fallen since the session began.
void expect_moving_sensibly(HostileSession &s, u16 count)
{
	for (int i = 0; i < 20; i++)
		s.frame();
	const f32 t = (f32)s.frames * 0.05f;
	const f32 reach = k_moving_object_speed * t + 0.5f * k_moving_object_gravity * t * t;
	u32 moved = 0;
	f32 farthest = 0;
	for (u16 id = 1; id <= count; id++) {
		auto *obj = static_cast<GenericCAO *>(s.client->getEnv().getActiveObject(id));
		ASSERT_NE(obj, nullptr);
		const f32 d = obj->getPosition().getDistanceFrom(moving_object_start(id));
		moved += d > 0 ? 1 : 0;
		farthest = std::max(farthest, d);
	}
	EXPECT_GE(moved, 20u);
	EXPECT_LE(farthest, reach);
	std::printf("[ figures  ] %u of %u objects moved in %u frames, the farthest %.0f units "
				"(%.0f at most)\n",
			moved, (unsigned)count, s.frames, farthest, reach);
}

// Timed spawners 1..count of `amount` particles over 1,000 s each.
Messages spawners(u32 count, u16 amount)
{
	Messages out;
	for (u32 id = 1; id <= count; id++) {
		ParticleSpawnerParameters p;
		p.amount = amount;
		p.time = 1000.0f;
		p.texture.string = "spark.png";
		out.push_back({TOCLIENT_ADD_PARTICLESPAWNER, spawner_message(p, id)});
	}
	return out;
}

struct HostileRow
{
	const char *what;
	Messages (*messages)(HostileSession &);
	// The message the client leaves naming, or null: it plays on.
	const char *leaves_naming;
	// What the client holds afterwards, checked when it plays on.
	std::function<void(HostileSession &)> check;
};

constexpr u64 k_row_budget = 192ull << 20;

} // namespace

TEST(HostileServerOnLoopback, TheClientStaysWithinItsBudgetAndKeepsDrawing)
{
	// Each row would hold several hundred megabytes (or gigabytes) without
	// its bound, or stop the frames.
	const HostileRow rows[] = {
		{"map blocks inflating to 17 MiB each",
				[](HostileSession &) {
					return repeated(TOCLIENT_BLOCKDATA,
							WirePayload().v3s16v({1, 2, 3})
									.raw(hostile_zstd(std::string(server_limits::k_block_inflate + 1, '\0')))
									.u8v(0).str(),
							server_limits::k_refusals_before_leaving);
				},
				"TOCLIENT_BLOCKDATA", nullptr},
		{"node metadata inflating past 64 MiB",
				[](HostileSession &) {
					return repeated(TOCLIENT_NODEMETA_CHANGED,
							WirePayload().str32(hostile_zlib(
									std::string(server_limits::k_nodemeta_inflate + 1, '\0'))).str(),
							server_limits::k_refusals_before_leaving);
				},
				"TOCLIENT_NODEMETA_CHANGED", nullptr},
		{"an inventory of 40 lists of 65,535 slots (3 KB, 1 GB unbounded)",
				[](HostileSession &) {
					return repeated(TOCLIENT_INVENTORY, inventory_text(40, INVENTORY_LIST_MAX_SIZE),
							server_limits::k_refusals_before_leaving);
				},
				"TOCLIENT_INVENTORY", nullptr},
		{"node metadata with an inventory of 65,535 slots in each of 32 nodes",
				[](HostileSession &) {
					return repeated(TOCLIENT_NODEMETA_CHANGED,
							WirePayload().str32(hostile_zlib(metadata_with_inventories(32,
									INVENTORY_LIST_MAX_SIZE))).str(),
							server_limits::k_refusals_before_leaving);
				},
				"TOCLIENT_NODEMETA_CHANGED", nullptr},
		{"40 detached inventories of 65,535 slots",
				[](HostileSession &) {
					Messages out;
					for (int i = 0; i < 40; i++)
						out.push_back({TOCLIENT_DETACHED_INVENTORY,
								WirePayload().str16("d" + std::to_string(i)).u8v(1).u16v(0)
										.raw(inventory_text(1, INVENTORY_LIST_MAX_SIZE)).str()});
					return out;
				},
				"TOCLIENT_DETACHED_INVENTORY", nullptr},
		{"1,000 spawners of 65,535 particles (256 MB before their bounds)",
				[](HostileSession &) { return spawners(1000, 65535); }, nullptr,
				[](HostileSession &s) {
					// Their emissions together are bounded too.
					EXPECT_EQ(s.particles->spawnerCount(),
							server_limits::k_spawner_emissions / 65535);
				}},
		{"6,000 spawners of 40 particles",
				[](HostileSession &) { return spawners(6000, 40); }, nullptr,
				[](HostileSession &s) {
					EXPECT_EQ(s.particles->spawnerCount(), server_limits::k_particle_spawners);
				}},
		{"a chain of 2,000 attached objects",
				[](HostileSession &) { return attachment_chain(2000); }, nullptr,
				[](HostileSession &s) {
					EXPECT_EQ(s.client->getEnv().getObjectManager().size(), 2000u);
				}},
		// The collision sweep and the attachment chains: each row would
		// stop the frames (or take gigabytes) without its bound.
		{"an object whose collision box reaches 10^5 nodes",
				[](HostileSession &) { return object_with_a_huge_box(); }, nullptr,
				[](HostileSession &s) {
					EXPECT_NE(s.client->getEnv().getActiveObject(1), nullptr);
				}},
		{"a chain of 33 attached from its bottom",
				[](HostileSession &) { return attachment_chain_from_the_bottom(33); }, nullptr,
				[](HostileSession &s) { EXPECT_EQ(deepest_chain(s, 33), 32u); }},
		{"a chain of 2,000 attached from its bottom",
				[](HostileSession &) { return attachment_chain_from_the_bottom(2000); }, nullptr,
				[](HostileSession &s) { EXPECT_EQ(deepest_chain(s, 2000), 32u); }},
		{"a chain of 10,000 attached from its bottom",
				[](HostileSession &) { return attachment_chain_from_the_bottom(10000); }, nullptr,
				[](HostileSession &s) {
					EXPECT_EQ(s.client->getEnv().getObjectManager().size(), 10000u);
					EXPECT_EQ(deepest_chain(s, 10000), 32u);
				}},
		{"a root with 250 chains of 30 below, attached 3,000 times to two others in turn",
				[](HostileSession &) { return wide_tree_reattached(250, 30, 3000); }, nullptr,
				[](HostileSession &s) {
					EXPECT_EQ(s.client->getEnv().getObjectManager().size(), 7503u);
					const ClientActiveObject *root = s.client->getEnv().getActiveObject(1);
					ASSERT_NE(root, nullptr);
					EXPECT_EQ(root->getParent(), s.client->getEnv().getActiveObject(3));
					EXPECT_EQ(deepest_chain(s, 7503), 32u);
				}},
		{"a rider added twice, then its mount's visual changed",
				[](HostileSession &) { return duplicate_rider_then(false); }, nullptr,
				[](HostileSession &s) {
					const ClientActiveObject *mount = s.client->getEnv().getActiveObject(1);
					const ClientActiveObject *rider = s.client->getEnv().getActiveObject(2);
					ASSERT_NE(rider, nullptr);
					EXPECT_EQ(rider->getParent(), mount);
					EXPECT_EQ(mount->getAttachmentChildIds().count(2), 1u);
					EXPECT_TRUE(shown_in_scene(s, 2)) << "the rider is no longer drawn";
				}},
		{"a rider added twice, then its mount removed",
				[](HostileSession &) { return duplicate_rider_then(true); }, nullptr,
				[](HostileSession &s) {
					EXPECT_EQ(s.client->getEnv().getActiveObject(1), nullptr);
					EXPECT_TRUE(shown_in_scene(s, 2)) << "the rider is no longer drawn";
				}},
		{"20,000 active objects",
				[](HostileSession &) {
					return objects_added(1, 20000, [](u16 id) {
						return object_init_data("test:crowd", false, id, v3f(0, 0, 0),
								v3f(0, 0, 0), 10, {});
					});
				},
				nullptr,
				[](HostileSession &s) {
					EXPECT_EQ(s.client->getEnv().getObjectManager().size(),
							server_limits::k_active_objects);
				}},
		// The collision work of all objects' moves in a frame: each row
		// would hold frames for seconds without its bound.
		{"400 moving objects with the largest box (64 nodes each way) in stone",
				[](HostileSession &s) {
					return moving_physical_objects(s, 400, ObjectProperties::COLLISION_BOX_LIMIT,
							false);
				},
				nullptr, [](HostileSession &s) { expect_moving_sensibly(s, 400); }},
		{"16,384 small moving objects that collide with each other, in stone",
				[](HostileSession &s) { return moving_physical_objects(s, 16384, 0.4f, true); },
				nullptr, [](HostileSession &s) { expect_moving_sensibly(s, 16384); }},
		{"a block at the map's low edge, (-1937, -1937, -1937)",
				[](HostileSession &s) {
					return Messages{{TOCLIENT_BLOCKDATA,
							block_message({-1937, -1937, -1937}, s.f.game.node("test:stone"), 0,
									std::string(1, '\0'), CONTENT_AIR)}};
				},
				nullptr,
				[](HostileSession &s) {
					EXPECT_NE(s.client->getEnv().getMap().getBlockNoCreateNoEx({-1937, -1937, -1937}),
							nullptr);
					// Its cell's mesh was made and taken in (the client
					// acknowledges the block then) without a block beyond.
					EXPECT_TRUE(wait_until([&] {
						return !s.frame() || !s.server.receivedOf(TOSERVER_GOTBLOCKS).empty();
					}));
					EXPECT_EQ(s.reason, "");
				}},
	};
	for (const HostileRow &row : rows) {
		SCOPED_TRACE(row.what);
		HostileSession s;
		ASSERT_TRUE(s.greet());
		const u64 before = s.settleThenSend(row.messages(s));

		const bool ended = wait_until([&] {
			return !s.frame() || s.markerArrived();
		}, k_patience, std::chrono::milliseconds(0));
		ASSERT_TRUE(ended) << "neither the marker nor the end arrived";
		expect_left_or_playing_on(s, row.leaves_naming);
		if (!row.leaves_naming && row.check)
			row.check(s);
		s.expectAnsweredThroughout(row.what);
		EXPECT_GT(s.frames, 5u);
		EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
		EXPECT_LT(s.peak_resident - before, k_row_budget)
				<< "grew by " << ((s.peak_resident - before) >> 20) << " MiB";
		std::printf("[ figures  ] %s: grew by %.1f MiB, longest frame %.3f s (CPU), %u frames\n",
				row.what, (double)(s.peak_resident - before) / (1 << 20), s.longest_frame,
				s.frames);
	}
}

// A join whose one media file comes, each time the client asks, with bytes
// that fail its check: the client does not take them, and the wait the
// game runs ends after its time-out (2 s here instead of 120 s) with the
// reason naming the file, the frames going on meanwhile.
TEST(HostileServerOnLoopback, AMediaFileFailingItsCheckEndsTheJoin)
{
	HostileSession s;
	ASSERT_TRUE(s.greet(false));
	s.send({TOCLIENT_ANNOUNCE_MEDIA, WirePayload().u16v(1).str16("stone.png")
					.str16(base64_encode(std::string(20, 'x'))).str16("").str()});
	ContentStallWatch watch(2.0f);
	std::string failure;
	size_t answered = 0;
	ASSERT_TRUE(wait_until([&] {
		s.frame();
		const size_t asked = s.server.receivedOf(TOSERVER_REQUEST_MEDIA).size();
		for (; answered < asked; answered++)
			s.send({TOCLIENT_MEDIA, WirePayload().u16v(1).u16v(0).u32v(1).str16("stone.png")
							.str32("not the announced bytes").str()});
		failure = s.client->contentWaitFailure(watch, 0.05f);
		return !failure.empty() || !s.reason.empty();
	}));
	EXPECT_EQ(s.reason, "");
	EXPECT_NE(failure.find("The server's content stopped arriving for 2 seconds: the media "
						   "file \"stone.png\" kept failing its check"),
			std::string::npos)
			<< failure;
	EXPECT_GE(answered, 1u);
	EXPECT_LT(s.longest_frame, 1.0);
}

// Images a server asks the client to make: node tiles at the join, HUD
// images and form images, through the real texture source over a driver
// whose textures hold their pixels (as a software renderer's do). Each row
// checks the process's growth while they are made, the images' budget,
// that the join's pass kept redrawing its load screen and that frames go
// on. The HUD and form rows take the string from the client's own event
// and ask the texture source for it every frame, as the HUD and the form
// draw it.
namespace
{

// A 4096 x 4096 image inverted 1,000 times: seconds of work unbounded.
std::string inverted_thousand_times()
{
	std::string text = "[fill:4096x4096:#804020";
	for (int i = 0; i < 1000; i++)
		text += "^[invert:rgb";
	return text;
}

// One message of `count` normal nodes whose first tile is tile(i) (a node's
// record is at most 64 KiB) and the others the same, or the plain image
// others when given.
Messages node_tiles(int count, const std::function<std::string(int)> &tile,
		const char *others = nullptr)
{
	std::unique_ptr<NodeDefManager> ndef = createNodeDefManager();
	for (int i = 0; i < count; i++) {
		ContentFeatures f;
		f.name = "hostile:tiled_" + std::to_string(i);
		f.drawtype = NDT_NORMAL;
		for (int t = 0; t < 6; t++)
			f.tiledef[t].name = t > 0 && others ? std::string(others) : tile(i);
		ndef->set(f.name, std::move(f));
	}
	std::ostringstream os(std::ios::binary);
	ndef->serialize(os, 46);
	return {{TOCLIENT_NODEDEF, WirePayload().str32(hostile_zlib(os.str())).str()}};
}

// What the HUD and forms of a row draw; filled by the event handlers.
std::vector<std::string> *g_drawn_images = nullptr;

void take_hud_image(void *, ClientEvent &event)
{
	g_drawn_images->push_back(event.hudadd->text);
}

// The image of a form "image[0,0;4,4;<text>]", its escapes removed as the
// form's reader removes them.
void take_form_image(void *, ClientEvent &event)
{
	const std::string &form = event.show_formspec.formspec;
	const std::string head = "image[0,0;4,4;";
	const size_t start = form.find(head) + head.size();
	std::string text;
	for (size_t i = start; i + 1 < form.size(); i++) {
		if (form[i] == '\\')
			i++;
		text += form[i];
	}
	g_drawn_images->push_back(text);
}

std::string form_escaped(const std::string &text)
{
	std::string out;
	for (char c : text) {
		if (c == '[' || c == ']' || c == ';' || c == ',' || c == '\\')
			out += '\\';
		out += c;
	}
	return out;
}

struct ImageRow
{
	const char *what;
	Messages messages;
	// Node definitions: the content arrives with them (the join's pass).
	bool join;
	u64 growth_budget;
};

} // namespace

TEST(HostileServerOnLoopback, ImagesTheServerAsksForStayWithinTheImageBudget)
{
	const std::string inverted = inverted_thousand_times();
	const ImageRow rows[] = {
		{"node tiles of 198 distinct [combine:4096x4096 strings (12 GiB unbounded)",
				node_tiles(198, [](int i) {
					return "[combine:4096x4096:0,0=tile_" + std::to_string(i) + ".png";
				}),
				true, SourceImageCache::DEFAULT_BUDGET + (192ull << 20)},
		{"a node tile of a 4096 x 4096 image inverted 1,000 times",
				node_tiles(1, [&](int) { return inverted; }, "stone.png"), true, 192ull << 20},
		{"a HUD image of a 4096 x 4096 image inverted 1,000 times",
				{{TOCLIENT_HUDADD, WirePayload().u32v(1).u8v(HUD_ELEM_IMAGE).v2(v2f(0.5f, 0.5f))
								.str16("hostile").v2(v2f(1, 1)).str16(inverted).u32v(0).u32v(0)
								.u32v(0).v2(v2f(0, 0)).v2(v2f(0, 0)).v3(v3f(0, 0, 0)).s32v(0).s32v(0)
								.str()}},
				false, 192ull << 20},
		{"a form image of a 4096 x 4096 image inverted 1,000 times",
				{{TOCLIENT_SHOW_FORMSPEC,
						WirePayload().str32("size[8,8]image[0,0;4,4;" + form_escaped(inverted) + "]")
								.str16("hostile:form").str()}},
				false, 192ull << 20},
	};
	for (const ImageRow &row : rows) {
		SCOPED_TRACE(row.what);
		MemoryDriverHolder driver;
		std::unique_ptr<IWritableTextureSource> textures(createTextureSource(driver.get()));
		std::vector<std::string> drawn;
		g_drawn_images = &drawn;
		{
			HostileSession s(textures.get());
			s.handlers().set(ClientEventType::HudAdd, take_hud_image);
			s.handlers().set(ClientEventType::ShowFormSpec, take_form_image);
			s.each_frame = [&] {
				for (const std::string &text : drawn)
					textures->getTexture(text);
			};
			ASSERT_TRUE(s.greet(!row.join));
			for (int i = 0; i < 5; i++)
				s.frame();
			malloc_trim(0);
			const u64 before = resident_bytes();
			s.peak_resident = before;
			for (const Message &m : row.messages)
				s.send(m);
			if (row.join) {
				ASSERT_TRUE(wait_until([&] {
					s.frame();
					return s.client->nodedefReceived();
				}));
				s.client->afterContentReceived();
				s.peak_resident = std::max(s.peak_resident, resident_bytes());
				EXPECT_LT(s.drawing().longest_without_screen, 1.0) << "the load screen stopped";
			}
			s.send({TOCLIENT_TIME_OF_DAY, WirePayload().u16v(k_marker_time).f32v(0.0f).str()});
			ASSERT_TRUE(wait_until([&] { return !s.frame() || s.markerArrived(); }, k_patience,
					std::chrono::milliseconds(0)));
			s.expectPlaysOn();
			if (!row.join)
				EXPECT_EQ(drawn.size(), 1u) << "the client's event did not arrive";
			EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
			EXPECT_LE(textures->imageBytesCharged(), SourceImageCache::DEFAULT_BUDGET);
			EXPECT_LT(s.peak_resident - before, row.growth_budget)
					<< "grew by " << ((s.peak_resident - before) >> 20) << " MiB";
			std::cout << "[ figures  ] " << row.what << ": grew by "
					<< ((s.peak_resident - before) >> 20) << " MiB, images charged "
					<< (textures->imageBytesCharged() >> 20) << " MiB, longest frame "
					<< s.longest_frame << " s, longest load-screen gap "
					<< s.drawing().longest_without_screen << " s" << std::endl;
		}
		g_drawn_images = nullptr;
	}
}

// Texture work a server asks for across many strings, each within a
// string's own bound: a form and the HUD ask for their images every frame
// (as they draw them) from the real texture source, whose frame begins as
// the game loop begins it, with the frame's real time. A frame makes what
// fits it and the rest waits; the session's account lets no more than its
// burst and its rate through, so the client answers and draws throughout;
// a texture the images' budget will refuse is refused without its work. A
// game's form of 16,384 images is made at once.
namespace
{

// Each a little under a string's bound of 2^28 (2049 x 2047 pixels made,
// gone over 60 times and resized), told apart by two opacities on the
// last pixel.
std::string just_under_the_bound(int i)
{
	std::string text = "[combine:2049x2047";
	for (int n = 0; n < 60; n++)
		text += "^[invert:rgb";
	return text + "^[resize:1x1^[opacity:" + std::to_string(i % 256) + "^[opacity:" + std::to_string(i / 256);
}

// 4096 x 4096 (64 MiB) after 7 passes of 2^24 pixels: under half the
// bound, some 0.15 s to make.
std::string large_image(int i)
{
	std::string text = "[fill:4096x4096:#0000" + hex_encode(std::string(1, (char)i));
	for (int n = 0; n < 6; n++)
		text += "^[invert:rgb";
	return text;
}

// A game's picture: a 16 x 16 tile with an overlay and a tint.
std::string game_picture(int i)
{
	char text[96];
	std::snprintf(text, sizeof(text), "[fill:16x16:#%06x^[fill:8x8:4,4:#203040^[colorize:#a08060:%d",
			(unsigned)(i * 2654435761u) & 0xFFFFFFu, 40 + i % 120);
	return text;
}

Messages form_of_images(int count, const std::function<std::string(int)> &image)
{
	std::string form = "formspec_version[3]size[8,8]";
	for (int i = 0; i < count; i++)
		form += "image[0,0;1,1;" + form_escaped(image(i)) + "]";
	return {{TOCLIENT_SHOW_FORMSPEC, WirePayload().str32(form).str16("hostile:images").str()}};
}

Messages hud_images(int count, const std::function<std::string(int)> &image)
{
	Messages out;
	for (int i = 0; i < count; i++)
		out.push_back({TOCLIENT_HUDADD, WirePayload().u32v(i + 1).u8v(HUD_ELEM_IMAGE).v2(v2f(0.5f, 0.5f))
						.str16("hostile").v2(v2f(1, 1)).str16(image(i)).u32v(0).u32v(0)
						.u32v(0).v2(v2f(0, 0)).v2(v2f(0, 0)).v3(v3f(0, 0, 0)).s32v(0).s32v(0)
						.str()});
	return out;
}

// Every image of a form of image[0,0;1,1;...] elements, unescaped.
void take_form_images(void *, ClientEvent &event)
{
	const std::string &form = event.show_formspec.formspec;
	const std::string head = "image[0,0;1,1;";
	for (size_t at = form.find(head); at != std::string::npos; at = form.find(head, at)) {
		std::string text;
		size_t i = at + head.size();
		for (; i < form.size() && form[i] != ']'; i++) {
			if (form[i] == '\\')
				i++;
			text += form[i];
		}
		g_drawn_images->push_back(text);
		at = i;
	}
}

struct TextureWorkRow
{
	const char *what;
	Messages messages;
	size_t images;
	// The images' budget of the texture source (a form of 30 large images
	// needs only two of them to fill it).
	size_t image_budget;
	// Done once this many are made and none waits (all: a game's form),
	// or, with waiting_left, once this many are made at all.
	size_t made;
	bool waiting_left;
	// Refused for the images' budget, without their work: the client
	// thread's processor time for the row stays under a second, where
	// making them first took four.
	size_t refused;
};

} // namespace

TEST(HostileServerOnLoopback, TextureWorkAcrossStringsIsBoundedPerFrameAndSession)
{
	// Two of the large images, and room for the game's own tiles.
	constexpr size_t k_small_budget = (2 * 64 + 16ull) << 20;
	// As many as the game's HUD takes from a server.
	constexpr int k_hud_images = 4096;
	// Past the session's burst (four) and one second's worth: the account
	// was spent and filled again meanwhile.
	constexpr size_t k_made_past_the_burst = 6;
	const TextureWorkRow rows[] = {
		{"a form of 40 images, each a little under a string's work bound", form_of_images(40, just_under_the_bound),
				40, SourceImageCache::DEFAULT_BUDGET, k_made_past_the_burst, true, 0},
		{"4,096 HUD images, each a little under a string's work bound",
				hud_images(k_hud_images, just_under_the_bound), k_hud_images,
				SourceImageCache::DEFAULT_BUDGET, k_made_past_the_burst, true, 0},
		{"a form of 30 images of 64 MiB, the images' budget holding two", form_of_images(30, large_image), 30,
				k_small_budget, 2, false, 28},
		{"a game's form of 16,384 images", form_of_images(16384, game_picture), 16384,
				SourceImageCache::DEFAULT_BUDGET, 16384, false, 0},
	};
	for (const TextureWorkRow &row : rows) {
		SCOPED_TRACE(row.what);
		MemoryDriverHolder driver;
		std::unique_ptr<IWritableTextureSource> textures(createTextureSource(driver.get(), row.image_budget));
		std::vector<std::string> drawn;
		g_drawn_images = &drawn;
		{
			HostileSession s(textures.get());
			s.handlers().set(ClientEventType::HudAdd, take_hud_image);
			s.handlers().set(ClientEventType::ShowFormSpec, take_form_images);
			auto last_frame = std::chrono::steady_clock::now();
			size_t made = 0;
			s.each_frame = [&] {
				const auto now = std::chrono::steady_clock::now();
				textures->beginFrame(std::chrono::duration<f32>(now - last_frame).count());
				last_frame = now;
				made = 0;
				for (const std::string &text : drawn) {
					u32 id = 0;
					made += textures->getTexture(text, &id) != nullptr && !textures->textureWaits(id);
				}
			};
			ASSERT_TRUE(s.greet());
			vxtest::LogCapture errors(LL_ERROR);
			s.settleThenSend(row.messages);
			const auto sent = std::chrono::steady_clock::now();
			const double sent_cpu = thread_cpu_seconds();
			ASSERT_TRUE(wait_until([&] {
				return !s.frame() || (s.markerArrived() && drawn.size() == row.images && made >= row.made &&
											 (row.waiting_left || textures->texturesWaiting() == 0));
			}, k_patience, std::chrono::milliseconds(0)));
			const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
			const double cpu = thread_cpu_seconds() - sent_cpu;
			s.expectPlaysOn();
			s.expectAnsweredThroughout(row.what);
			EXPECT_EQ(drawn.size(), row.images) << "the client's events did not all arrive";
			if (row.waiting_left) {
				// No more than the account's burst and its rate let through.
				EXPECT_LE(made, 4 + static_cast<size_t>(seconds) + 1);
				EXPECT_GT(textures->texturesWaiting(), 0u);
			} else {
				EXPECT_EQ(made, row.made);
			}
			EXPECT_EQ(errors.count("refused the texture"), row.refused);
			if (row.refused > 0)
				EXPECT_LT(cpu, 1.0) << "the refused textures were made first";
			EXPECT_LE(textures->imageBytesCharged(), row.image_budget);
			std::cout << "[ figures  ] " << row.what << ": " << made << " made, "
					<< textures->texturesWaiting() << " waiting after " << seconds << " s (" << cpu
					<< " s of the client's processor time), longest frame " << s.longest_frame << " s (CPU)"
					<< std::endl;
		}
		g_drawn_images = nullptr;
	}
}

/*
	Media: what a legitimate game sends is taken whole; what passes the
	join's or the session's bounds is refused, and the client draws on.
*/

namespace
{

std::string sha1_of(const std::string &data)
{
	SHA1 sha1;
	sha1.addBytes(data.data(), (uint32_t)data.size());
	std::string digest(SHA1::DIGEST_SIZE, '\0');
	sha1.getDigest((unsigned char *)digest.data());
	return digest;
}

struct MediaBytes
{
	std::string name;
	std::string data; // as it goes on the wire (from protocol 48 a Zstandard frame)
	std::string sha1; // of the file itself
};

// A PNG of one colour, side x side.
std::string png_file(u32 side, u32 colour)
{
	std::vector<u8> rgba((size_t)side * side * 4);
	for (size_t i = 0; i < rgba.size(); i += 4) {
		rgba[i] = (u8)(colour >> 16);
		rgba[i + 1] = (u8)(colour >> 8);
		rgba[i + 2] = (u8)colour;
		rgba[i + 3] = 255;
	}
	return encodePNG(rgba.data(), side, side, 6);
}

// Announcements before protocol 48: names with base64 digests.
Message announcement(const std::vector<MediaBytes> &files)
{
	WirePayload m;
	m.u16v((u16)files.size());
	for (const MediaBytes &f : files)
		m.str16(f.name).str16(base64_encode(f.sha1));
	return {TOCLIENT_ANNOUNCE_MEDIA, m.str16("").str()};
}

// From protocol 48: the names as one Zstandard frame, then raw digests.
Message announcement48(const std::vector<MediaBytes> &files)
{
	WirePayload names;
	names.u32v((u32)files.size());
	for (const MediaBytes &f : files)
		names.u16v((u16)f.name.size());
	for (const MediaBytes &f : files)
		names.raw(f.name);
	WirePayload m;
	m.str32(hostile_zstd(names.str()));
	for (const MediaBytes &f : files)
		m.raw(f.sha1);
	return {TOCLIENT_ANNOUNCE_MEDIA, m.str16("").str()};
}

// The files over the connection, `per_message` to a TOCLIENT_MEDIA.
Messages media_messages(const std::vector<MediaBytes> &files, size_t per_message)
{
	Messages out;
	for (size_t start = 0; start < files.size(); start += per_message) {
		const size_t n = std::min(per_message, files.size() - start);
		WirePayload m;
		m.u16v(1).u16v(0).u32v((u32)n);
		for (size_t i = start; i < start + n; i++)
			m.str16(files[i].name).str32(files[i].data);
		out.push_back({TOCLIENT_MEDIA, m.str()});
	}
	return out;
}

Message media_push(const MediaBytes &f, u32 token)
{
	return {TOCLIENT_MEDIA_PUSH,
			WirePayload().str16(f.sha1).str16(f.name).u8v(0).u32v(token).str()};
}

// The tokens of the acknowledgements the server received; each message
// is checked to hold 1 to 255 of them.
std::vector<u32> acknowledged_tokens(const ScriptedServer &server, size_t *messages = nullptr)
{
	std::vector<u32> tokens;
	const auto have = server.receivedOf(TOSERVER_HAVE_MEDIA);
	for (const auto &r : have) {
		const size_t count = (u8)r.payload[0];
		EXPECT_GE(count, 1u);
		EXPECT_EQ(r.payload.size(), 1 + 4 * count);
		for (size_t i = 0; i < count; i++) {
			const u8 *b = (const u8 *)r.payload.data() + 1 + 4 * i;
			tokens.push_back(((u32)b[0] << 24) | ((u32)b[1] << 16) | ((u32)b[2] << 8) | b[3]);
		}
	}
	if (messages)
		*messages = have.size();
	std::sort(tokens.begin(), tokens.end());
	return tokens;
}

// Models of `size` bytes of one value each, as Zstandard frames of a few
// kilobytes: a server can send gigabytes of them in a few messages.
std::vector<MediaBytes> big_models(const char *prefix, size_t count, size_t size)
{
	std::vector<MediaBytes> files;
	for (size_t i = 0; i < count; i++) {
		const std::string plain(size, (char)('a' + i % 26));
		std::string with_id = plain;
		with_id.replace(0, std::min<size_t>(8, size), std::to_string(10000000 + i).substr(0, 8));
		files.push_back({prefix + std::to_string(i) + ".obj", hostile_zstd(with_id), sha1_of(with_id)});
	}
	return files;
}

std::string form_of_elements(size_t elements)
{
	std::string form = "formspec_version[6]size[12,10]";
	for (size_t i = 2; i < elements; i++)
		form += "box[0,0;1,1;#" + std::string(i % 2 ? "fff" : "000") + "]";
	return form;
}

std::string g_shown_form;

u64 resident_mib(u64 bytes)
{
	return bytes >> 20;
}

} // namespace

// A large legitimate game through the real client on loopback: a game's
// worth of definitions (4,000 nodes, 4,000 items) and 5,000 textures of 16
// to 128 pixels at the join, then a mod pushing 2,000 small images at once
// (and, alone, 300), a form of exactly 16,384 elements and 16,384 objects.
// The client takes all of it, acknowledges every push in messages of at
// most 255 tokens, and stays in the game with its frames going on.
TEST(LegitimateServerOnLoopback, AGameOfThisSizeIsTakenWhole)
{
	struct Case
	{
		size_t pushes;
		bool whole_game;
	};
	for (const Case c : {Case{300, false}, Case{2000, true}}) {
		SCOPED_TRACE(c.pushes);
		HostileSession s;
		g_shown_form.clear();
		s.handlers().set(ClientEventType::ShowFormSpec, [](void *, ClientEvent &e) {
			g_shown_form = e.show_formspec.formspec;
		});
		ASSERT_TRUE(s.greet(!c.whole_game));
		if (c.whole_game)
			s.client->setState(LC_Init);
		const u64 before = resident_bytes();
		s.peak_resident = before;

		if (c.whole_game) {
			std::unique_ptr<NodeDefManager> ndef = createNodeDefManager();
			std::unique_ptr<IWritableItemDefManager> idef = createItemDefManager();
			for (int i = 0; i < 4000; i++) {
				ContentFeatures node;
				node.name = "game:node_" + std::to_string(i);
				for (int t = 0; t < 6; t++)
					node.tiledef[t].name = "tex_" + std::to_string((i * 6 + t) % 5000) + ".png";
				// Every node is an item too, as a game registers it.
				ItemDefinition node_item;
				node_item.type = ITEM_NODE;
				node_item.name = node.name;
				idef->registerItem(node_item);
				ndef->set(node.name, std::move(node));
				ItemDefinition item;
				item.type = ITEM_CRAFT;
				item.name = "game:item_" + std::to_string(i);
				item.inventory_image.name = "tex_" + std::to_string(i) + ".png";
				idef->registerItem(item);
			}
			std::ostringstream nodes(std::ios::binary), items(std::ios::binary);
			ndef->serialize(nodes, 46);
			idef->serialize(items, 46);
			std::vector<MediaBytes> textures;
			for (u32 i = 0; i < 5000; i++) {
				const std::string png = png_file(16 + (i % 8) * 16, i);
				textures.push_back({"tex_" + std::to_string(i) + ".png", png, sha1_of(png)});
			}
			s.send({TOCLIENT_ITEMDEF, WirePayload().str32(hostile_zlib(items.str())).str()});
			s.send({TOCLIENT_NODEDEF, WirePayload().str32(hostile_zlib(nodes.str())).str()});
			s.send(announcement(textures));
			for (const Message &m : media_messages(textures, 250))
				s.send(m);
			ASSERT_TRUE(wait_until([&] {
				return !s.frame() || (s.client->itemdefReceived() && s.client->nodedefReceived() &&
											 !s.client->getMediaDownloader());
			}, k_patience, std::chrono::milliseconds(0)));
			ASSERT_EQ(s.reason, "");
			ContentStallWatch watch;
			EXPECT_EQ(s.client->contentWaitFailure(watch, 0.05f), "");
			s.client->afterContentReceived();
			EXPECT_EQ(s.media.images.size(), 5000u);
			content_t id = CONTENT_IGNORE;
			EXPECT_TRUE(s.client->getNodeDefManager()->getId("game:node_3999", id));
			EXPECT_NE(s.client->getItemDefManager()->get("game:item_3999").name, "");

		}

		std::vector<MediaBytes> pushed;
		for (u32 i = 0; i < c.pushes; i++) {
			const std::string png = png_file(1, 0x10000 + i);
			pushed.push_back({"pushed_" + std::to_string(i) + ".png", png, sha1_of(png)});
		}
		for (u32 i = 0; i < c.pushes; i++)
			s.send(media_push(pushed[i], 5000 + i));
		for (const Message &m : media_messages(pushed, 250))
			s.send(m);
		if (c.whole_game) {
			s.send({TOCLIENT_SHOW_FORMSPEC,
					WirePayload().str32(form_of_elements(16384)).str16("big").str()});
			for (const Message &m : objects_added(1, 16384, [](u16 id) {
				     return object_init_data("test:crowd", false, id, v3f(0, 0, 0), v3f(0, 0, 0),
						     10, {});
			     }))
				s.send(m);
		}
		s.send({TOCLIENT_TIME_OF_DAY, WirePayload().u16v(k_marker_time).f32v(0.0f).str()});

		ASSERT_TRUE(wait_until([&] {
			return !s.frame() || (s.markerArrived() && acknowledged_tokens(s.server).size() == c.pushes);
		}, k_patience, std::chrono::milliseconds(0)));
		EXPECT_EQ(s.reason, "");
		for (int i = 0; i < 10; i++)
			EXPECT_TRUE(s.frame());
		size_t messages = 0;
		const std::vector<u32> tokens = acknowledged_tokens(s.server, &messages);
		ASSERT_EQ(tokens.size(), c.pushes);
		for (u32 i = 0; i < c.pushes; i++)
			ASSERT_EQ(tokens[i], 5000 + i);
		EXPECT_GE(messages, (c.pushes + 254) / 255);
		EXPECT_TRUE(s.client->m_pending_media_downloads.empty());
		EXPECT_EQ(s.media.images.count(pushed.back().name), 1u);
		if (c.whole_game) {
			EXPECT_EQ(s.client->getEnv().getObjectManager().size(), 16384u);
			EXPECT_EQ(g_shown_form, form_of_elements(16384));
		}
		EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
		std::cout << "[ info ] " << c.pushes << " pushes" << (c.whole_game ? " and the game" : "")
				  << ": the client grew by " << resident_mib(s.peak_resident - before)
				  << " MiB, longest frame " << s.longest_frame << " s" << std::endl;
	}
}

namespace
{

constexpr u64 k_media_row_file = 16ull << 20;

// A join announcing `count` models of 16 MiB and sending them all in one
// message.
Messages join_files(size_t count)
{
	const auto files = big_models("join", count, k_media_row_file);
	Messages out{announcement48(files)};
	for (const Message &m : media_messages(files, files.size()))
		out.push_back(m);
	return out;
}

// `count` pushes of models of 16 MiB, each followed by its file.
Messages pushed_files(size_t count)
{
	const auto files = big_models("push", count, k_media_row_file);
	Messages out;
	for (u32 i = 0; i < files.size(); i++) {
		out.push_back(media_push(files[i], i));
		for (const Message &m : media_messages({files[i]}, 1))
			out.push_back(m);
	}
	return out;
}

struct MediaRow
{
	const char *what;
	// Content in (a session in the game) or still at the join.
	bool in_game;
	u64 join_limit, session_limit;
	Messages (*messages)(HostileSession &);
	// The join ends with this reason, or the session with "The server sent
	// more data than allowed (" and this message's name, or (null) the
	// client plays on.
	const char *join_fails_with;
	const char *leaves_naming;
	u64 budget;
	std::function<void(HostileSession &)> check;
};

} // namespace

// Media past the join's or the session's bound, each from a scripted server
// on loopback at protocol 48, where a 16 MiB model is a frame of a few
// kilobytes. The limits are set to 64 MiB here (1 GiB in the game) so
// that each row shows its bound within a few hundred megabytes; each row
// checks the process's growth against its budget and that frames go on.
TEST(HostileServerOnLoopback, MediaPastTheirBoundsAreRefusedAndTheClientDraws)
{
	constexpr u64 file = k_media_row_file;
	const MediaRow rows[] = {
		{"the join's files together in one message, past its limit", false, 4 * file,
				server_limits::k_session_held_bytes, [](HostileSession &) { return join_files(6); },
				"The server's media are larger than the 64 MiB the client takes", nullptr,
				7 * file,
				[](HostileSession &s) { EXPECT_EQ(s.client->joinMediaBytes(), 4 * file); }},
		{"the join's files together, exactly at its limit", false, 4 * file,
				server_limits::k_session_held_bytes, [](HostileSession &) { return join_files(4); },
				nullptr, nullptr, 7 * file,
				[](HostileSession &s) {
					EXPECT_EQ(s.client->joinMediaBytes(), 4 * file);
					EXPECT_EQ(s.client->getMediaDownloader(), nullptr);
				}},
		{"pushes up to the session's bound and one past it", true, server_limits::k_join_media_bytes,
				4 * file, [](HostileSession &) { return pushed_files(5); }, nullptr, nullptr,
				7 * file,
				[](HostileSession &s) {
					EXPECT_EQ(acknowledged_tokens(s.server), (std::vector<u32>{0, 1, 2, 3}));
					EXPECT_EQ(s.client->serverHeldAccount().held(), 4 * file);
				}},
		{"a server that keeps pushing past the session's bound", true,
				server_limits::k_join_media_bytes, 4 * file,
				[](HostileSession &) {
					return pushed_files(4 + server_limits::k_refusals_before_leaving);
				},
				nullptr, "TOCLIENT_MEDIA_PUSH", 7 * file,
				[](HostileSession &s) {
					EXPECT_EQ(acknowledged_tokens(s.server), (std::vector<u32>{0, 1, 2, 3}));
				}},
	};
	for (const MediaRow &row : rows) {
		SCOPED_TRACE(row.what);
		HostileSession s;
		ASSERT_TRUE(s.greet(row.in_game));
		// Past the login, as a join that waits for its content.
		if (!row.in_game)
			s.client->setState(LC_Init);
		s.client->setServerVersions(29, 48);
		s.client->setMediaLimits(row.join_limit, row.session_limit,
				server_limits::k_waiting_push_bytes);
		const u64 before = s.settleThenSend(row.messages(s));

		std::string join_failure;
		ContentStallWatch watch;
		ASSERT_TRUE(wait_until([&] {
			if (!s.frame())
				return true;
			if (!row.in_game)
				join_failure = s.client->contentWaitFailure(watch, 0.05f);
			return s.markerArrived() && (row.in_game || !s.client->getMediaDownloader() ||
											    !join_failure.empty());
		}, k_patience, std::chrono::milliseconds(0)));
		expect_left_or_playing_on(s, row.leaves_naming);
		EXPECT_EQ(join_failure, row.join_fails_with ? row.join_fails_with : "");
		if (row.check)
			row.check(s);
		s.expectAnsweredThroughout(row.what);
		EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
		EXPECT_LT(s.peak_resident - before, row.budget)
				<< "grew by " << resident_mib(s.peak_resident - before) << " MiB";
		std::cout << "[ info ] " << row.what << ": grew by "
				  << resident_mib(s.peak_resident - before) << " MiB" << std::endl;
	}
}

namespace
{

// The images go to the texture source, as the game's do.
class TextureSourceSinks : public ClientMediaSinks
{
public:
	explicit TextureSourceSinks(IWritableTextureSource *textures) : m_textures(textures) {}
	bool insertSourceImage(const std::string &name, video::IImage *image) override
	{
		return m_textures->insertSourceImage(name, image);
	}
	void setMediaFont(const std::string &, std::string_view) override {}

private:
	IWritableTextureSource *m_textures;
};

// `count` pushed opaque images of 2048 x 2048 (12 MiB decoded, some
// kilobytes on the wire), tokens from `first`.
constexpr u64 k_pushed_image_bytes = 2048 * 2048 * 3;

Messages pushed_images(size_t count, u32 first)
{
	Messages out;
	for (u32 i = 0; i < count; i++) {
		const std::string png = png_file(2048, 0x102030 + i);
		const MediaBytes f{"pushed_" + std::to_string(first + i) + ".png", hostile_zstd(png),
				sha1_of(png)};
		out.push_back(media_push(f, first + i));
		for (const Message &m : media_messages({f}, 1))
			out.push_back(m);
	}
	return out;
}

Messages pushed_models(size_t count, u32 first)
{
	const auto files = big_models(("model" + std::to_string(first) + "_").c_str(), count,
			k_media_row_file);
	Messages out;
	for (u32 i = 0; i < files.size(); i++) {
		out.push_back(media_push(files[i], first + i));
		for (const Message &m : media_messages({files[i]}, 1))
			out.push_back(m);
	}
	return out;
}

} // namespace

// A game holds what the server sent in one account: the images and
// textures of its texture source beside the client's kept media. With the
// account at 64 MiB (1.5 GiB in the game), images pushed after models find
// only the room the models left, and models pushed after images the room
// the images left; the newest is refused and not acknowledged, and the
// client plays on.
TEST(HostileServerOnLoopback, ImagesAndMediaAreHeldInOneAccount)
{
	constexpr u64 file = k_media_row_file;
	struct Row
	{
		const char *what;
		Messages (*messages)();
		std::vector<u32> acknowledged;
		u64 models_kept, images_kept;
	};
	// 64 MiB: three models (48) and one image (12), a second image would
	// pass it; five images (60), a model would pass it.
	const Row rows[] = {
		{"three models, then two images",
				[] {
					Messages m = pushed_models(3, 0);
					for (Message &i : pushed_images(2, 3))
						m.push_back(std::move(i));
					return m;
				},
				{0, 1, 2, 3}, 3, 1},
		{"five images, then a model",
				[] {
					Messages m = pushed_images(5, 0);
					for (Message &i : pushed_models(1, 5))
						m.push_back(std::move(i));
					return m;
				},
				{0, 1, 2, 3, 4}, 0, 5},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		HeldBytesAccount held(server_limits::k_session_held_bytes);
		MemoryDriverHolder driver;
		std::unique_ptr<IWritableTextureSource> textures(
				createTextureSource(driver.get(), SourceImageCache::DEFAULT_BUDGET, &held));
		TextureSourceSinks sinks(textures.get());
		{
			HostileSession s(textures.get(), &held, &sinks);
			ASSERT_TRUE(s.greet(true));
			s.client->setServerVersions(29, 48);
			s.client->setMediaLimits(server_limits::k_join_media_bytes, 4 * file,
					server_limits::k_waiting_push_bytes);
			const u64 before = s.settleThenSend(row.messages());
			ASSERT_TRUE(wait_until([&] {
				return !s.frame() || (s.markerArrived() && s.client->m_pending_media_downloads.empty());
			}, k_patience, std::chrono::milliseconds(0)));
			s.expectPlaysOn();
			EXPECT_EQ(acknowledged_tokens(s.server), row.acknowledged);
			// Beside the pushed images, the texture source's few bytes of
			// its own.
			const u64 images = textures->imageBytesCharged();
			EXPECT_GE(images, row.images_kept * k_pushed_image_bytes);
			EXPECT_LT(images, row.images_kept * k_pushed_image_bytes + 4096);
			EXPECT_EQ(held.held(), row.models_kept * file + images);
			s.expectAnsweredThroughout(row.what);
			EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
			EXPECT_LT(s.peak_resident - before, 7 * file)
					<< "grew by " << resident_mib(s.peak_resident - before) << " MiB";
			std::cout << "[ info ] " << row.what << ": grew by "
					  << resident_mib(s.peak_resident - before) << " MiB, " << (held.held() >> 20)
					  << " MiB held, images " << (textures->imageBytesCharged() >> 20) << " MiB"
					  << std::endl;
		}
		textures.reset();
		EXPECT_EQ(held.held(), 0u);
	}
}

namespace
{

// The names of the TOSERVER_REQUEST_MEDIA messages among what the server
// received from `*from` on, which then points past them; `*messages` counts
// the requests.
std::vector<std::string> requested_names(const ScriptedServer &server, size_t *from,
		size_t *messages)
{
	std::vector<std::string> names;
	for (; *from < server.received.size(); (*from)++) {
		const ScriptedServer::Received &r = server.received[*from];
		if (r.command != TOSERVER_REQUEST_MEDIA || r.payload.size() < 2)
			continue;
		(*messages)++;
		const std::string &p = r.payload;
		const size_t count = ((size_t)(u8)p[0] << 8) | (u8)p[1];
		size_t at = 2;
		for (size_t i = 0; i < count && at + 2 <= p.size(); i++) {
			const size_t length = ((size_t)(u8)p[at] << 8) | (u8)p[at + 1];
			names.push_back(p.substr(at + 2, length));
			at += 2 + length;
		}
	}
	return names;
}

// As many pushes as the waiting pushes' share holds (58,000 of 288 bytes
// each), of one-pixel images.
constexpr u32 k_share_of_pushes = 58000;

std::vector<MediaBytes> share_of_pushed_images()
{
	std::vector<MediaBytes> files;
	for (u32 i = 0; i < k_share_of_pushes; i++) {
		const std::string png = png_file(1, 0x200000 + i);
		files.push_back({"pushed_" + std::to_string(i) + ".png", png, sha1_of(png)});
	}
	return files;
}

} // namespace

// A server pushing as many files as the waiting pushes' share holds, all
// at once: the client takes each push down as it comes and, once it has
// caught up with the messages, starts them over the following frames,
// asking for their files in one request a frame, so that the probes and
// the marker sent behind the pushes are answered within a second of the
// client's work. One server never sends the files (the pushes wait for
// good); one answers every request as a server does, in bunches of up to
// 64 KiB, and every push is confirmed.
TEST(HostileServerOnLoopback, PushesFillingTheirShareHoldNothingElseBack)
{
	const std::vector<MediaBytes> files = share_of_pushed_images();
	std::map<std::string, const MediaBytes *> by_name;
	for (const MediaBytes &f : files)
		by_name[f.name] = &f;
	struct Row
	{
		const char *what;
		bool answered;
	};
	for (const Row row : {Row{"58,000 pushes whose files never come", false},
				 Row{"58,000 pushes answered as asked", true}}) {
		SCOPED_TRACE(row.what);
		HostileSession s;
		ASSERT_TRUE(s.greet(true));
		Messages pushes;
		for (u32 i = 0; i < files.size(); i++)
			pushes.push_back(media_push(files[i], i));
		// What the server has read of what it received: the requests it
		// answers and the names in them; the tokens confirmed.
		size_t read = 0, requests = 0, confirmed = 0, read_confirmations = 0;
		std::vector<std::string> names;
		s.each_frame = [&] {
			const std::vector<std::string> asked = requested_names(s.server, &read, &requests);
			names.insert(names.end(), asked.begin(), asked.end());
			for (; read_confirmations < s.server.received.size(); read_confirmations++) {
				const ScriptedServer::Received &r = s.server.received[read_confirmations];
				if (r.command == TOSERVER_HAVE_MEDIA && !r.payload.empty())
					confirmed += (u8)r.payload[0];
			}
			if (!row.answered || asked.empty())
				return;
			std::vector<MediaBytes> bunch;
			for (const std::string &name : asked)
				bunch.push_back(*by_name.at(name));
			for (const Message &m : media_messages(bunch, 64 * 1024 / 70))
				s.send(m, 2);
		};
		s.settleThenSend(pushes);
		ASSERT_TRUE(wait_until([&] { return !s.frame() || s.markerArrived(); }, k_patience,
				std::chrono::milliseconds(0)));
		// Every push is started and asked for, a frame's starts to a
		// request.
		ASSERT_TRUE(wait_until([&] {
			return !s.frame() || names.size() == k_share_of_pushes;
		}, k_patience, std::chrono::milliseconds(0)));
		EXPECT_EQ(requests, (k_share_of_pushes + server_limits::k_push_starts_per_step - 1) /
						server_limits::k_push_starts_per_step);
		EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), k_share_of_pushes);
		if (row.answered) {
			ASSERT_TRUE(wait_until([&] { return !s.frame() || confirmed == k_share_of_pushes; },
					k_patience, std::chrono::milliseconds(0)));
			EXPECT_EQ(acknowledged_tokens(s.server).size(), k_share_of_pushes);
			EXPECT_TRUE(s.client->m_pending_media_downloads.empty());
			EXPECT_EQ(s.media.images.count(files.back().name), 1u);
		} else {
			EXPECT_EQ(s.client->m_pending_media_downloads.size(), k_share_of_pushes);
			EXPECT_EQ(confirmed, 0u);
		}
		s.each_frame = nullptr;
		s.expectPlaysOn();
		s.expectAnsweredThroughout(row.what);
	}
}

// Pushed files fetched from a remote media server while the main thread is
// slow to take them (here it stops for three seconds): the bodies that
// wait for it are bounded (the fetcher's bound set to 64 MiB here, 256 MiB
// in the game), where twelve 16 MiB bodies would otherwise all wait at
// once. The files are of a kind the client does not keep, so that only the
// waiting bodies show in the process's growth; each is then asked for over
// the connection, and the client plays on.
TEST(HostileServerOnLoopback, RemoteMediaBodiesWaitingForASlowClientAreBounded)
{
	constexpr u64 mib = 1ull << 20;
	constexpr size_t files = 12;
	constexpr u64 body = 16 * mib;
	TempDir root;
	std::vector<MediaBytes> blobs;
	for (size_t i = 0; i < files; i++) {
		std::string data(body, (char)('a' + i));
		const std::string sha1 = sha1_of(data);
		root.write(hex_encode(sha1), data);
		blobs.push_back({"blob" + std::to_string(i) + ".bin", "", sha1});
	}
	// Stopped before the session's settings go (the fetch thread reads
	// them); the client's downloaders free their callers without it.
	struct FetcherUntilTheEnd
	{
		~FetcherUntilTheEnd()
		{
			httpfetch_set_waiting_bytes_limit(HTTPFETCH_WAITING_BYTES_LIMIT);
			httpfetch_cleanup();
		}
	};
	{
		HttpCaptureServer http({source_dir() + "/tests/tools/http_capture_server.py",
				root.file("requests.log"), "", "", root.path()});
		HostileSession s;
		FetcherUntilTheEnd fetcher;
		set_loopback_fetch_settings(g_settings);
		httpfetch_init(8);
		httpfetch_set_waiting_bytes_limit(64 * mib);
		ASSERT_TRUE(s.greet(false));
		s.client->setState(LC_Init);
		s.send({TOCLIENT_ANNOUNCE_MEDIA,
				WirePayload().u16v(0).str16(http.url("/files/")).str()});
		ASSERT_TRUE(wait_until([&] { return !s.frame() || !s.client->getMediaDownloader(); },
				k_patience, std::chrono::milliseconds(0)));
		s.client->afterContentReceived();
		malloc_trim(0);
		const u64 before = resident_bytes();
		s.peak_resident = before;
		for (u32 i = 0; i < files; i++)
			s.send(media_push(blobs[i], i));
		ASSERT_TRUE(wait_until([&] {
			return !s.frame() || s.client->m_pending_media_downloads.size() == files;
		}, k_patience, std::chrono::milliseconds(0)));
		// The main thread is busy elsewhere; the fetch thread is not.
		for (int i = 0; i < 60; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
			s.peak_resident = std::max(s.peak_resident, resident_bytes());
		}
		EXPECT_LE(httpfetch_results_bytes(), 64 * mib);
		// Asked for together, as the step gathers them.
		auto asked = [&] {
			size_t names = 0;
			for (const auto &r : s.server.receivedOf(TOSERVER_REQUEST_MEDIA))
				names += ((size_t)(u8)r.payload[0] << 8) | (u8)r.payload[1];
			return names;
		};
		ASSERT_TRUE(wait_until([&] { return !s.frame() || asked() == files; }, k_patience,
				std::chrono::milliseconds(0)));
		EXPECT_EQ(s.reason, "");
		for (int i = 0; i < 10; i++)
			EXPECT_TRUE(s.frame());
		EXPECT_EQ(http.requests("/files/").size(), files);
		EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
		// The fetcher holds at most its 64 MiB (checked above); the process
		// may keep more resident than that: a body grows by copies as it
		// arrives, and the allocator keeps freed 16 MiB blocks of the fetch
		// thread's arena for the next (64-97 MiB seen in whole runs on a
		// loaded machine). Twice the bound still tells the twelve bodies of
		// an unbounded fetcher apart (272 MiB).
		EXPECT_LT(s.peak_resident - before, 128 * mib)
				<< "grew by " << resident_mib(s.peak_resident - before) << " MiB";
		std::cout << "[ info ] remote bodies for a slow client: grew by "
				  << resident_mib(s.peak_resident - before) << " MiB" << std::endl;
	}
}
