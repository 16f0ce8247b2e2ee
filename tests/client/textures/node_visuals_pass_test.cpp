// The node visuals pass over a whole definition list: the texture names
// predicted for array textures, batching by size under the layer limit,
// what tiles then take from the arrays, the waving-leaves shader list,
// the statistics line and the progress reported to the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "client/textures/node_visuals_fill.h"
#include "client/textures/texture_source.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/log_capture.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

class ProgressRecordingClient : public INodeVisualsClient
{
public:
	scene::IAnimatedMesh *getMesh(const std::string &, bool *) override { return nullptr; }
	scene::IMeshManipulator *getMeshManipulator() override { return nullptr; }
	void showUpdateProgressTexture(void *args, float fraction) override
	{
		EXPECT_EQ(args, &progress_token);
		progress.push_back(fraction);
	}
	int progress_token = 0;
	std::vector<float> progress;
};

ContentFeatures cube_of(const std::string &name, const std::string &texture)
{
	ContentFeatures f;
	f.name = name;
	f.drawtype = NDT_NORMAL;
	for (TileDef &td : f.tiledef)
		td.name = texture;
	return f;
}

struct PassProbe
{
	NodeDefManager ndef;
	TileTextureTable textures;
	NodeShaderTable shaders;
	ProgressRecordingClient client;
	TextureSettings tsettings;
	NodeVisualsSources sources;

	PassProbe()
	{
		sources.tsrc = &textures;
		sources.shdsrc = &shaders;
		sources.driver_array_layers = 2048;
	}
	void run(u32 array_texture_max)
	{
		fillNodeVisuals(&ndef, &client, sources, tsettings, array_texture_max,
				&client.progress_token);
	}
	const NodeVisuals &visualsOf(const std::string &name)
	{
		return *ndef.get(name).visuals;
	}
};

std::vector<size_t> batch_sizes(const TileTextureTable &t)
{
	std::vector<size_t> sizes;
	for (const auto &b : t.array_batches)
		sizes.push_back(b.size());
	return sizes;
}

} // namespace

TEST(NodeVisualsPass, ArraysOfEqualSizeUnderTheLimit)
{
	PassProbe probe;
	for (int i = 0; i < 5; i++) {
		const std::string tex = "small" + std::to_string(i) + ".png";
		probe.textures.images[tex] = {16, 16};
		probe.ndef.set("pass:small" + std::to_string(i), cube_of("pass:small" + std::to_string(i), tex));
	}
	probe.textures.images["lone.png"] = {32, 32};
	probe.ndef.set("pass:lone", cube_of("pass:lone", "lone.png"));

	LogCapture info(LL_INFO);
	probe.run(2);
	EXPECT_EQ(batch_sizes(probe.textures), (std::vector<size_t>{2, 2, 1}));
	for (const auto &batch : probe.textures.array_batches) {
		for (const std::string &name : batch)
			EXPECT_EQ(name.rfind("small", 0), 0u) << name;
	}
	EXPECT_TRUE(info.contains("Using array textures with 2 layers"));
	// Every small tile took its array layer, the lone one its own texture.
	std::unordered_set<u32> arrays;
	for (int i = 0; i < 5; i++) {
		const TileLayer &layer = probe.visualsOf("pass:small" + std::to_string(i)).tiles[3].layers[0];
		ASSERT_NE(layer.texture, nullptr);
		EXPECT_EQ(layer.texture->getType(), video::ETT_2D_ARRAY);
		EXPECT_TRUE(probe.shaders.request(layer.shader_id).array_texture);
		arrays.insert(layer.texture_id);
	}
	EXPECT_EQ(arrays.size(), 3u);
	const TileLayer &lone = probe.visualsOf("pass:lone").tiles[0].layers[0];
	EXPECT_EQ(lone.texture->getType(), video::ETT_2D);
	EXPECT_FALSE(probe.shaders.request(lone.shader_id).array_texture);
	EXPECT_TRUE(info.contains("PreLoadedTextures: 5"));
	EXPECT_TRUE(info.contains("  wasted: 0 missed: "));
	// Image caching spans the pass.
	EXPECT_EQ(probe.textures.image_caching_calls, (std::vector<bool>{true, false}));
}

TEST(NodeVisualsPass, NoArraysWithoutSupportOrRoom)
{
	struct NoArrayCase
	{
		const char *what;
		u32 driver_layers;
		bool shaders_support;
		u32 setting;
	};
	const NoArrayCase cases[] = {
			{"driver has none", 0, true, 65535},
			{"shaders cannot sample them", 2048, false, 65535},
			{"setting 0", 2048, true, 0},
			{"setting 1", 2048, true, 1},
			{"driver allows one layer", 1, true, 65535},
	};
	for (const NoArrayCase &c : cases) {
		SCOPED_TRACE(c.what);
		PassProbe probe;
		probe.sources.driver_array_layers = c.driver_layers;
		probe.shaders.arrays_supported = c.shaders_support;
		for (int i = 0; i < 3; i++) {
			const std::string tex = "t" + std::to_string(i) + ".png";
			probe.textures.images[tex] = {16, 16};
			probe.ndef.set("pass:t" + std::to_string(i), cube_of("pass:t" + std::to_string(i), tex));
		}
		LogCapture info(LL_INFO);
		probe.run(c.setting);
		EXPECT_TRUE(probe.textures.array_batches.empty());
		EXPECT_FALSE(info.contains("Using array textures"));
		// Every still tile name asked for counts as missed.
		EXPECT_TRUE(info.contains("PreLoadedTextures: 0"));
		EXPECT_TRUE(info.contains("  wasted: 0 missed: "));
		EXPECT_FALSE(info.contains("missed: 0"));
		EXPECT_EQ(probe.visualsOf("pass:t1").tiles[0].layers[0].texture->getType(),
				video::ETT_2D);
	}
}

TEST(NodeVisualsPass, NegativeSettingDoesNotLowerTheDriverLimit)
{
	PassProbe probe;
	probe.sources.driver_array_layers = 3;
	for (int i = 0; i < 4; i++) {
		const std::string tex = "n" + std::to_string(i) + ".png";
		probe.textures.images[tex] = {8, 8};
		probe.ndef.set("pass:n" + std::to_string(i), cube_of("pass:n" + std::to_string(i), tex));
	}
	probe.run((u32)-1);
	EXPECT_EQ(batch_sizes(probe.textures), (std::vector<size_t>{3, 1}));
}

TEST(NodeVisualsPass, FailedArrayLeavesItsNamesToSingleTextures)
{
	PassProbe probe;
	for (int i = 0; i < 2; i++) {
		const std::string tex = "f" + std::to_string(i) + ".png";
		probe.textures.images[tex] = {16, 16};
		probe.ndef.set("pass:f" + std::to_string(i), cube_of("pass:f" + std::to_string(i), tex));
	}
	probe.textures.failing_array_layer = "f1.png";
	LogCapture info(LL_INFO);
	probe.run(65535);
	ASSERT_EQ(probe.textures.array_batches.size(), 1u);
	const TileLayer &layer = probe.visualsOf("pass:f0").tiles[0].layers[0];
	ASSERT_NE(layer.texture, nullptr);
	EXPECT_EQ(layer.texture->getType(), video::ETT_2D);
	EXPECT_TRUE(info.contains("PreLoadedTextures: 0"));
}

TEST(NodeVisualsPass, PredictedNamesFollowTheLeavesStyle)
{
	ContentFeatures f;
	f.name = "pass:leaves";
	f.drawtype = NDT_ALLFACES_OPTIONAL;
	for (int i = 0; i < 6; i++) {
		f.tiledef[i].name = "leaf.png";
		f.tiledef_special[i].name = "leaf_simple.png";
	}
	f.tiledef_overlay[0].name = "vein.png";
	// Animated tiles never go into arrays.
	f.tiledef_overlay[1].name = "drip.png";
	f.tiledef_overlay[1].animation.type = TAT_VERTICAL_FRAMES;

	struct LeavesPredictionCase
	{
		LeavesStyle style;
		bool filter;
		std::unordered_set<std::string> names;
	};
	const LeavesPredictionCase cases[] = {
			{LEAVES_FANCY, false, {"leaf.png", "vein.png"}},
			{LEAVES_SIMPLE, false, {"vein.png", "leaf_simple.png"}},
			{LEAVES_OPAQUE, false, {"leaf.png^[noalpha", "vein.png"}},
			{LEAVES_OPAQUE, true,
					{"leaf.png^[noalpha^[applyfiltersformesh", "vein.png^[applyfiltersformesh"}},
			{LEAVES_SIMPLE, true,
					{"vein.png^[applyfiltersformesh", "leaf_simple.png^[applyfiltersformesh"}},
	};
	for (const LeavesPredictionCase &c : cases) {
		TileTextureTable textures;
		textures.filter_for_mesh = c.filter;
		TextureSettings tsettings;
		tsettings.leaves_style = c.style;
		std::unordered_set<std::string> names;
		preUpdateNodeTextures(f, &textures, names, tsettings);
		EXPECT_EQ(names, c.names) << "style " << c.style << " filter " << c.filter;
	}
}

TEST(NodeVisualsPass, LeavesShadersCollectedOnce)
{
	PassProbe probe;
	probe.textures.images = {{"leaf.png", {16, 16}}, {"vein.png", {16, 16}},
			{"bush.png", {16, 16}}};
	ContentFeatures leaves = cube_of("pass:leaves", "leaf.png");
	leaves.drawtype = NDT_ALLFACES_OPTIONAL;
	leaves.alpha = ALPHAMODE_CLIP;
	leaves.waving = 2;
	for (TileDef &td : leaves.tiledef_overlay)
		td.name = "vein.png";
	probe.ndef.set("pass:leaves", std::move(leaves));
	ContentFeatures bush = cube_of("pass:bush", "bush.png");
	bush.drawtype = NDT_NODEBOX;
	bush.alpha = ALPHAMODE_CLIP;
	bush.waving = 2;
	probe.ndef.set("pass:bush", std::move(bush));
	probe.ndef.set("pass:stone", cube_of("pass:stone", "bush.png"));

	// No arrays: base and overlay layers of both nodes share one shader.
	probe.sources.driver_array_layers = 0;
	probe.run(65535);
	const std::vector<u32> &ids = probe.ndef.getLeavesMaterials();
	ASSERT_EQ(ids.size(), 1u);
	EXPECT_EQ(probe.shaders.request(ids[0]).material_type, TILE_MATERIAL_WAVING_LEAVES);

	// With arrays the array-texture shader is a second one: the tile of a
	// size of its own stays a single texture.
	PassProbe arrays;
	arrays.textures.images = probe.textures.images;
	arrays.textures.images["big.png"] = {32, 32};
	ContentFeatures l2 = cube_of("pass:leaves", "leaf.png");
	l2.drawtype = NDT_ALLFACES_OPTIONAL;
	l2.waving = 2;
	l2.tiledef[0].name = "big.png";
	arrays.ndef.set("pass:leaves", std::move(l2));
	ContentFeatures b2 = cube_of("pass:bush", "bush.png");
	b2.drawtype = NDT_NODEBOX;
	b2.waving = 2;
	b2.tiledef_overlay[0].name = "bush.png^[invert:rgb";
	arrays.ndef.set("pass:bush", std::move(b2));
	arrays.run(65535);
	const std::vector<u32> &both = arrays.ndef.getLeavesMaterials();
	EXPECT_EQ(both.size(), 2u);
	EXPECT_TRUE(std::is_sorted(both.begin(), both.end()));
}

TEST(NodeVisualsPass, ProgressRunsThroughThreeThirds)
{
	PassProbe probe;
	for (int i = 0; i < 6; i++) {
		const std::string tex = "p" + std::to_string(i) + ".png";
		probe.textures.images[tex] = {16, 16};
		probe.ndef.set("pass:p" + std::to_string(i), cube_of("pass:p" + std::to_string(i), tex));
	}
	probe.run(4);
	const std::vector<float> &p = probe.client.progress;
	ASSERT_FALSE(p.empty());
	EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
	EXPECT_GT(p.front(), 0.0f);
	EXPECT_LT(p.front(), 0.1f);
	EXPECT_LT(p.back(), 1.0f);
	EXPECT_GT(p.back(), 0.9f);
	// The names are measured (the built-in unknown node's image among
	// them, which has no size here), two arrays made of the six (4 + 2),
	// then one report per definition, the built-ins included.
	const size_t measured = std::find_if(p.begin(), p.end(), [](float f) {
		return f > 0.3333f;
	}) - p.begin();
	ASSERT_GE(measured, 6u);
	ASSERT_EQ(p.size(), measured + 1 + 2 + 9);
	EXPECT_NEAR(p[measured], 0.33333f, 1e-4);
	EXPECT_NEAR(p[measured + 1], 0.33333f + 0.33333f * 4 / 6, 1e-4);
	EXPECT_NEAR(p[measured + 2], 0.66666f, 1e-4);
	EXPECT_NEAR(p[measured + 3], 0.66666f, 1e-4);
}

TEST(NodeVisualsPass, ReplacesEarlierVisualsAndFillsEveryDefinition)
{
	PassProbe probe;
	probe.textures.images["a.png"] = {16, 16};
	probe.ndef.set("pass:a", cube_of("pass:a", "a.png"));
	probe.run(65535);
	const NodeVisuals *first = probe.ndef.get("pass:a").visuals.get();
	ASSERT_NE(first, nullptr);
	probe.run(65535);
	EXPECT_NE(probe.ndef.get("pass:a").visuals.get(), nullptr);
	int with_visuals = 0, records = 0;
	probe.ndef.applyFunction([&](ContentFeatures &f) {
		records++;
		with_visuals += f.visuals != nullptr;
	});
	EXPECT_EQ(with_visuals, records);
}

TEST(NodeVisualsPass, HostileDefinitionsFallBackQuietly)
{
	PassProbe probe;
	probe.textures.images = {{"ok.png", {16, 16}}, {"strip.png", {16, 64}},
			{"no_texture.png", {16, 16}}};
	ContentFeatures f = cube_of("pass:hostile", "ok.png");
	f.drawtype = (NodeDrawType)99;
	f.paramtype2 = (ContentParamType2)99;
	f.alpha = (AlphaMode)77;
	f.waving = 200;
	f.palette_name = "../../nowhere.png";
	f.tiledef[0].name = std::string("\0^[[((", 6);
	f.tiledef[1].name.clear();
	f.tiledef[2].name = "strip.png";
	f.tiledef[2].animation.type = TAT_VERTICAL_FRAMES;
	f.tiledef[2].animation.vertical_frames.aspect_w = 0;
	f.tiledef[2].animation.vertical_frames.aspect_h = 16;
	f.tiledef[3].name = "strip.png";
	f.tiledef[3].animation.type = TAT_SHEET_2D;
	f.tiledef[3].animation.sheet_2d.frames_w = -3;
	f.tiledef[3].animation.sheet_2d.frames_h = 0;
	f.tiledef[4].name = "strip.png";
	f.tiledef[4].animation.type = (TileAnimationType)9;
	probe.ndef.set("pass:hostile", std::move(f));

	ContentFeatures model = cube_of("pass:model", "ok.png");
	model.drawtype = NDT_MESH;
	model.mesh = "missing.obj";
	model.visual_scale = std::numeric_limits<f32>::quiet_NaN();
	probe.ndef.set("pass:model", std::move(model));

	LogCapture errors(LL_ERROR);
	probe.run(65535);

	const ContentFeatures &h = probe.ndef.get("pass:hostile");
	EXPECT_EQ(h.drawtype, NDT_NORMAL);
	ASSERT_NE(h.visuals, nullptr);
	EXPECT_EQ(h.visuals->palette, nullptr);
	EXPECT_EQ(h.visuals->getColor(h, 7), h.color);
	// The unreadable string makes no texture and no shader: an empty layer.
	EXPECT_TRUE(h.visuals->tiles[0].layers[0].empty());
	EXPECT_EQ(probe.textures.getTextureName(h.visuals->tiles[1].layers[0].texture_id),
			"no_texture.png");
	// Animations that yield no frames are drawn still from the whole image.
	for (int i : {2, 3, 4}) {
		const TileLayer &layer = h.visuals->tiles[i].layers[0];
		EXPECT_FALSE(layer.material_flags & MATERIAL_FLAG_ANIMATION) << i;
		EXPECT_EQ(layer.frames, nullptr) << i;
		EXPECT_EQ(probe.textures.getTextureName(layer.texture_id), "strip.png") << i;
	}
	const ContentFeatures &m = probe.ndef.get("pass:model");
	ASSERT_NE(m.visuals, nullptr);
	EXPECT_EQ(m.visuals->mesh, nullptr);
	EXPECT_EQ(errors.count("NodeVisuals::updateMesh(): Could not load mesh missing.obj"), 1u);
}

// A game's worth of tiles through the real texture source, with and
// without array textures: 5,000 distinct strings of 16 to 128 pixels a side
// (a colour overlaid, colourised, combined, resized) on 834 nodes. The
// images kept for the pass share the images' budget with the textures,
// and nothing of the game is turned away: every tile has its texture, no
// refusal is logged, and after the pass the textures alone are charged.
TEST(NodeVisualsPass, AGamesTilesAllFitTheImagesBudget)
{
	for (u32 layers : {0u, 2048u}) {
		SCOPED_TRACE(layers);
		MemoryDriverHolder driver;
		std::unique_ptr<IWritableTextureSource> tsrc(createTextureSource(driver.get()));
		NodeDefManager ndef;
		NodeShaderTable shaders;
		ProgressRecordingClient client;
		NodeVisualsSources sources;
		sources.tsrc = tsrc.get();
		sources.shdsrc = &shaders;
		sources.driver_array_layers = layers;
		const u32 sides[] = {16, 32, 64, 128};
		size_t texture_bytes = 0;
		int made = 0;
		for (int n = 0; made < 5000; n++) {
			ContentFeatures f;
			f.name = "game:node_" + std::to_string(n);
			f.drawtype = NDT_NORMAL;
			for (TileDef &td : f.tiledef) {
				const int i = made++;
				const std::string side = std::to_string(sides[i % 4]);
				const std::string colour = std::to_string(100000 + i);
				const std::string fill = "[fill:" + side + "x" + side + ":#" + colour;
				switch (i % 4) {
				case 0: td.name = fill + "^[fill:8x8:#ff000080"; break;
				case 1: td.name = fill + "^[colorize:#00ff00:" + std::to_string(i % 256); break;
				case 2:
					td.name = "[combine:" + side + "x" + side + ":0,0=[fill\\:" + side + "x" + side +
							"\\:#" + colour + ":4,4=[fill\\:8x8\\:red";
					break;
				default: td.name = "[fill:8x8:#" + colour + "^[resize:" + side + "x" + side;
				}
				texture_bytes += size_t(sides[i % 4]) * sides[i % 4] * 4;
			}
			ndef.set(f.name, std::move(f));
		}
		LogCapture errors(LL_ERROR);
		TextureSettings tsettings;
		fillNodeVisuals(&ndef, &client, sources, tsettings, 65535, &client.progress_token);
		EXPECT_EQ(errors.count("refused"), 0u);
		EXPECT_EQ(errors.count("not keeping"), 0u);
		EXPECT_EQ(errors.count("cancelling"), 0u);
		for (int n = 0; n * 6 < 5000; n++) {
			const NodeVisuals &v = *ndef.get("game:node_" + std::to_string(n)).visuals;
			for (const TileSpec &tile : v.tiles)
				ASSERT_NE(tile.layers[0].texture, nullptr) << n;
		}
		// Without arrays each string is one texture; with them the layers
		// of array textures hold the same bytes. The built-in nodes add
		// their one-pixel stand-ins for missing images.
		EXPECT_GE(tsrc->imageBytesCharged(), texture_bytes);
		EXPECT_LE(tsrc->imageBytesCharged(), texture_bytes + 64);
	}
}
