// Sprite banks and image lists against a driver that records the draws.
#include <gtest/gtest.h>

#include "engine/gui/CGUISpriteBank.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/ITexture.h"
#include "tests/engine/gui/recording_driver.h"

using namespace engine;
using namespace engine::gui;
using guitest::RecordingDriver;

namespace
{

using Rect = core::rect<s32>;
using DrawList = std::vector<std::string>;

struct SpriteBankFixture
{
	SpriteBankFixture()
	{
		Env = createGUIEnvironment(nullptr, Driver, nullptr);
		Bank = new CGUISpriteBank(Env);
		Sheet = Driver->addTexture(core::dimension2d<u32>(64, 64), "sheet");
		Icons = Driver->addTexture(core::dimension2d<u32>(32, 32), "icons");
		Bank->addTexture(Sheet);
		Bank->addTexture(Icons);
		// Rectangle r is 5 wide, 4 high, at x = 10 r.
		for (s32 r = 0; r < 6; ++r)
			Bank->getPositions().push_back(Rect(10 * r, 0, 10 * r + 5, 4));
	}
	~SpriteBankFixture()
	{
		Bank->drop();
		Env->drop();
		Driver->drop();
	}
	// A sprite whose frame i shows rectangle rects[i] of texture tex.
	u32 addSprite(std::initializer_list<u32> rects, u32 frameTime, u32 tex = 0)
	{
		SGUISprite sprite;
		for (u32 r : rects)
			sprite.Frames.push_back(SGUISpriteFrame{tex, r});
		sprite.frameTime = frameTime;
		Bank->getSprites().push_back(sprite);
		return Bank->getSprites().size() - 1;
	}

	RecordingDriver *Driver = new RecordingDriver();
	IGUIEnvironment *Env;
	CGUISpriteBank *Bank;
	video::ITexture *Sheet;
	video::ITexture *Icons;
};

struct FrameCase
{
	const char *what;
	u32 frameTime;
	u32 start, now;
	bool loop;
	const char *source;
};

TEST(GUISpriteBank, FramesFollowTheClock)
{
	const FrameCase cases[] = {
		{"third frame at 250 ms", 100, 1000, 1250, true, "20,0,25,4"},
		{"looping: 13 steps is frame 1", 100, 1000, 2350, true, "10,0,15,4"},
		{"not looping: stays on the last frame", 100, 1000, 2350, false, "30,0,35,4"},
		{"frame time 0 shows the first frame", 0, 0, 99999, true, "0,0,5,4"},
		{"the clock wrapped round", 100, 0xFFFFFFF0u, 0x00000060u, true, "10,0,15,4"},
	};
	for (const FrameCase &c : cases) {
		SCOPED_TRACE(c.what);
		SpriteBankFixture f;
		const u32 sprite = f.addSprite({0, 1, 2, 3}, c.frameTime);
		f.Bank->draw2DSprite(sprite, core::vector2d<s32>(7, 9), nullptr, video::SColor(0xffffffff), c.start,
				c.now, c.loop, false);
		EXPECT_EQ(f.Driver->Draws, DrawList{std::string("image sheet at 7,9 from ") + c.source});
	}
}

TEST(GUISpriteBank, CentredAndScaledSprites)
{
	SpriteBankFixture f;
	const u32 sprite = f.addSprite({1}, 0);
	f.Bank->draw2DSprite(sprite, core::vector2d<s32>(10, 10), nullptr, video::SColor(0xffffffff), 0, 0, true, true);
	f.Bank->draw2DSprite(sprite, Rect(0, 0, 50, 40));
	EXPECT_EQ(f.Driver->Draws, (DrawList{"image sheet at 8,8 from 10,0,15,4",
										"scaled sheet into 0,0,50,40 from 10,0,15,4"}));
}

TEST(GUISpriteBank, BadNumbersDrawNothing)
{
	SpriteBankFixture f;
	const u32 noFrames = f.addSprite({}, 0);
	const u32 badRect = f.addSprite({99}, 0);
	const u32 badTexture = f.addSprite({0}, 0, 7);
	for (u32 sprite : {noFrames, badRect, badTexture, 500u, 0xFFFFFFFFu}) {
		f.Bank->draw2DSprite(sprite, core::vector2d<s32>(0, 0), nullptr);
		f.Bank->draw2DSprite(sprite, Rect(0, 0, 5, 5));
	}
	EXPECT_TRUE(f.Driver->Draws.empty());
	EXPECT_EQ(f.Bank->addTextureAsSprite(nullptr), -1);
}

TEST(GUISpriteBank, SetTextureLeavesEmptySlotsThatDrawNothing)
{
	SpriteBankFixture f;
	video::ITexture *late = f.Driver->addTexture(core::dimension2d<u32>(8, 8), "late");
	f.Bank->setTexture(4, late);
	EXPECT_EQ(f.Bank->getTextureCount(), 5u);
	EXPECT_EQ(f.Bank->getTexture(2), nullptr);
	EXPECT_EQ(f.Bank->getTexture(4), late);
	EXPECT_EQ(f.Bank->getTexture(5), nullptr);
	const u32 onEmpty = f.addSprite({0}, 0, 2);
	f.Bank->draw2DSprite(onEmpty, core::vector2d<s32>(0, 0), nullptr);
	EXPECT_TRUE(f.Driver->Draws.empty());

	// A texture added as a sprite: the whole of it, as the next sprite.
	const s32 whole = f.Bank->addTextureAsSprite(late);
	EXPECT_EQ(whole, static_cast<s32>(f.Bank->getSprites().size()) - 1);
	f.Bank->draw2DSprite(static_cast<u32>(whole), core::vector2d<s32>(1, 2), nullptr);
	EXPECT_EQ(f.Driver->Draws, DrawList{"image late at 1,2 from 0,0,8,8"});
}

struct BatchCase
{
	const char *what;
	std::vector<u32> sprites; // 0: sheet rect 0, 1: icons rect 1, 2: sheet rect 2
	std::vector<core::vector2d<s32>> positions;
	bool center;
	DrawList draws;
};

TEST(GUISpriteBank, BatchesGoOutOneCallPerTexture)
{
	const BatchCase cases[] = {
		{"sheet first, whatever the order", {1, 0, 2}, {{0, 0}, {10, 0}, {20, 0}}, false,
				{"batch sheet 10,0 20,0", "batch icons 0,0"}},
		{"more sprites than positions", {0, 2, 1}, {{0, 0}, {10, 0}}, false, {"batch sheet 0,0 10,0"}},
		{"centred", {0}, {{10, 10}}, true, {"batch sheet 8,8"}},
		{"one sprite past the end cancels everything", {0, 2, 77}, {{0, 0}, {1, 0}, {2, 0}}, false, {}},
		{"one bad rectangle cancels everything", {0, 3}, {{0, 0}, {1, 0}}, false, {}},
		{"a frame on a texture past the end is skipped", {4, 0}, {{0, 0}, {1, 0}}, false, {"batch sheet 1,0"}},
	};
	for (const BatchCase &c : cases) {
		SCOPED_TRACE(c.what);
		SpriteBankFixture f;
		f.addSprite({0}, 0, 0);
		f.addSprite({1}, 0, 1);
		f.addSprite({2}, 0, 0);
		f.addSprite({99}, 0, 0);
		f.addSprite({0}, 0, 9);
		core::array<u32> indices;
		for (u32 s : c.sprites)
			indices.push_back(s);
		core::array<core::vector2d<s32>> positions;
		for (const auto &p : c.positions)
			positions.push_back(p);
		f.Bank->draw2DSpriteBatch(indices, positions, nullptr, video::SColor(0xffffffff), 0, 0, true, c.center);
		EXPECT_EQ(f.Driver->Draws, c.draws);
	}
}

struct ImageListCase
{
	s32 index;
	const char *draw; // nullptr: nothing
};

TEST(GUIImageList, CellsAreCountedAndDrawnByNumber)
{
	RecordingDriver *driver = new RecordingDriver();
	video::ITexture *texture = driver->addTexture(core::dimension2d<u32>(100, 100), "cells");
	CGUIImageList *list = new CGUIImageList(driver);
	EXPECT_FALSE(list->createImageList(nullptr, {30, 30}, true));
	EXPECT_FALSE(list->createImageList(texture, {0, 30}, true));
	EXPECT_FALSE(list->createImageList(texture, {30, -1}, true));
	ASSERT_TRUE(list->createImageList(texture, {30, 30}, false));
	EXPECT_EQ(list->getImageCount(), 9);
	EXPECT_EQ(list->getImageSize(), (core::dimension2d<s32>(30, 30)));

	const ImageListCase cases[] = {
		{0, "image cells at 5,6 from 0,0,30,30 opaque"},
		{4, "image cells at 5,6 from 30,30,60,60 opaque"},
		{8, "image cells at 5,6 from 60,60,90,90 opaque"},
		{9, nullptr},
		{-1, nullptr},
	};
	for (const ImageListCase &c : cases) {
		driver->Draws.clear();
		list->draw(c.index, core::vector2d<s32>(5, 6));
		EXPECT_EQ(driver->Draws, c.draw ? DrawList{c.draw} : DrawList{}) << c.index;
	}
	list->drop();
	driver->drop();
}

TEST(GUISpriteBank, TheEnvironmentKeepsBanksByNameForm)
{
	SpriteBankFixture f;
	IGUISpriteBank *bank = f.Env->addEmptySpriteBank("Media\\Icons.PNG");
	ASSERT_NE(bank, nullptr);
	for (const char *name : {"media/icons.png", "MEDIA/ICONS.png", "Media\\Icons.PNG"}) {
		EXPECT_EQ(f.Env->getSpriteBank(name), bank) << name;
		EXPECT_EQ(f.Env->addEmptySpriteBank(name), nullptr) << name;
	}
	EXPECT_EQ(f.Env->getSpriteBank("media/icons2.png"), nullptr);
	EXPECT_EQ(bank->getTextureCount(), 0u);

	IGUIImageList *list = f.Env->createImageList(f.Sheet, {16, 16}, true);
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->getImageCount(), 16);
	list->drop();
	EXPECT_EQ(f.Env->createImageList(nullptr, {16, 16}, true), nullptr);
}

} // namespace
