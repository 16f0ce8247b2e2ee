// The geometry of the main menu's image layers on screens of several sizes.
#include <gtest/gtest.h>

#include "gui/menus/menu_layers.h"

namespace
{

using core::rect;

TEST(MenuLayers, TiledBackgroundCoversTheScreen)
{
	// A 10 × 10 texture with minimum 16 on 40 × 20: tiles of 16 from the
	// corner, the last ones running past the edges.
	const std::vector<rect<s32>> tiles = menu_layers::backgroundTiles(v2u32(40, 20), v2u32(10, 10), 16);
	ASSERT_EQ(tiles.size(), 6u);
	EXPECT_EQ(tiles.front(), rect<s32>(0, 0, 16, 16));
	EXPECT_EQ(tiles.back(), rect<s32>(32, 16, 48, 32));
	// Bigger textures keep their size; nothing on a screen without pixels
	// or for a texture that would never cover it.
	EXPECT_EQ(menu_layers::backgroundTiles(v2u32(64, 64), v2u32(32, 20), 16).size(), 2u * 4u);
	EXPECT_TRUE(menu_layers::backgroundTiles(v2u32(0, 600), v2u32(10, 10), 16).empty());
	EXPECT_TRUE(menu_layers::backgroundTiles(v2u32(800, 600), v2u32(0, 0), 0).empty());
}

TEST(MenuLayers, CoveringBackgroundKeepsItsAspect)
{
	struct CoverCase
	{
		v2u32 screen;
		v2u32 texture;
		rect<s32> expected;
	};
	const CoverCase cases[] = {
		// Taller screen than the image: cut at the sides.
		{{1024, 768}, {1600, 900}, {-170, 0, 1195, 768}},
		// Wider screen: cut at top and bottom.
		{{1600, 600}, {800, 600}, {0, -300, 1600, 900}},
		{{800, 600}, {800, 600}, {0, 0, 800, 600}},
		{{800, 600}, {0, 0}, {0, 0, 0, 0}},
	};
	for (const CoverCase &c : cases)
		EXPECT_EQ(menu_layers::backgroundCover(c.screen, c.texture), c.expected) << c.screen.X << "x" << c.screen.Y;
}

TEST(MenuLayers, FooterOnlyBelowTheForm)
{
	// On a 600-pixel screen the footer must stay under 140 pixels.
	EXPECT_EQ(menu_layers::footerRect(v2u32(800, 600), v2u32(800, 139)), rect<s32>(0, 461, 800, 600));
	EXPECT_FALSE(menu_layers::footerRect(v2u32(800, 600), v2u32(800, 140)));
	// Scaled to the screen width first: 400 × 60 becomes 800 × 120.
	EXPECT_EQ(menu_layers::footerRect(v2u32(800, 600), v2u32(400, 60)), rect<s32>(0, 480, 800, 600));
	EXPECT_FALSE(menu_layers::footerRect(v2u32(800, 300), v2u32(400, 1)));
}

TEST(MenuLayers, HeaderAboveTheForm)
{
	// Room enough: half the screen wide, centred above the form.
	EXPECT_EQ(menu_layers::headerRect(v2u32(1024, 768), v2u32(512, 64), 200), rect<s32>(256, 90, 768, 154));
	// A form top less than 28 pixels down leaves no room.
	EXPECT_FALSE(menu_layers::headerRect(v2u32(1024, 768), v2u32(512, 64), 27));
	EXPECT_TRUE(menu_layers::headerRect(v2u32(1024, 768), v2u32(512, 64), 28));
	// Too high for the room: shrunk around its centre, then kept inside
	// (4, 4)-(W - 8, top - 8).
	const std::optional<rect<s32>> shrunk = menu_layers::headerRect(v2u32(1024, 768), v2u32(512, 256), 112);
	ASSERT_TRUE(shrunk);
	EXPECT_EQ(shrunk->getHeight(), 100);
	EXPECT_EQ(shrunk->getWidth(), 200);
	EXPECT_GE(shrunk->UpperLeftCorner.Y, 4);
	EXPECT_LE(shrunk->LowerRightCorner.Y, 104);
	EXPECT_FALSE(menu_layers::headerRect(v2u32(27, 768), v2u32(512, 64), 200));
}

TEST(MenuLayers, OverlayNeedsPixels)
{
	EXPECT_EQ(menu_layers::overlayRect(v2u32(640, 480)), rect<s32>(0, 0, 640, 480));
	EXPECT_FALSE(menu_layers::overlayRect(v2u32(640, 0)));
}

} // namespace
