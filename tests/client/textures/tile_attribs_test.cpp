// Tile layers on materials, animation frame picking, the ad-hoc node
// shader, and tile descriptions turned into layers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/textures/tile_attribs.h"
#include "engine/video/SMaterial.h"
#include "tests/client/textures/node_visuals_doubles.h"

using namespace vxtest;

namespace
{

video::SMaterial wrap_probe_material()
{
	video::SMaterial m;
	for (u32 i = 0; i < 2; i++) {
		m.Layers[i].WrapU = video::ETC_MIRROR;
		m.Layers[i].WrapV = video::ETC_MIRROR;
	}
	m.BackfaceCulling = false;
	m.DepthBias = 0.25f;
	m.SlopeScale = 0.5f;
	return m;
}

TileAnimationParams vertical_frames(int w, int h, f32 length)
{
	TileAnimationParams a;
	a.type = TAT_VERTICAL_FRAMES;
	a.vertical_frames.aspect_w = w;
	a.vertical_frames.aspect_h = h;
	a.vertical_frames.length = length;
	return a;
}

TileAnimationParams sheet(int w, int h, f32 frame_length)
{
	TileAnimationParams a;
	a.type = TAT_SHEET_2D;
	a.sheet_2d.frames_w = w;
	a.sheet_2d.frames_h = h;
	a.sheet_2d.frame_length = frame_length;
	return a;
}

} // namespace

TEST(TileLayerMaterial, DefaultFlagsKeepWrapAndCull)
{
	TileLayer layer;
	EXPECT_EQ(layer.material_flags, 0x61);
	video::SMaterial m = wrap_probe_material();
	layer.applyMaterialOptions(m, 0);
	EXPECT_TRUE(m.BackfaceCulling);
	for (u32 i = 0; i < 2; i++) {
		EXPECT_EQ(m.Layers[i].WrapU, video::ETC_MIRROR);
		EXPECT_EQ(m.Layers[i].WrapV, video::ETC_MIRROR);
	}
	// No overlay above it: the offset the caller set stays.
	EXPECT_EQ(m.DepthBias, 0.25f);
	EXPECT_EQ(m.SlopeScale, 0.5f);
}

TEST(TileLayerMaterial, NoFlagsClampBothLayersAndStopCulling)
{
	TileLayer layer;
	layer.material_flags = 0;
	layer.need_polygon_offset = true;
	for (int which : {0, 1}) {
		video::SMaterial m = wrap_probe_material();
		m.BackfaceCulling = true;
		layer.applyMaterialOptions(m, which);
		EXPECT_FALSE(m.BackfaceCulling);
		for (u32 i = 0; i < 2; i++) {
			EXPECT_EQ(m.Layers[i].WrapU, video::ETC_CLAMP_TO_EDGE);
			EXPECT_EQ(m.Layers[i].WrapV, video::ETC_CLAMP_TO_EDGE);
		}
		EXPECT_EQ(m.DepthBias, 1.0f);
		EXPECT_EQ(m.SlopeScale, 1.0f);
	}
}

TEST(TileAnimationFrames, PicksFrameByTime)
{
	StubTileTexture t0("f0", video::ETT_2D, {1, 1}), t1("f1", video::ETT_2D, {1, 1}),
			t2("f2", video::ETT_2D, {1, 1});
	auto frames = std::make_shared<std::vector<FrameSpec>>(
			std::vector<FrameSpec>{{1, &t0}, {2, &t1}, {3, &t2}});
	struct FramePickCase
	{
		u16 length_ms;
		f32 time;
		video::ITexture *expected;
	};
	const FramePickCase cases[] = {
			{0, 0.002f, &t2},   // 0 ms frames count as 1 ms
			{0, 0.0f, &t0},
			{100, 0.35f, &t0},  // 3 frames of 100 ms: 350 ms wraps to frame 0
			{100, 0.15f, &t1},
			{100, std::numeric_limits<f32>::quiet_NaN(), &t0},
			{100, 1e30f, &t0},
	};
	for (const FramePickCase &c : cases) {
		AnimationInfo info;
		info.frame_length_ms = c.length_ms;
		info.frame_count = 3;
		info.frames = frames;
		EXPECT_EQ(info.getTexture(c.time), c.expected) << c.length_ms << " ms at " << c.time;
		video::SMaterial m;
		info.updateTexture(m, c.time);
		EXPECT_EQ(m.getTexture(0), c.expected);
	}
}

TEST(TileAnimationFrames, NoFramesGiveNothing)
{
	StubTileTexture t0("f0", video::ETT_2D, {1, 1}), keep("keep", video::ETT_2D, {1, 1});
	AnimationInfo empty_count;
	empty_count.frame_count = 0;
	empty_count.frames = std::make_shared<std::vector<FrameSpec>>(
			std::vector<FrameSpec>{{1, &t0}});
	AnimationInfo no_list;
	no_list.frame_count = 4;
	for (const AnimationInfo *info : {&empty_count, &no_list}) {
		EXPECT_EQ(info->getTexture(1.0f), nullptr);
		video::SMaterial m;
		m.setTexture(0, &keep);
		info->updateTexture(m, 1.0f);
		EXPECT_EQ(m.getTexture(0), &keep);
	}
}

TEST(AdHocNodeShader, MaterialKindByAlphaAndLayer)
{
	struct AdHocCase
	{
		AlphaMode alpha;
		int layer;
		MaterialType expected;
	};
	const AdHocCase cases[] = {
			{ALPHAMODE_OPAQUE, 0, TILE_MATERIAL_OPAQUE},
			{ALPHAMODE_OPAQUE, 1, TILE_MATERIAL_BASIC},
			{ALPHAMODE_BLEND, 0, TILE_MATERIAL_ALPHA},
			{ALPHAMODE_BLEND, 1, TILE_MATERIAL_ALPHA},
			{ALPHAMODE_CLIP, 0, TILE_MATERIAL_BASIC},
			{ALPHAMODE_LEGACY_COMPAT, 0, TILE_MATERIAL_BASIC},
	};
	for (const AdHocCase &c : cases) {
		NodeShaderTable shaders;
		video::SMaterial m;
		getAdHocNodeShader(m, &shaders, "object_shader", c.alpha, c.layer);
		ASSERT_EQ(shaders.requests.size(), 1u);
		const NodeShaderRequest &r = shaders.requests[0];
		EXPECT_EQ(r.name, "object_shader");
		EXPECT_EQ(r.material_type, c.expected) << (int)c.alpha << " layer " << c.layer;
		EXPECT_EQ(r.drawtype, NDT_NORMAL);
		EXPECT_FALSE(r.array_texture);
		EXPECT_EQ(m.MaterialType, 101);
	}
}

TEST(AdHocNodeShader, ArrayTextureAsksForTheArrayFeature)
{
	NodeShaderTable shaders;
	StubTileTexture array("a", video::ETT_2D_ARRAY, {16, 16});
	video::SMaterial m;
	m.setTexture(0, &array);
	getAdHocNodeShader(m, &shaders, "nodes_shader", ALPHAMODE_CLIP, 0);
	ASSERT_EQ(shaders.requests.size(), 1u);
	EXPECT_TRUE(shaders.requests[0].array_texture);
}

namespace
{

// One row of the tile attribute table: the tile, the setting and what the
// layer must hold afterwards.
struct TileAttribCase
{
	const char *what;
	TileDef tiledef;
	bool world_aligned = false;
	AutoScale autoscale = AUTOSCALE_DISABLE;
	bool preload = false;
	// Expected
	bool has_texture = true;
	u8 scale = 1;
	u16 frame_count = 1;
	u16 frame_length_ms = 0;
	bool animated = false;
	video::SColor color = video::SColor(0xff808080);
	bool has_color = false;
	std::vector<std::string> frame_names;
	bool from_array = false;
};

TileDef tile_named(const std::string &name)
{
	TileDef td;
	td.name = name;
	return td;
}

std::vector<TileAttribCase> tile_attrib_cases()
{
	std::vector<TileAttribCase> cases;
	{
		TileAttribCase c{"failed texture", tile_named("missing.png")};
		c.has_texture = false;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"vertical strip 16x64", tile_named("strip.png")};
		c.tiledef.animation = vertical_frames(16, 16, 2.0f);
		c.frame_count = 4;
		c.frame_length_ms = 500;
		c.animated = true;
		for (int i = 0; i < 4; i++)
			c.frame_names.push_back("strip.png^[verticalframe:4:" + std::to_string(i));
		cases.push_back(c);
	}
	{
		TileAttribCase c{"sheet 3x2", tile_named("sheet.png")};
		c.tiledef.animation = sheet(3, 2, 0.1f);
		c.frame_count = 6;
		c.frame_length_ms = 100;
		c.animated = true;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"one frame is still", tile_named("stone.png")};
		c.tiledef.animation = vertical_frames(16, 16, 1.0f);
		cases.push_back(c);
	}
	{
		TileAttribCase c{"animation of a missing image is still", tile_named("missing.png")};
		c.tiledef.animation = vertical_frames(16, 16, 1.0f);
		c.has_texture = false;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"frame count 0 is still", tile_named("sheet.png")};
		c.tiledef.animation = sheet(0, 5, 0.1f);
		cases.push_back(c);
	}
	{
		// The frame height rounds to 0: no division by it.
		TileAttribCase c{"aspect_w 10000 is still", tile_named("stone.png")};
		c.tiledef.animation = vertical_frames(10000, 1, 1.0f);
		cases.push_back(c);
	}
	{
		TileAttribCase c{"a frame per pixel at most", tile_named("stone.png")};
		c.tiledef.animation = sheet(100000, 100000, 0.1f);
		cases.push_back(c);
	}
	{
		TileAttribCase c{"autoscale enable, world aligned", tile_named("big.png")};
		c.world_aligned = true;
		c.autoscale = AUTOSCALE_ENABLE;
		c.scale = 2;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"autoscale enable, node aligned", tile_named("big.png")};
		c.autoscale = AUTOSCALE_ENABLE;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"autoscale disable, tile scale 4", tile_named("big.png")};
		c.tiledef.scale = 4;
		c.world_aligned = true;
		c.scale = 4;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"autoscale disable, tile scale 0", tile_named("big.png")};
		c.world_aligned = true;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"autoscale force beats the tile scale", tile_named("big.png")};
		c.tiledef.scale = 4;
		c.world_aligned = true;
		c.autoscale = AUTOSCALE_FORCE;
		c.scale = 2;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"tile colour", tile_named("stone.png")};
		c.tiledef.has_color = true;
		c.tiledef.color = video::SColor(0xff00ff00);
		c.color = video::SColor(0xff00ff00);
		c.has_color = true;
		cases.push_back(c);
	}
	{
		TileAttribCase c{"pre-loaded still tile", tile_named("stone.png")};
		c.preload = true;
		c.from_array = true;
		cases.push_back(c);
	}
	return cases;
}

} // namespace

TEST(TileAttribs, Table)
{
	for (const TileAttribCase &c : tile_attrib_cases()) {
		SCOPED_TRACE(c.what);
		TileTextureTable textures;
		textures.images = {{"stone.png", {16, 16}}, {"strip.png", {16, 64}},
				{"sheet.png", {48, 32}}, {"big.png", {512, 512}}};
		NodeShaderTable shaders;
		StubTileTexture array("array", video::ETT_2D_ARRAY, {16, 16});
		PreLoadedTextures preloaded;
		if (c.preload)
			preloaded.textures["stone.png"] = PreLoadedTexture{&array, 77, 3, false};

		TileAttribContext context;
		context.tsrc = &textures;
		context.preloaded = &preloaded;
		context.base_color = video::SColor(0xff808080);
		context.tsettings.autoscale_mode = c.autoscale;
		context.tsettings.texture_min_size = 192;
		TileSpec tile;
		tile.world_aligned = c.world_aligned;
		TileLayer &layer = tile.layers[0];
		fillTileAttribs(&layer, context, tile, c.tiledef, TILE_MATERIAL_ALPHA, [&](bool array) {
			return shaders.getNodeShader("nodes_shader", TILE_MATERIAL_ALPHA, NDT_NORMAL, array);
		});

		EXPECT_EQ(layer.texture != nullptr, c.has_texture);
		EXPECT_EQ(layer.shader_id != 0, c.has_texture);
		EXPECT_EQ(layer.scale, c.scale);
		EXPECT_EQ(layer.material_type, TILE_MATERIAL_ALPHA);
		EXPECT_EQ((layer.material_flags & MATERIAL_FLAG_ANIMATION) != 0, c.animated);
		EXPECT_EQ(layer.animation_frame_count, c.frame_count);
		EXPECT_EQ(layer.animation_frame_length_ms, c.frame_length_ms);
		EXPECT_EQ(layer.frames != nullptr, c.animated);
		EXPECT_EQ(layer.color, c.color);
		EXPECT_EQ(layer.has_color, c.has_color);
		if (layer.frames) {
			EXPECT_EQ(layer.frames->size(), c.frame_count);
			EXPECT_EQ(layer.texture, (*layer.frames)[0].texture);
			EXPECT_EQ(layer.texture_id, (*layer.frames)[0].texture_id);
			for (size_t i = 0; i < c.frame_names.size(); i++)
				EXPECT_EQ(textures.getTextureName((*layer.frames)[i].texture_id), c.frame_names[i]);
			// Animated tiles never consult the pre-loaded arrays.
			EXPECT_TRUE(preloaded.missed.empty());
		}
		if (c.from_array) {
			EXPECT_EQ(layer.texture, &array);
			EXPECT_EQ(layer.texture_id, 77u);
			EXPECT_EQ(layer.texture_layer_idx, 3);
			EXPECT_TRUE(preloaded.textures["stone.png"].used);
			ASSERT_FALSE(shaders.requests.empty());
			EXPECT_TRUE(shaders.requests.back().array_texture);
		} else if (!c.animated) {
			EXPECT_EQ(preloaded.missed.count(c.tiledef.name), 1u);
			if (c.has_texture)
				EXPECT_FALSE(shaders.requests.back().array_texture);
		}
	}
}

TEST(TileAttribs, EmptyNameLeavesTheLayerAlone)
{
	TileTextureTable textures;
	TileAttribContext context;
	context.tsrc = &textures;
	TileSpec tile;
	TileLayer &layer = tile.layers[1];
	layer.material_flags = 0x03;
	layer.color = video::SColor(0x12345678);
	bool asked = false;
	fillTileAttribs(&layer, context, tile, TileDef(), TILE_MATERIAL_OPAQUE, [&](bool) {
		asked = true;
		return 1u;
	});
	EXPECT_FALSE(asked);
	EXPECT_TRUE(textures.texture_requests.empty());
	EXPECT_EQ(layer.material_flags, 0x03);
	EXPECT_EQ(layer.material_type, TILE_MATERIAL_BASIC);
	EXPECT_EQ(layer.color, video::SColor(0x12345678));
}

TEST(TileAttribs, FlagsAndMeshFilterName)
{
	TileTextureTable textures;
	textures.images = {{"stone.png", {16, 16}}};
	textures.filter_for_mesh = true;
	PreLoadedTextures preloaded;
	TileAttribContext context;
	context.tsrc = &textures;
	context.preloaded = &preloaded;
	TileDef td = tile_named("stone.png");
	td.backface_culling = false;
	td.tileable_vertical = false;
	TileSpec tile;
	fillTileAttribs(&tile.layers[0], context, tile, td, TILE_MATERIAL_BASIC, {});
	EXPECT_EQ(tile.layers[0].material_flags, MATERIAL_FLAG_TILEABLE_HORIZONTAL);
	EXPECT_EQ(textures.getTextureName(tile.layers[0].texture_id),
			"stone.png^[applyfiltersformesh");
	EXPECT_EQ(preloaded.missed.count("stone.png^[applyfiltersformesh"), 1u);
}
