// The server's word on the local player: hit points with the damage event
// the game shows, breath, movement physics, field of view, positions,
// animations, eye offsets and camera mode; privileges, the player list and
// the chat filters.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <unordered_set>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/local_player.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "tests/support/bytes.h"
#include "tests/support/client_fixture.h"
#include "tests/support/wire_payload.h"

using namespace vxtest;

namespace
{

void deliver_player_message(Client &client, u16 command, const std::string &payload)
{
	std::string raw = {(char)(command >> 8), (char)(command & 0xff)};
	raw += payload;
	NetworkPacket pkt;
	pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
	if (command == TOCLIENT_HP)
		client.handleCommand_HP(&pkt);
	else
		client.handleCommand_Breath(&pkt);
}

} // namespace

TEST(ClientPlayerHandlers, HitPointsAndDamageEvents)
{
	struct HpCase
	{
		const char *what;
		u16 before;
		std::string payload;
		u16 after;
		int damage; // -1: no event
		bool effect;
	};
	const HpCase cases[] = {
		{"down without the flag", 20, bytes({0, 15}), 15, 5, true},
		{"down with the effect off", 20, bytes({0, 12, 0}), 12, 8, false},
		{"down with a flag of 7", 20, bytes({0, 19, 7}), 19, 1, true},
		{"up", 5, bytes({0, 20}), 20, -1, false},
		{"unchanged", 20, bytes({0, 20, 1}), 20, -1, false},
		{"to zero from the top", 65535, bytes({0, 0}), 0, 65535, true},
	};
	for (const HpCase &c : cases) {
		SCOPED_TRACE(c.what);
		ClientFixture f;
		auto client = f.connectedClient(LC_Init);
		LocalPlayer *player = client->getEnv().getLocalPlayer();
		player->hp = c.before;
		deliver_player_message(*client, TOCLIENT_HP, c.payload);
		EXPECT_EQ(player->hp, c.after);
		std::unique_ptr<ClientEvent> event = client->getClientEvent();
		if (c.damage < 0) {
			EXPECT_EQ(event, nullptr);
			continue;
		}
		ASSERT_NE(event, nullptr);
		EXPECT_EQ(event->type, ClientEventType::PlayerDamage);
		EXPECT_EQ(event->player_damage.amount, c.damage);
		EXPECT_EQ(event->player_damage.effect, c.effect);
		EXPECT_EQ(client->getClientEvent(), nullptr);
	}
}

TEST(ClientPlayerHandlers, BreathAndTruncatedMessages)
{
	ClientFixture f;
	auto client = f.connectedClient(LC_Init);
	LocalPlayer *player = client->getEnv().getLocalPlayer();
	deliver_player_message(*client, TOCLIENT_BREATH, bytes({0x01, 0x02}));
	EXPECT_EQ(player->breath, 0x0102);
	player->hp = 20;
	EXPECT_THROW(deliver_player_message(*client, TOCLIENT_HP, bytes({0})), PacketError);
	EXPECT_THROW(deliver_player_message(*client, TOCLIENT_BREATH, ""), PacketError);
	EXPECT_EQ(player->hp, 20);
	EXPECT_EQ(player->breath, 0x0102);
	EXPECT_EQ(client->getClientEvent(), nullptr);
}

namespace
{

// A client at the given protocol whose messages go through the real
// dispatcher.
class PlayerStateFixture
{
public:
	explicit PlayerStateFixture(u16 proto = 46)
	{
		ClientParts parts;
		parts.command_table = toClientCommandTable;
		client = f.makeClient(std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		client->setServerVersions(29, proto);
		client->setState(LC_Init);
		player = client->getEnv().getLocalPlayer();
	}

	void send(u16 cmd, const std::string &payload)
	{
		std::string raw = {(char)(cmd >> 8), (char)cmd};
		raw += payload;
		NetworkPacket pkt;
		pkt.putRawPacket((const u8 *)raw.data(), (u32)raw.size(), PEER_ID_SERVER);
		client->ProcessData(&pkt);
	}

	std::vector<ClientEventType> eventTypes()
	{
		std::vector<ClientEventType> types;
		while (auto e = client->getClientEvent())
			types.push_back(e->type);
		return types;
	}

	ClientFixture f;
	std::unique_ptr<Client> client;
	LocalPlayer *player = nullptr;
};

std::string twelve_movement_values(f32 walk)
{
	WirePayload w;
	for (int i = 0; i < 12; i++)
		w.f32v(i == 3 ? walk : 1.0f + i);
	return w.str();
}

} // namespace

TEST(ClientPlayerHandlers, MovementValuesInWorldUnits)
{
	PlayerStateFixture s;
	s.send(TOCLIENT_MOVEMENT, twelve_movement_values(4.0f));
	EXPECT_FLOAT_EQ(s.player->movement_speed_walk, 40.0f);
	EXPECT_FLOAT_EQ(s.player->movement_acceleration_default, 10.0f);
	EXPECT_FLOAT_EQ(s.player->movement_gravity, 120.0f);

	// A value that is not a number never reaches the movement steps.
	s.send(TOCLIENT_MOVEMENT, twelve_movement_values(NAN));
	EXPECT_TRUE(std::isfinite(s.player->movement_speed_walk));
	s.send(TOCLIENT_MOVEMENT, twelve_movement_values(INFINITY));
	EXPECT_TRUE(std::isfinite(s.player->movement_speed_walk));

	// Eleven values: nothing is stored.
	s.send(TOCLIENT_MOVEMENT, twelve_movement_values(4.0f));
	const std::string all = twelve_movement_values(9.0f);
	EXPECT_THROW(s.send(TOCLIENT_MOVEMENT, all.substr(0, 44)), PacketError);
	EXPECT_FLOAT_EQ(s.player->movement_speed_walk, 40.0f);
}

TEST(ClientPlayerHandlers, FieldOfViewOverrides)
{
	f32 configured = 0.0f;
	{
	PlayerStateFixture s;
	CameraFov &fov = s.client->getCameraFov();
	configured = fov.configured();

	struct FovCase
	{
		const char *what;
		std::string payload;
		f32 target_share; // of the configured field of view, or
		f32 target_degrees; // when not 0
		bool transition;
	};
	const FovCase cases[] = {
		{"half as multiplier, no transition time", WirePayload().f32v(0.5f).u8v(1), 0.5f, 0, false},
		{"absolute degrees", WirePayload().f32v(90.0f).u8v(0).f32v(0.0f), 0, 90.0f, false},
		{"0 gives the view back", WirePayload().f32v(0.0f).u8v(0), 1.0f, 0, false},
		{"not a number gives the view back", WirePayload().f32v(NAN).u8v(1).f32v(NAN), 1.0f, 0,
				false},
		{"with a transition", WirePayload().f32v(2.0f).u8v(1).f32v(1.5f), 2.0f, 0, true},
	};
	for (const FovCase &c : cases) {
		SCOPED_TRACE(c.what);
		s.send(TOCLIENT_FOV, c.payload);
		const f32 expected = c.target_degrees != 0 ? c.target_degrees : c.target_share * configured;
		EXPECT_FLOAT_EQ(fov.target(), expected);
		EXPECT_EQ(fov.transitionActive(), c.transition);
		if (!c.transition)
			EXPECT_FLOAT_EQ(fov.current(), expected);
	}
	EXPECT_FLOAT_EQ(s.player->getFovOverride().fov, 2.0f);
	EXPECT_TRUE(s.player->getFovOverride().is_multiplier);
	EXPECT_FLOAT_EQ(s.player->getFovOverride().transition_time, 1.5f);
	}

	// The same message again restarts the change from where the view is.
	PlayerStateFixture t;
	CameraFov &moving = t.client->getCameraFov();
	const std::string to_double = WirePayload().f32v(2.0f).u8v(1).f32v(2.0f);
	t.send(TOCLIENT_FOV, to_double);
	EXPECT_FLOAT_EQ(moving.current(), configured);
	moving.step(1.0f);
	const f32 halfway = moving.current();
	EXPECT_FLOAT_EQ(halfway, configured * 1.5f);
	t.send(TOCLIENT_FOV, to_double);
	EXPECT_TRUE(moving.transitionActive());
	EXPECT_FLOAT_EQ(moving.current(), halfway);
	moving.step(1.0f);
	EXPECT_FLOAT_EQ(moving.current(), halfway + (configured * 2.0f - halfway) / 2.0f);
	moving.step(5.0f);
	EXPECT_FALSE(moving.transitionActive());
	EXPECT_FLOAT_EQ(moving.current(), configured * 2.0f);
}

TEST(ClientPlayerHandlers, PositionsSpeedsAndTheForcedLook)
{
	PlayerStateFixture s;
	s.send(TOCLIENT_MOVE_PLAYER, WirePayload().v3(v3f(100.0f, 25.0f, -40.0f)).f32v(10.0f).f32v(270.0f));
	EXPECT_EQ(s.player->getPosition(), v3f(100.0f, 25.0f, -40.0f));
	auto look = s.client->getClientEvent();
	ASSERT_NE(look, nullptr);
	EXPECT_EQ(look->type, ClientEventType::PlayerForceMove);
	EXPECT_FLOAT_EQ(look->player_force_move.pitch, 10.0f);
	EXPECT_FLOAT_EQ(look->player_force_move.yaw, 270.0f);
	// A mod's look of 7 radians is 401°: a direction the game wraps, not
	// a number to hold at one turn.
	s.send(TOCLIENT_MOVE_PLAYER, WirePayload().v3(v3f(100.0f, 25.0f, -40.0f)).f32v(0.0f).f32v(401.0f));
	look = s.client->getClientEvent();
	ASSERT_NE(look, nullptr);
	EXPECT_FLOAT_EQ(look->player_force_move.yaw, 401.0f);

	s.send(TOCLIENT_MOVE_PLAYER_REL, WirePayload().v3(v3f(-100.0f, 5.0f, 0.5f)));
	EXPECT_EQ(s.player->getPosition(), v3f(0.0f, 30.0f, -39.5f));
	EXPECT_TRUE(s.eventTypes().empty());

	// Not numbers and infinities: dropped to 0 or held at the limit.
	s.send(TOCLIENT_MOVE_PLAYER, WirePayload().v3(v3f(NAN, INFINITY, -INFINITY)).f32v(NAN).f32v(INFINITY));
	const v3f p = s.player->getPosition();
	EXPECT_EQ(p, v3f(0.0f, LOCAL_PLAYER_MAX_COORD, -LOCAL_PLAYER_MAX_COORD));
	look = s.client->getClientEvent();
	ASSERT_NE(look, nullptr);
	EXPECT_FLOAT_EQ(look->player_force_move.pitch, 0.0f);
	EXPECT_TRUE(std::isfinite(look->player_force_move.yaw));
	s.send(TOCLIENT_MOVE_PLAYER_REL, WirePayload().v3(v3f(NAN, INFINITY, 0.0f)));
	EXPECT_TRUE(std::isfinite(s.player->getPosition().X));
	EXPECT_TRUE(std::isfinite(s.player->getPosition().Y));

	// Short: nothing moves, nothing is queued.
	EXPECT_THROW(s.send(TOCLIENT_MOVE_PLAYER, WirePayload().v3(v3f(1, 2, 3)).f32v(1.0f)), PacketError);
	EXPECT_THROW(s.send(TOCLIENT_MOVE_PLAYER_REL, WirePayload().f32v(1.0f)), PacketError);
	EXPECT_THROW(s.send(TOCLIENT_PLAYER_SPEED, WirePayload().f32v(1.0f).f32v(1.0f)), PacketError);
	EXPECT_EQ(s.player->getPosition(), p);
	EXPECT_TRUE(s.eventTypes().empty());
}

TEST(ClientPlayerHandlers, AnimationsEyeOffsetsCameraAndDeathScreen)
{
	struct AnimationCase
	{
		u16 proto;
		std::string payload;
	};
	WirePayload ints, floats;
	for (int i = 0; i < 4; i++) {
		ints.s32v(10 * i).s32v(10 * i + 9);
		floats.f32v(10.0f * i + 0.5f).f32v(10.0f * i + 9.25f);
	}
	ints.f32v(30.0f);
	floats.f32v(15.0f);
	{
		SCOPED_TRACE("protocol 45 reads whole frames");
		PlayerStateFixture s(45);
		s.player->last_animation = LocalPlayerAnimation::Dig;
		ASSERT_EQ(ints.str().size(), 36u);
		s.send(TOCLIENT_LOCAL_PLAYER_ANIMATIONS, ints);
		EXPECT_EQ(s.player->local_animations[3], v2f(30.0f, 39.0f));
		EXPECT_FLOAT_EQ(s.player->local_animation_speed, 30.0f);
		EXPECT_EQ(s.player->last_animation, LocalPlayerAnimation::None);
		// The float form read as integers is a different message.
		EXPECT_NO_THROW(s.send(TOCLIENT_LOCAL_PLAYER_ANIMATIONS, floats));
	}
	{
		SCOPED_TRACE("protocol 46 reads fractions");
		PlayerStateFixture s(46);
		s.send(TOCLIENT_LOCAL_PLAYER_ANIMATIONS, floats);
		EXPECT_EQ(s.player->local_animations[0], v2f(0.5f, 9.25f));
		EXPECT_EQ(s.player->local_animations[2], v2f(20.5f, 29.25f));
		EXPECT_FLOAT_EQ(s.player->local_animation_speed, 15.0f);
		EXPECT_THROW(s.send(TOCLIENT_LOCAL_PLAYER_ANIMATIONS, floats.str().substr(0, 32)),
				PacketError);
	}

	PlayerStateFixture s;
	s.send(TOCLIENT_EYE_OFFSET, WirePayload().v3(v3f(0, 1, 0)).v3(v3f(2, 3, -4)));
	EXPECT_EQ(s.player->eye_offset_first, v3f(0, 1, 0));
	EXPECT_EQ(s.player->eye_offset_third, v3f(2, 3, -4));
	EXPECT_EQ(s.player->eye_offset_third_front, v3f(2, 3, -4));
	s.send(TOCLIENT_EYE_OFFSET, WirePayload().v3(v3f(0, 1, 0)).v3(v3f(2, 3, -4)).v3(v3f(5, 6, 7)));
	EXPECT_EQ(s.player->eye_offset_third_front, v3f(5, 6, 7));
	// A broken front offset: the two before it are in, the front is the
	// third-person one.
	EXPECT_THROW(s.send(TOCLIENT_EYE_OFFSET,
			WirePayload().v3(v3f(1, 1, 1)).v3(v3f(8, 8, 8)).f32v(1.0f)), PacketError);
	EXPECT_EQ(s.player->eye_offset_first, v3f(1, 1, 1));
	EXPECT_EQ(s.player->eye_offset_third_front, v3f(8, 8, 8));

	for (const auto &[sent, kept] : std::vector<std::pair<u8, u8>>{{2, 2}, {3, 3}, {4, 0}, {7, 0}, {255, 0}, {1, 1}}) {
		SCOPED_TRACE((int)sent);
		s.send(TOCLIENT_CAMERA, WirePayload().u8v(sent));
		EXPECT_EQ(s.player->allowed_camera_mode, kept);
		EXPECT_EQ(s.eventTypes(), std::vector<ClientEventType>{ClientEventType::UpdateCamera});
	}

	s.send(TOCLIENT_DEATHSCREEN_LEGACY, "");
	EXPECT_EQ(s.eventTypes(), std::vector<ClientEventType>{ClientEventType::DeathscreenLegacy});
}

TEST(ClientPlayerHandlers, PrivilegesAndThePlayerList)
{
	PlayerStateFixture s;
	s.send(TOCLIENT_PRIVILEGES, WirePayload().u16v(3).str16("interact").str16("shout").str16("fly"));
	EXPECT_EQ(s.client->getPrivileges(),
			(std::unordered_set<std::string>{"interact", "shout", "fly"}));
	EXPECT_TRUE(s.client->hasPrivilege("fly"));
	// The set is replaced whole; a short list changes nothing.
	EXPECT_THROW(s.send(TOCLIENT_PRIVILEGES, WirePayload().u16v(2).str16("noclip")), PacketError);
	EXPECT_EQ(s.client->getPrivileges().size(), 3u);
	s.send(TOCLIENT_PRIVILEGES, WirePayload().u16v(0));
	EXPECT_TRUE(s.client->getPrivileges().empty());

	struct PlayerListCase
	{
		const char *what;
		u8 type;
		std::vector<std::string> names;
		std::set<std::string> after;
	};
	const PlayerListCase cases[] = {
		{"initial list", 0, {"ada", "bo"}, {"ada", "bo"}},
		{"initial list merges", 0, {"cy"}, {"ada", "bo", "cy"}},
		{"added", 1, {"dee", "ada"}, {"ada", "bo", "cy", "dee"}},
		{"removed", 2, {"bo", "nobody"}, {"ada", "cy", "dee"}},
		{"unknown kind 5", 5, {"ada", "eve"}, {"ada", "cy", "dee"}},
		{"empty add", 1, {}, {"ada", "cy", "dee"}},
		{"names that are no player's", 1, {"a b", "", std::string(21, 'x'), std::string(65535, 'y'), "fin"},
				{"ada", "cy", "dee", "fin"}},
	};
	for (const PlayerListCase &c : cases) {
		SCOPED_TRACE(c.what);
		WirePayload w;
		w.u8v(c.type).u16v((u16)c.names.size());
		for (const std::string &n : c.names)
			w.str16(n);
		s.send(TOCLIENT_UPDATE_PLAYER_LIST, w);
		EXPECT_EQ(s.client->getEnv().getPlayerNames(), c.after);
	}

	// The list holds as many names as a server could have, not more.
	for (u32 first = 0; first < server_limits::k_player_names + 4096; first += 4096) {
		WirePayload w;
		w.u8v(1).u16v(4096);
		for (u32 i = first; i < first + 4096; i++)
			w.str16("p" + std::to_string(i));
		s.send(TOCLIENT_UPDATE_PLAYER_LIST, w);
	}
	EXPECT_EQ(s.client->getEnv().getPlayerNames().size(), server_limits::k_player_names);
	s.send(TOCLIENT_UPDATE_PLAYER_LIST, WirePayload().u8v(2).u16v(1).str16("ada"));
	s.send(TOCLIENT_UPDATE_PLAYER_LIST, WirePayload().u8v(1).u16v(1).str16("zed"));
	EXPECT_EQ(s.client->getEnv().getPlayerNames().count("zed"), 1u);
}

TEST(ClientPlayerHandlers, ChatVersionAndTypeFilters)
{
	struct ChatFilterCase
	{
		const char *what;
		u8 version, type;
		bool queued;
	};
	const ChatFilterCase cases[] = {
		{"normal", 1, 1, true},
		{"system", 1, 3, true},
		{"raw", 1, 0, true},
		{"version 2", 2, 1, false},
		{"version 0", 0, 1, false},
		{"type 4", 1, 4, false},
	};
	for (const ChatFilterCase &c : cases) {
		SCOPED_TRACE(c.what);
		PlayerStateFixture s;
		s.send(TOCLIENT_CHAT_MESSAGE,
				WirePayload().u8v(c.version).u8v(c.type).wide(u"ada").wide(u"hi").u64v(1700000000));
		std::wstring line;
		EXPECT_EQ(s.client->getChatMessage(line), c.queued);
	}

	// A lone surrogate and a string at the 16-bit limit: read, bounded, kept.
	PlayerStateFixture s;
	std::u16string longest(65535, u'a');
	longest[10] = 0xD800;
	s.send(TOCLIENT_CHAT_MESSAGE,
			WirePayload().u8v(1).u8v(0).wide(u"").wide(longest).u64v(1700000000));
	std::wstring line;
	ASSERT_TRUE(s.client->getChatMessage(line));
	EXPECT_LE(line.size(), 65535u + 64u);
	EXPECT_GE(line.size(), 65000u);
}
