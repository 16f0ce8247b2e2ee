// The server's word on the local player: hit points with the damage event
// the game shows, and breath.
#include <gtest/gtest.h>

#include "base/system/exceptions.h"
#include "client/core/client.h"
#include "client/core/local_player.h"
#include "net/protocol/networkpacket.h"
#include "net/protocol/toclient.h"
#include "tests/support/bytes.h"
#include "tests/support/client_fixture.h"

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
