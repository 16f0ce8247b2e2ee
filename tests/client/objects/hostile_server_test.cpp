// A hostile server on loopback against the real client: a scripted server
// completes the greeting and sends one hostile thing per row. The client is
// stepped frame by frame as the game does (messages, environment, objects,
// meshes, then the particle events into a particle manager), and each row
// checks that no frame takes a second of the client thread's processor time
// (its wall time may stretch on a loaded machine, within a generous bound),
// that the process grows by less than
// the row's budget while the hostile messages arrive, and that the client
// either plays on (a marker sent after them arrives, frames go on) or
// leaves with "The server sent more data than allowed" naming the message.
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding/base64.h"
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
#include "engine/scene/ISceneManager.h"
#include "engine/video/null_driver.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/client/core/hostile_payloads.h"
#include "tests/client/objects/object_bytes.h"
#include "tests/client/objects/particle_fixture.h"
#include "tests/support/client_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/wait.h"
#include "tests/support/wire_payload.h"
#include "world/items/inventory.h"
#include "world/items/inventory_manager.h"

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

// The game's node visuals from the test textures, without shaders: the
// mesh workers then make real meshes.
class NodeVisualsFromTextures : public ClientDrawingHooks
{
public:
	explicit NodeVisualsFromTextures(ITextureSource *textures) : m_textures(textures) {}
	void fillNodeVisuals(NodeDefManager *ndef, INodeVisualsClient *client, void *progress) override
	{
		NodeVisualsSources sources;
		sources.tsrc = m_textures;
		::fillNodeVisuals(ndef, client, sources, progress);
	}

private:
	ITextureSource *m_textures;
};

// Without a shader source the mesh workers make no drawable mesh.
class PlainShaders : public IShaderSource
{
public:
	ShaderInfo getShaderInfo(u32) override { return ShaderInfo(); }
};

// The client in a session with the scripted server, stepped as the game
// steps it.
class HostileSession
{
public:
	HostileSession() :
		m_driver(video::createNullDriver(nullptr, core::dimension2d<u32>(64, 64))),
		m_smgr(engine::scene::createSceneManager(m_driver, nullptr)),
		m_textures(m_driver),
		m_drawing(&m_textures)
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
		parts.textures = &m_textures;
		parts.drawing = &m_drawing;
		parts.shader_source = &m_shaders;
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

	void send(const Message &m) { server.send(m_peer, m.command, m.payload); }

	static double thread_cpu_seconds()
	{
		timespec t{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
		return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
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
		particles->step(0.05f);
		longest_frame = std::max(longest_frame, thread_cpu_seconds() - start_cpu);
		longest_frame_wall = std::max(longest_frame_wall,
				std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
		frames++;
		peak_resident = std::max(peak_resident, resident_bytes());
		server.receiveFor(1);
		return reason.empty();
	}

	bool markerArrived() { return client->getEnv().getTimeOfDay() == k_marker_time; }

	ClientFixture f;
	ScriptedServer server;
	std::unique_ptr<Client> client;
	std::unique_ptr<ParticleManager> particles;
	std::string reason;
	unsigned frames = 0;
	// The costliest frame in the client thread's processor time, which the
	// other processes of a loaded machine do not stretch, and in wall time.
	double longest_frame = 0;
	double longest_frame_wall = 0;
	u64 peak_resident = 0;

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
			messages.push_back(ObjectBytes().u8(GenericCAO::CMD_UPDATE_ATTACHMENT).u16(id - 1u)
					.str16("").v3(0, 1, 0).v3(0, 0, 0).u8(0).str());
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
			m.u16v((u16)id).str16(ObjectBytes().u8(GenericCAO::CMD_UPDATE_ATTACHMENT)
					.u16(id + 1).str16("").v3(0, 1, 0).v3(0, 0, 0).u8(0).str());
		out.push_back({TOCLIENT_ACTIVE_OBJECT_MESSAGES, m.str()});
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
		for (int i = 0; i < 5; i++)
			s.frame();
		// Memory earlier rows freed goes back first, so that this row's
		// growth shows.
		malloc_trim(0);
		const u64 before = resident_bytes();
		s.peak_resident = before;
		for (const Message &m : row.messages(s))
			s.send(m);
		s.send({TOCLIENT_TIME_OF_DAY, WirePayload().u16v(k_marker_time).f32v(0.0f).str()});

		const bool ended = wait_until([&] {
			return !s.frame() || s.markerArrived();
		}, k_patience, std::chrono::milliseconds(0));
		ASSERT_TRUE(ended) << "neither the marker nor the end arrived";
		if (row.leaves_naming) {
			EXPECT_NE(s.reason.find(std::string("The server sent more data than allowed (") +
							  row.leaves_naming),
					std::string::npos)
					<< s.reason;
		} else {
			EXPECT_EQ(s.reason, "");
			// Plays on: further frames are drawn.
			const unsigned so_far = s.frames;
			for (int i = 0; i < 10; i++)
				s.frame();
			EXPECT_EQ(s.frames, so_far + 10);
			EXPECT_EQ(s.reason, "");
			if (row.check)
				row.check(s);
		}
		EXPECT_GT(s.frames, 5u);
		EXPECT_LT(s.longest_frame, 1.0) << "a frame stopped the client";
		EXPECT_LT(s.longest_frame_wall, 5.0) << "a frame stopped the client";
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
	EXPECT_LT(s.longest_frame_wall, 5.0);
}
