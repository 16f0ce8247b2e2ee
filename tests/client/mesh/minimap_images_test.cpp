// The minimap's images from finished scans (radar greens, surface colours,
// the height wrap), the mask over the scaled map, where markers land, and
// the numbers the drawing turns and sizes by; read back from the images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/mesh/minimap_images.h"
#include "engine/video/image.h"
#include "tests/support/test_gamedef.h"
#include "world/nodes/node_visuals.h"

namespace
{

video::CImage *minimap_image(u32 size)
{
	auto *img = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(size, size));
	img->fill(video::SColor(0x12345678));
	return img;
}

// A round mask: opaque inside the circle of radius 256 around the centre.
video::CImage *minimap_round_mask()
{
	video::CImage *mask = minimap_image(MINIMAP_OUTPUT_SIZE);
	for (u32 y = 0; y < MINIMAP_OUTPUT_SIZE; y++)
		for (u32 x = 0; x < MINIMAP_OUTPUT_SIZE; x++) {
			const f32 dx = x - 255.5f, dy = y - 255.5f;
			mask->setPixel(x, y, video::SColor(dx * dx + dy * dy <= 256.0f * 256.0f ? 255 : 0,
					255, 255, 255));
		}
	return mask;
}

} // namespace

TEST(MinimapImages, RadarGreens)
{
	struct RadarCase
	{
		u16 air;
		u32 green;
	};
	const RadarCase cases[] = {{0, 0}, {1, 40}, {10, 112}, {27, 248}, {28, 255}, {48, 255}};
	const u16 size = 4;
	std::vector<MinimapColumn> scan(size * size);
	for (size_t i = 0; i < std::size(cases); i++)
		scan[i].air_count = cases[i].air;
	video::CImage *map = minimap_image(size);
	minimap_draw_radar(scan, size, map);
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].air);
		// Scan column (x, z) at image pixel (x, S - 1 - z).
		const video::SColor c = map->getPixel(i % size, size - 1 - i / size);
		EXPECT_EQ(c.getAlpha(), 240u);
		EXPECT_EQ(c.getRed(), 0u);
		EXPECT_EQ(c.getBlue(), 0u);
		EXPECT_EQ(c.getGreen(), cases[i].green);
	}
	// A scan of another size leaves the image alone.
	minimap_draw_radar(std::vector<MinimapColumn>(3), size, map);
	minimap_draw_radar(scan, 0, map);
	EXPECT_EQ(map->getPixel(0, 3).getGreen(), 0u);
	map->drop();
}

TEST(MinimapImages, SurfaceColoursAndHeightWrap)
{
	vxtest::TestGameDef game;
	std::vector<video::SColor> palette(256, video::SColor(255, 1, 1, 1));
	palette[7] = video::SColor(255, 200, 100, 50);
	auto node = [&](const char *name, auto setup) {
		ContentFeatures f;
		f.name = name;
		f.visuals = std::make_unique<NodeVisuals>();
		// A different factor for each channel.
		f.visuals->minimap_color = video::SColor(255, 255, 128, 192);
		setup(f);
		return game.node(std::move(f));
	};
	const content_t plain = node("test:plain", [](ContentFeatures &f) {
		f.color = video::SColor(255, 10, 20, 30);
	});
	const content_t paletted = node("test:paletted", [&](ContentFeatures &f) {
		f.visuals->palette = &palette;
	});
	const content_t tinted_tile = node("test:tinted", [&](ContentFeatures &f) {
		f.tiledef[0].has_color = true;
		f.tiledef[0].color = video::SColor(255, 90, 90, 90);
		f.visuals->palette = &palette;
	});
	const content_t overlaid = node("test:overlaid", [&](ContentFeatures &f) {
		f.tiledef[0].has_color = true;
		f.tiledef[0].color = video::SColor(255, 90, 90, 90);
		f.tiledef_overlay[0].name = "ore.png";
		f.tiledef_overlay[0].has_color = true;
		f.tiledef_overlay[0].color = video::SColor(255, 0, 254, 40);
	});
	const content_t overlay_without_colour = node("test:plain_overlay", [&](ContentFeatures &f) {
		f.tiledef[0].has_color = true;
		f.tiledef[0].color = video::SColor(255, 90, 90, 90);
		f.tiledef_overlay[0].name = "ore.png";
		f.color = video::SColor(255, 60, 60, 60);
	});

	struct SurfaceCase
	{
		const char *what;
		MapNode top;
		u16 height;
		u32 r, g, b, grey;
	};
	const SurfaceCase cases[] = {
		{"the definition's colour, tinted", MapNode(plain), 5, 10, 10, 22, 5},
		{"the palette entry at param2", MapNode(paletted, 0, 7), 255, 200, 50, 37, 255},
		{"a tile colour before the palette", MapNode(tinted_tile, 0, 7), 256, 90, 45, 67, 0},
		{"a named overlay tile decides", MapNode(overlaid), 260, 0, 127, 30, 4},
		{"a named overlay without a colour", MapNode(overlay_without_colour), 511, 60, 30,
				45, 255},
	};
	const u16 size = 3;
	std::vector<MinimapColumn> scan(size * size);
	for (size_t i = 0; i < std::size(cases); i++) {
		scan[i].top_node = cases[i].top;
		scan[i].height = cases[i].height;
	}
	video::CImage *map = minimap_image(size), *height = minimap_image(size);
	minimap_draw_surface(scan, size, game.getNodeDefManager(), map, height);
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].what);
		const u32 x = i % size, y = size - 1 - i / size;
		const video::SColor c = map->getPixel(x, y);
		EXPECT_EQ(c.getAlpha(), 240u);
		EXPECT_EQ(c.getRed(), cases[i].r);
		EXPECT_EQ(c.getGreen(), cases[i].g);
		EXPECT_EQ(c.getBlue(), cases[i].b);
		const video::SColor h = height->getPixel(x, y);
		EXPECT_EQ(h.getAlpha(), 255u);
		EXPECT_EQ(h.getRed(), cases[i].grey);
		EXPECT_EQ(h.getBlue(), cases[i].grey);
	}
	map->drop();
	height->drop();
}

TEST(MinimapImages, MaskOverTheScaledMap)
{
	video::CImage *map = minimap_image(64);
	map->fill(video::SColor(240, 0, 112, 0));
	video::CImage *output = minimap_image(MINIMAP_OUTPUT_SIZE);
	video::CImage *mask = minimap_round_mask();
	minimap_scale_and_mask(map, output, mask);
	EXPECT_EQ(output->getPixel(256, 256), video::SColor(240, 0, 112, 0));
	EXPECT_EQ(output->getPixel(0, 0), video::SColor(0)) << "a corner outside the circle";
	EXPECT_EQ(output->getPixel(511, 256).getGreen(), 112u);

	// A map of size 0 (a server's mode) leaves the output transparent.
	video::CImage *empty = minimap_image(0);
	minimap_scale_and_mask(empty, output, mask);
	EXPECT_EQ(output->getPixel(256, 256), video::SColor(0));
	empty->drop();
	map->drop();
	output->drop();
	mask->drop();
}

TEST(MinimapImages, MarkersOnTheBox)
{
	video::CImage *mask = minimap_image(MINIMAP_OUTPUT_SIZE);
	mask->fill(video::SColor(255, 255, 255, 255));
	video::CImage *round = minimap_round_mask();
	MinimapModeDef mode;
	mode.type = MINIMAP_TYPE_SURFACE;
	mode.map_size = 64;
	mode.scan_height = 128;
	const v3s16 centre(100, 10, -50);
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	struct MarkerCase
	{
		const char *what;
		v3f node; // in nodes; world units are ten times this
		const video::IImage *mask;
		bool shown;
		f32 x, y;
	};
	const MarkerCase cases[] = {
		{"at the centre", {100, 10, -50}, mask, true, 0.0f, 0.0f},
		{"on the box's low corner", {68, 10, -82}, mask, true, -0.5f, 0.5f},
		{"on the box's far edge", {132, 10, -50}, mask, false, 0, 0},
		{"half way east and north", {116, 10, -34}, mask, true, 0.25f, -0.25f},
		{"above the scanned height", {100, 75, -50}, mask, false, 0, 0},
		{"below the box", {100, -55, -50}, mask, false, 0, 0},
		{"hidden by a round mask", {69, 10, -81}, round, false, 0, 0},
		{"inside a round mask", {100, 10, -40}, round, true, 0.0f, -0.15625f},
		{"NaN", {nan, 10, -50}, mask, false, 0, 0},
		{"1e30", {1e30f, 10, -50}, mask, false, 0, 0},
		{"no mask", {100, 10, -50}, nullptr, false, 0, 0},
	};
	for (const MarkerCase &c : cases) {
		SCOPED_TRACE(c.what);
		v2f at(9, 9);
		EXPECT_EQ(minimap_marker_position(c.node * 10.0f, mode, centre, c.mask, &at), c.shown);
		if (c.shown) {
			EXPECT_FLOAT_EQ(at.X, c.x);
			EXPECT_FLOAT_EQ(at.Y, c.y);
		}
	}
	MinimapModeDef empty_mode;
	v2f at;
	EXPECT_FALSE(minimap_marker_position(v3f(0, 0, 0), empty_mode, v3s16(0, 0, 0), mask, &at));
	// Near the coordinate limits.
	mode.map_size = 512;
	EXPECT_TRUE(minimap_marker_position(v3f(327670, 0, 327670), mode, v3s16(32767, 0, 32767),
			mask, &at));
	mask->drop();
	round->drop();
}

TEST(MinimapImages, TurnsAndMarkerSize)
{
	const v3f square = minimap_yaw_vec(false, 90.0f);
	EXPECT_EQ(square, v3f(1, 0, 1)) << "a square map stays fixed";
	const v3f round = minimap_yaw_vec(true, 90.0f);
	EXPECT_NEAR(round.X, 0.0f, 1e-6f);
	EXPECT_NEAR(round.Y, 1.0f, 1e-6f);
	EXPECT_EQ(round.Z, 1.0f);
	EXPECT_EQ(minimap_marker_half_size(200), 5) << "10-pixel markers on a 200-pixel map";
	EXPECT_EQ(minimap_marker_half_size(39), 0);
	EXPECT_EQ(minimap_marker_half_size(256), 6);
}

TEST(MinimapImages, TextureModePlacement)
{
	// A 4 x 4 image whose top-left texel is red and the rest blue, on an
	// 8 x 8 map: where the red texel lands shows where the corner went.
	auto *image = new video::CImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	image->fill(video::SColor(255, 0, 0, 255));
	image->setPixel(0, 0, video::SColor(255, 255, 0, 0));
	struct TextureCase
	{
		v3s16 centre;
		u16 scale;
		s32 x, y; // the red texel on the map; outside: not shown
	};
	const TextureCase cases[] = {
			{{0, 0, 0}, 1, 2, 2},    // centred
			{{1, 0, 0}, 1, 1, 2},    // east moves the image west
			{{0, 0, 1}, 1, 2, 3},    // north moves it down
			{{3, 0, 0}, 2, 1, 2},    // 3 / 2 toward zero
			{{-3, 0, 0}, 2, 3, 2},
			{{0, 0, -5}, 4, 2, 1},   // -5 / 4 toward zero is -1
			{{4, 0, 0}, 1, -2, 2},   // corner cut off, the rest copied
			{{-32000, 0, 32000}, 1, 32002, 32002}, // far away: nothing
			{{5, 0, 0}, 0, -3, 2},   // scale 0 counts as 1
	};
	for (const TextureCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.centre.X << "," << c.centre.Z << " /" << c.scale);
		video::CImage *map = minimap_image(8);
		map->fill(video::SColor(0xff000000));
		minimap_draw_texture(image, 8, c.centre, c.scale, map);
		u32 red = 0, blue = 0;
		for (u32 y = 0; y < 8; y++)
			for (u32 x = 0; x < 8; x++) {
				const video::SColor p = map->getPixel(x, y);
				red += p.getRed() == 255;
				blue += p.getBlue() == 255;
			}
		const bool red_shown = c.x >= 0 && c.x < 8 && c.y >= 0 && c.y < 8;
		EXPECT_EQ(red, red_shown ? 1u : 0u);
		if (red_shown) {
			EXPECT_EQ(map->getPixel(c.x, c.y), video::SColor(255, 255, 0, 0));
		}
		// Texels copied in all: the 4 x 4 image clipped to the map.
		const s32 x0 = std::max(c.x, 0), x1 = std::min(c.x + 4, 8);
		const s32 y0 = std::max(c.y, 0), y1 = std::min(c.y + 4, 8);
		const u32 copied = (x1 > x0 && y1 > y0) ? (u32)((x1 - x0) * (y1 - y0)) : 0;
		EXPECT_EQ(red + blue, copied);
		map->drop();
	}
	image->drop();
}
