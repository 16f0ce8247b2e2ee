#include <gtest/gtest.h>

#include <functional>

#include "base/system/log.h"
#include "world/objects/player_sao.h"
#include "world/objects/remoteplayer.h"

TEST(RemotePlayer, NewPlayerHasTheStandardListsUnmodified)
{
	RemotePlayer p("alice", nullptr);
	const auto &lists = p.inventory.getLists();
	ASSERT_EQ(lists.size(), 4u);
	EXPECT_EQ(lists[0]->getName(), "main");
	EXPECT_EQ(lists[0]->getSize(), 32u);
	EXPECT_EQ(lists[1]->getName(), "craft");
	EXPECT_EQ(lists[1]->getSize(), 9u);
	EXPECT_EQ(lists[1]->getWidth(), 3u);
	EXPECT_EQ(lists[2]->getName(), "craftpreview");
	EXPECT_EQ(lists[3]->getName(), "craftresult");
	EXPECT_FALSE(p.inventory.checkModified());
	EXPECT_FALSE(p.isDirty());
}

TEST(PlayerSAO, StoredValuesMarkTheRecordOnlyWhenTheyChange)
{
	const struct
	{
		const char *what;
		std::function<void(PlayerSAO &)> change;
		bool dirty;
	} cases[] = {
		{"same position", [](PlayerSAO &s) { s.setBasePosition(v3f(0, 0, 0)); }, false},
		{"new position", [](PlayerSAO &s) { s.setBasePosition(v3f(0, 1, 0)); }, true},
		{"same pitch", [](PlayerSAO &s) { s.setLookPitch(0); }, false},
		{"new pitch", [](PlayerSAO &s) { s.setLookPitch(10); }, true},
		{"same yaw", [](PlayerSAO &s) { s.setPlayerYaw(0); }, false},
		{"new yaw", [](PlayerSAO &s) { s.setPlayerYaw(90); }, true},
		{"same breath", [](PlayerSAO &s) { s.setBreath(10, false); }, false},
		{"new breath", [](PlayerSAO &s) { s.setBreath(3, false); }, true},
		{"hp is written directly", [](PlayerSAO &s) { s.setHPRaw(1); }, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		RemotePlayer p("alice", nullptr);
		PlayerSAO sao(nullptr, &p, 1, false);
		p.setPlayerSAO(&sao);
		c.change(sao);
		EXPECT_EQ(p.isDirty(), c.dirty);
	}
}

TEST(PlayerSAO, BreathStaysWithinTheMaximumAndYawSetsTheRotation)
{
	RemotePlayer p("alice", nullptr);
	PlayerSAO sao(nullptr, &p, 1, false);
	sao.setBreath(500, false);
	EXPECT_EQ(sao.getBreath(), sao.getMaxBreath());
	sao.setLookPitch(-20);
	sao.setPlayerYaw(45);
	EXPECT_EQ(sao.getRotation(), v3f(0, 45, 0));
	EXPECT_EQ(sao.getLookPitch(), -20.0f);

	p.setPlayerSAO(&sao);
	sao.getMeta().setString("k", "v");
	p.onSuccessfulSave();
	EXPECT_FALSE(p.isDirty());
	EXPECT_FALSE(sao.getMeta().isModified());
}

TEST(PlayerSAODeathTest, PeerIdZeroIsRefused)
{
	RemotePlayer p("alice", nullptr);
	EXPECT_DEATH(
		{
			g_logger.addOutput(&stderr_output, LL_ERROR);
			PlayerSAO(nullptr, &p, 0, false);
		},
		"An engine assumption 'm_peer_id_initial != 0' failed");
}
