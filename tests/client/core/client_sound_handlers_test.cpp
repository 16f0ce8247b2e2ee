// Sounds the server plays, stops and fades, through the client's real
// dispatcher into a sound manager that records what it is asked, with the
// maps between the server's and the client's sound ids.
#include <gtest/gtest.h>

#include <cmath>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "net/protocol/toclient.h"
#include "net/protocol/toserver.h"
#include "tests/support/client_fixture.h"
#include "tests/support/recording_sounds.h"
#include "tests/support/wire_payload.h"

using namespace vxtest;

namespace
{

// The fields of one TOCLIENT_PLAY_SOUND; the optional tail is written
// as far as `tail` says (0 none, 1 the ephemeral byte, 2 also the start
// time); cut_pitch stops the message after the fade.
struct PlaySoundFields
{
	s32 server_id = 7;
	std::string name = "stonefield_step";
	f32 gain = 0.5f;
	u8 location = 0;
	v3f pos{0.0f, 0.0f, 0.0f};
	u16 object = 0;
	u8 loop = 0;
	f32 fade = 0.0f;
	f32 pitch = 1.25f;
	int tail = 0;
	u8 ephemeral = 0;
	f32 start_time = 0.0f;
	bool cut_pitch = false;

	std::string payload() const
	{
		WirePayload w;
		w.s32v(server_id).str16(name).f32v(gain).u8v(location).v3(pos).u16v(object)
				.u8v(loop).f32v(fade);
		if (cut_pitch)
			return w.str();
		w.f32v(pitch);
		if (tail >= 1)
			w.u8v(ephemeral);
		if (tail >= 2)
			w.f32v(start_time);
		return w.str();
	}
};

class SoundHandlerFixture
{
public:
	SoundHandlerFixture()
	{
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		parts.sound = &sounds;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, 46);
		client->setState(LC_Init);
	}

	void send(u16 cmd, const std::string &payload)
	{
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	}

	// The server ids of every TOSERVER_REMOVED_SOUNDS sent, in order.
	std::vector<s32> removedSoundsSent() const
	{
		std::vector<s32> ids;
		for (const WireMessage &m : f.wire->sentOf(TOSERVER_REMOVED_SOUNDS)) {
			const u8 *p = (const u8 *)m.payload.data();
			const u16 n = (u16)(p[0] << 8 | p[1]);
			for (u16 i = 0; i < n; i++) {
				const u8 *q = p + 2 + 4 * i;
				ids.push_back((s32)((u32)q[0] << 24 | (u32)q[1] << 16 | (u32)q[2] << 8 | q[3]));
			}
		}
		return ids;
	}

	RecordingSounds sounds;
	ClientFixture f;
	std::unique_ptr<Client> client;
};

} // namespace

TEST(ClientSoundHandlers, PlaySoundTable)
{
	struct PlaySoundCase
	{
		const char *what;
		PlaySoundFields fields;
		// The one call expected, "" for none.
		const char *call;
		bool client_id; // a client id was allocated and kept
		v3f pos;
		// Map entries: -2 none; otherwise the server id the client id maps to.
		s32 client_to_server;
		bool server_to_client;
		u16 object;
		std::vector<s32> removed_sent;
	};
	auto fields = [](auto change) {
		PlaySoundFields f;
		change(f);
		return f;
	};
	const PlaySoundCase cases[] = {
		{"tracked, without the ephemeral byte", fields([](auto &) {}), "play", true, {}, 7,
				true, 0, {}},
		{"ephemeral without an object", fields([](auto &f) {
			f.tail = 1;
			f.ephemeral = 1;
		}),
				"play", false, {}, -2, false, 0, {}},
		{"ephemeral following object 5", fields([](auto &f) {
			f.tail = 1;
			f.ephemeral = 1;
			f.object = 5;
		}),
				"play", true, {}, -1, false, 5, {}},
		{"at a position, in nodes", fields([](auto &f) {
			f.location = 1;
			f.pos = v3f(100.0f, 205.0f, -50.0f);
		}),
				"play_at", true, {10.0f, 20.5f, -5.0f}, 7, true, 0, {}},
		{"on a missing object: the sent position", fields([](auto &f) {
			f.location = 2;
			f.object = 9;
			f.pos = v3f(30.0f, -10.0f, 7.0f);
		}),
				"play_at", true, {3.0f, -1.0f, 0.7f}, 7, true, 9, {}},
		{"a position that is not a number", fields([](auto &f) {
			f.location = 1;
			f.pos = v3f(NAN, INFINITY, 10.0f);
		}),
				"play_at", true, {0.0f, 1.0e5f, 1.0f}, 7, true, 0, {}},
		{"location 3, tracked: reported finished at once", fields([](auto &f) {
			f.location = 3;
		}),
				"", false, {}, -2, false, 0, {7}},
		{"location 3, ephemeral with an object: nothing reported", fields([](auto &f) {
			f.location = 3;
			f.tail = 1;
			f.ephemeral = 1;
			f.object = 5;
		}),
				"", false, {}, -2, false, 0, {}},
	};
	for (const PlaySoundCase &c : cases) {
		SCOPED_TRACE(c.what);
		SoundHandlerFixture s;
		s.send(TOCLIENT_PLAY_SOUND, c.fields.payload());
		if (c.call[0] == '\0') {
			EXPECT_TRUE(s.sounds.calls.empty());
		} else {
			ASSERT_EQ(s.sounds.calls.size(), 1u);
			const RecordedSoundCall &call = s.sounds.calls[0];
			EXPECT_EQ(call.what, c.call);
			EXPECT_EQ(call.spec.name, "stonefield_step");
			EXPECT_FLOAT_EQ(call.spec.gain, 0.5f);
			EXPECT_FLOAT_EQ(call.spec.pitch, 1.25f);
			EXPECT_FALSE(call.spec.loop);
			EXPECT_EQ(call.pos, c.pos);
			EXPECT_EQ(call.vel, v3f(0.0f, 0.0f, 0.0f));
			if (c.client_id) {
				EXPECT_GT(call.id, 0);
				EXPECT_EQ(s.sounds.owners(call.id), 2u);
			} else {
				EXPECT_EQ(call.id, 0);
			}
		}
		EXPECT_EQ(s.sounds.liveIds(), c.client_id ? 1u : 0u);
		const s32 id = s.sounds.calls.empty() ? 0 : s.sounds.calls[0].id;
		if (c.client_to_server == -2) {
			EXPECT_TRUE(s.client->m_sounds_client_to_server.empty());
		} else {
			ASSERT_EQ(s.client->m_sounds_client_to_server.count(id), 1u);
			EXPECT_EQ(s.client->m_sounds_client_to_server[id], c.client_to_server);
		}
		EXPECT_EQ(s.client->m_sounds_server_to_client.count(7), c.server_to_client ? 1u : 0u);
		if (c.object) {
			ASSERT_EQ(s.client->m_sounds_to_objects.count(id), 1u);
			EXPECT_EQ(s.client->m_sounds_to_objects[id], c.object);
		} else {
			EXPECT_TRUE(s.client->m_sounds_to_objects.empty());
		}
		EXPECT_EQ(s.removedSoundsSent(), c.removed_sent);
	}
}

TEST(ClientSoundHandlers, OptionalTailAndShortMessages)
{
	{
	SoundHandlerFixture s;
	PlaySoundFields looped;
	looped.loop = 3;
	looped.fade = 0.25f;
	looped.tail = 2;
	looped.start_time = 4.5f;
	s.send(TOCLIENT_PLAY_SOUND, looped.payload());
	ASSERT_EQ(s.sounds.calls.size(), 1u);
	EXPECT_TRUE(s.sounds.calls[0].spec.loop);
	EXPECT_FLOAT_EQ(s.sounds.calls[0].spec.fade, 0.25f);
	EXPECT_FLOAT_EQ(s.sounds.calls[0].spec.start_time, 4.5f);
	}

	// The fade is there, the pitch is not: nothing plays, no id is taken.
	SoundHandlerFixture cut;
	PlaySoundFields fields;
	fields.cut_pitch = true;
	EXPECT_THROW(cut.send(TOCLIENT_PLAY_SOUND, fields.payload()), PacketError);
	EXPECT_TRUE(cut.sounds.calls.empty());
	EXPECT_EQ(cut.sounds.liveIds(), 0u);
	EXPECT_TRUE(cut.client->m_sounds_server_to_client.empty());
	EXPECT_THROW(cut.send(TOCLIENT_STOP_SOUND, std::string("\0\0", 2)), PacketError);
	EXPECT_THROW(cut.send(TOCLIENT_FADE_SOUND, WirePayload().s32v(1).f32v(1.0f)), PacketError);
	EXPECT_TRUE(cut.sounds.calls.empty());
}

TEST(ClientSoundHandlers, StopAndFadeByServerIdUntilTheSoundEnds)
{
	SoundHandlerFixture s;
	PlaySoundFields fields;
	fields.server_id = 42;
	s.send(TOCLIENT_PLAY_SOUND, fields.payload());
	ASSERT_EQ(s.sounds.calls.size(), 1u);
	const s32 id = s.sounds.calls[0].id;

	// Never played: nothing happens.
	s.send(TOCLIENT_STOP_SOUND, WirePayload().s32v(41));
	s.send(TOCLIENT_FADE_SOUND, WirePayload().s32v(-3).f32v(1.0f).f32v(0.0f));
	EXPECT_EQ(s.sounds.calls.size(), 1u);

	s.send(TOCLIENT_FADE_SOUND, WirePayload().s32v(42).f32v(0.5f).f32v(0.125f));
	s.send(TOCLIENT_STOP_SOUND, WirePayload().s32v(42));
	ASSERT_EQ(s.sounds.calls.size(), 3u);
	EXPECT_EQ(s.sounds.calls[1].what, "fade");
	EXPECT_EQ(s.sounds.calls[1].id, id);
	EXPECT_FLOAT_EQ(s.sounds.calls[1].fade_step, 0.5f);
	EXPECT_FLOAT_EQ(s.sounds.calls[1].fade_gain, 0.125f);
	EXPECT_EQ(s.sounds.calls[2].what, "stop");
	EXPECT_EQ(s.sounds.calls[2].id, id);
	// Stopping asks; the maps stay until the sound manager says it ended.
	EXPECT_EQ(s.client->m_sounds_server_to_client.count(42), 1u);

	s.sounds.finish(id);
	s.client->step(2.5f);
	EXPECT_EQ(s.removedSoundsSent(), std::vector<s32>{42});
	EXPECT_TRUE(s.client->m_sounds_server_to_client.empty());
	EXPECT_TRUE(s.client->m_sounds_client_to_server.empty());
	EXPECT_EQ(s.sounds.owners(id), 0u);
}
