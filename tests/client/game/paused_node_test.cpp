// Animations frozen while a menu pauses a local game, and given back after.
#include <gtest/gtest.h>

#include "client/game/game_helpers.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/SMesh.h"
#include "engine/video/null_driver.h"

using namespace engine;

namespace
{

struct PausedSceneFixture
{
	PausedSceneFixture() :
		driver(nullptr, core::dimension2d<u32>(64, 64)),
		manager(new scene::CSceneManager(&driver, nullptr)),
		mesh(new scene::SMesh())
	{
	}
	~PausedSceneFixture()
	{
		mesh->drop();
		manager->drop();
	}
	// A node playing tracks 1 and 2 at these speeds.
	scene::AnimatedMeshSceneNode *addNode(f32 speed_one, f32 speed_two)
	{
		scene::AnimatedMeshSceneNode *node = manager->addAnimatedMeshSceneNode(mesh);
		node->getTracks()[1].speed = speed_one;
		node->getTracks()[2].speed = speed_two;
		return node;
	}

	video::CNullDriver driver;
	scene::CSceneManager *manager;
	scene::SMesh *mesh;
};

} // namespace

TEST(PausedNode, FrozenThenRestoredAndRemovedNodesLeftAlone)
{
	PausedSceneFixture f;
	scene::AnimatedMeshSceneNode *kept = f.addNode(10, 0);
	scene::AnimatedMeshSceneNode *removed = f.addNode(10, 0);
	{
		std::vector<PausedNode> paused;
		paused.emplace_back(kept);
		paused.emplace_back(removed);
		for (scene::AnimatedMeshSceneNode *node : {kept, removed}) {
			EXPECT_EQ(node->getTracks()[1].speed, 0);
			EXPECT_EQ(node->getTracks()[2].speed, 0);
		}
		// The record keeps the removed node alive: reading it stays valid.
		removed->remove();
		for (PausedNode &p : paused)
			p.restore();
		EXPECT_EQ(kept->getTracks()[1].speed, 10);
		EXPECT_EQ(kept->getTracks()[2].speed, 0);
		EXPECT_EQ(removed->getTracks()[1].speed, 0);
	}
	// The scene still owns the kept node after the records are gone.
	EXPECT_EQ(kept->getParent(), f.manager->getRootSceneNode());
	EXPECT_EQ(kept->getTracks()[1].speed, 10);
}
