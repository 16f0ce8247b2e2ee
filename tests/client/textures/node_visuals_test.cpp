// Node visuals of single definitions: the material kinds and rewritten
// draw types by draw type, alpha mode, waving and the texture settings;
// tile alignment; overlays and polygon offset; special tiles; palettes and
// the minimap colour; and the models of mesh nodes read from hand-written
// Wavefront OBJ and glTF files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "client/mesh/mesh_utilities.h"
#include "client/textures/node_visuals_fill.h"
#include "engine/io/read_files.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/CSceneManager.h"
#include "tests/client/textures/memory_texture_driver.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/log_capture.h"
#include "world/nodes/nodedef.h"

using namespace vxtest;

namespace
{

ContentFeatures visual_node(NodeDrawType drawtype, AlphaMode alpha, u8 waving)
{
	ContentFeatures f;
	f.name = "visuals:probe";
	f.drawtype = drawtype;
	f.alpha = alpha;
	f.waving = waving;
	for (int i = 0; i < 6; i++) {
		f.tiledef[i].name = "tile.png";
		f.tiledef_special[i].name = "special.png";
	}
	f.tiledef_overlay[0].name = "over.png";
	return f;
}

struct NodeVisualsProbe
{
	TileTextureTable textures;
	NodeShaderTable shaders;
	TextureSettings tsettings;

	NodeVisualsProbe()
	{
		textures.images = {{"tile.png", {16, 16}}, {"special.png", {16, 16}},
				{"over.png", {16, 16}}, {"no_texture.png", {16, 16}},
				{"pal.png", {16, 16}}};
	}

	std::unique_ptr<NodeVisuals> fill(ContentFeatures &f)
	{
		auto v = std::make_unique<NodeVisuals>();
		updateNodeVisualTextures(*v, f, &textures, &shaders, nullptr, tsettings);
		return v;
	}
	const NodeShaderRequest &shaderOf(const TileLayer &layer) const
	{
		return shaders.request(layer.shader_id);
	}
};

struct DrawRuleCase
{
	NodeDrawType drawtype;
	AlphaMode alpha;
	u8 waving;
	LeavesStyle leaves;
	bool translucent_liquids;
	bool connected_glass;
	// Expected
	MaterialType base;
	MaterialType overlay;
	NodeDrawType drawtype_after;
	AlphaMode alpha_after;
};

} // namespace

TEST(NodeVisualsRules, MaterialAndDrawTypeTable)
{
	const auto F = LEAVES_FANCY, S = LEAVES_SIMPLE, O = LEAVES_OPAQUE;
	const DrawRuleCase cases[] = {
			{NDT_NORMAL, ALPHAMODE_OPAQUE, 0, F, false, false,
					TILE_MATERIAL_OPAQUE, TILE_MATERIAL_BASIC, NDT_NORMAL, ALPHAMODE_OPAQUE},
			{NDT_NORMAL, ALPHAMODE_BLEND, 0, F, false, false,
					TILE_MATERIAL_ALPHA, TILE_MATERIAL_ALPHA, NDT_NORMAL, ALPHAMODE_BLEND},
			{NDT_NORMAL, ALPHAMODE_CLIP, 0, F, false, false,
					TILE_MATERIAL_BASIC, TILE_MATERIAL_BASIC, NDT_NORMAL, ALPHAMODE_CLIP},
			{NDT_NORMAL, ALPHAMODE_LEGACY_COMPAT, 0, F, false, false,
					TILE_MATERIAL_BASIC, TILE_MATERIAL_BASIC, NDT_NORMAL, ALPHAMODE_LEGACY_COMPAT},
			// Liquids without translucency become opaque for every later user.
			{NDT_LIQUID, ALPHAMODE_BLEND, 0, F, false, false, TILE_MATERIAL_LIQUID_OPAQUE,
					TILE_MATERIAL_LIQUID_OPAQUE, NDT_LIQUID, ALPHAMODE_OPAQUE},
			{NDT_FLOWINGLIQUID, ALPHAMODE_CLIP, 3, F, false, false,
					TILE_MATERIAL_WAVING_LIQUID_OPAQUE, TILE_MATERIAL_WAVING_LIQUID_BASIC,
					NDT_FLOWINGLIQUID, ALPHAMODE_OPAQUE},
			{NDT_LIQUID, ALPHAMODE_BLEND, 0, F, true, false, TILE_MATERIAL_LIQUID_TRANSPARENT,
					TILE_MATERIAL_LIQUID_TRANSPARENT, NDT_LIQUID, ALPHAMODE_BLEND},
			{NDT_LIQUID, ALPHAMODE_CLIP, 3, F, true, false, TILE_MATERIAL_WAVING_LIQUID_BASIC,
					TILE_MATERIAL_WAVING_LIQUID_BASIC, NDT_LIQUID, ALPHAMODE_CLIP},
			{NDT_LIQUID, ALPHAMODE_OPAQUE, 3, F, true, false,
					TILE_MATERIAL_WAVING_LIQUID_OPAQUE, TILE_MATERIAL_WAVING_LIQUID_BASIC,
					NDT_LIQUID, ALPHAMODE_OPAQUE},
			{NDT_FLOWINGLIQUID, ALPHAMODE_BLEND, 3, F, true, false,
					TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT,
					TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT, NDT_FLOWINGLIQUID, ALPHAMODE_BLEND},
			{NDT_ALLFACES_OPTIONAL, ALPHAMODE_CLIP, 0, F, false, false, TILE_MATERIAL_BASIC,
					TILE_MATERIAL_BASIC, NDT_ALLFACES, ALPHAMODE_CLIP},
			{NDT_ALLFACES_OPTIONAL, ALPHAMODE_CLIP, 2, F, false, false,
					TILE_MATERIAL_WAVING_LEAVES, TILE_MATERIAL_WAVING_LEAVES, NDT_ALLFACES,
					ALPHAMODE_CLIP},
			{NDT_ALLFACES_OPTIONAL, ALPHAMODE_CLIP, 0, S, false, false, TILE_MATERIAL_BASIC,
					TILE_MATERIAL_BASIC, NDT_GLASSLIKE, ALPHAMODE_CLIP},
			{NDT_ALLFACES_OPTIONAL, ALPHAMODE_OPAQUE, 0, O, false, false,
					TILE_MATERIAL_OPAQUE, TILE_MATERIAL_BASIC, NDT_NORMAL, ALPHAMODE_OPAQUE},
			{NDT_ALLFACES_OPTIONAL, ALPHAMODE_CLIP, 1, O, false, false,
					TILE_MATERIAL_WAVING_LEAVES, TILE_MATERIAL_WAVING_LEAVES, NDT_ALLFACES,
					ALPHAMODE_CLIP},
			{NDT_PLANTLIKE, ALPHAMODE_CLIP, 1, F, false, false, TILE_MATERIAL_WAVING_PLANTS,
					TILE_MATERIAL_WAVING_PLANTS, NDT_PLANTLIKE, ALPHAMODE_CLIP},
			{NDT_PLANTLIKE, ALPHAMODE_CLIP, 0, F, false, false, TILE_MATERIAL_BASIC,
					TILE_MATERIAL_BASIC, NDT_PLANTLIKE, ALPHAMODE_CLIP},
			{NDT_NODEBOX, ALPHAMODE_OPAQUE, 1, F, false, false, TILE_MATERIAL_WAVING_PLANTS,
					TILE_MATERIAL_WAVING_PLANTS, NDT_NODEBOX, ALPHAMODE_OPAQUE},
			{NDT_NODEBOX, ALPHAMODE_OPAQUE, 2, F, false, false, TILE_MATERIAL_WAVING_LEAVES,
					TILE_MATERIAL_WAVING_LEAVES, NDT_NODEBOX, ALPHAMODE_OPAQUE},
			{NDT_MESH, ALPHAMODE_OPAQUE, 3, F, false, false,
					TILE_MATERIAL_WAVING_LIQUID_OPAQUE, TILE_MATERIAL_WAVING_LIQUID_BASIC,
					NDT_MESH, ALPHAMODE_OPAQUE},
			{NDT_MESH, ALPHAMODE_BLEND, 0, F, false, false, TILE_MATERIAL_ALPHA,
					TILE_MATERIAL_ALPHA, NDT_MESH, ALPHAMODE_BLEND},
			{NDT_GLASSLIKE_FRAMED_OPTIONAL, ALPHAMODE_CLIP, 0, F, false, false,
					TILE_MATERIAL_BASIC, TILE_MATERIAL_BASIC, NDT_GLASSLIKE, ALPHAMODE_CLIP},
			{NDT_GLASSLIKE_FRAMED_OPTIONAL, ALPHAMODE_CLIP, 0, F, false, true,
					TILE_MATERIAL_BASIC, TILE_MATERIAL_BASIC, NDT_GLASSLIKE_FRAMED,
					ALPHAMODE_CLIP},
			// Waving means nothing to torches.
			{NDT_TORCHLIKE, ALPHAMODE_CLIP, 1, F, false, false, TILE_MATERIAL_BASIC,
					TILE_MATERIAL_BASIC, NDT_TORCHLIKE, ALPHAMODE_CLIP},
			// A draw type from a newer or broken peer is drawn as a normal node.
			{(NodeDrawType)200, ALPHAMODE_OPAQUE, 0, F, false, false, TILE_MATERIAL_OPAQUE,
					TILE_MATERIAL_BASIC, NDT_NORMAL, ALPHAMODE_OPAQUE},
	};
	for (const DrawRuleCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "drawtype " << (int)c.drawtype << " alpha "
				<< (int)c.alpha << " waving " << (int)c.waving << " leaves " << c.leaves
				<< " translucent " << c.translucent_liquids);
		NodeVisualsProbe probe;
		probe.tsettings.leaves_style = c.leaves;
		probe.tsettings.translucent_liquids = c.translucent_liquids;
		probe.tsettings.connected_glass = c.connected_glass;
		ContentFeatures f = visual_node(c.drawtype, c.alpha, c.waving);
		auto v = probe.fill(f);
		EXPECT_EQ(f.drawtype, c.drawtype_after);
		EXPECT_EQ(f.alpha, c.alpha_after);
		for (const TileSpec &tile : v->tiles)
			EXPECT_EQ(tile.layers[0].material_type, c.base);
		EXPECT_EQ(v->tiles[0].layers[1].material_type, c.overlay);
		// The shaders are asked for with the draw type as rewritten.
		const NodeShaderRequest &r = probe.shaderOf(v->tiles[0].layers[0]);
		EXPECT_EQ(r.name, "nodes_shader");
		EXPECT_EQ(r.material_type, c.base);
		EXPECT_EQ(r.drawtype, c.drawtype_after);
		EXPECT_EQ(probe.shaderOf(v->tiles[0].layers[1]).material_type, c.overlay);
	}
}

TEST(NodeVisualsRules, LeavesStylesChooseTheTileTextures)
{
	struct LeavesNameCase
	{
		LeavesStyle style;
		const char *tile0;
		const char *tile1;
	};
	const LeavesNameCase cases[] = {
			{LEAVES_FANCY, "tile.png", "tile.png"},
			// Simple leaves show the special tile where one is named.
			{LEAVES_SIMPLE, "special.png", "tile.png"},
			{LEAVES_OPAQUE, "tile.png^[noalpha", "tile.png^[noalpha"},
	};
	for (const LeavesNameCase &c : cases) {
		NodeVisualsProbe probe;
		probe.tsettings.leaves_style = c.style;
		ContentFeatures f = visual_node(NDT_ALLFACES_OPTIONAL, ALPHAMODE_CLIP, 0);
		f.tiledef_special[1].name.clear();
		auto v = probe.fill(f);
		EXPECT_EQ(probe.textures.getTextureName(v->tiles[0].layers[0].texture_id), c.tile0);
		EXPECT_EQ(probe.textures.getTextureName(v->tiles[1].layers[0].texture_id), c.tile1);
	}
}

// Whether the faces between two all-faces nodes of a kind are left out:
// only where nothing shows through the nodes and they stay in place.
TEST(NodeVisualsRules, AllfacesHideTheirOwnKindOnlyWhereNothingShowsThrough)
{
	struct HideCase
	{
		AlphaMode alpha;
		u8 waving;
		LeavesStyle leaves;
		u8 min_alpha;
		f32 scale;
		bool hidden;
	};
	const HideCase cases[] = {
			{ALPHAMODE_CLIP, 0, LEAVES_FANCY, 230, 1.0f, true},
			// The clip keeps alpha from a half up.
			{ALPHAMODE_CLIP, 0, LEAVES_FANCY, 128, 1.0f, true},
			{ALPHAMODE_CLIP, 0, LEAVES_FANCY, 127, 1.0f, false},
			{ALPHAMODE_OPAQUE, 0, LEAVES_FANCY, 0, 1.0f, true},
			{ALPHAMODE_BLEND, 0, LEAVES_FANCY, 230, 1.0f, false},
			// Waving cubes part, larger ones reach past their node.
			{ALPHAMODE_CLIP, 2, LEAVES_FANCY, 230, 1.0f, false},
			{ALPHAMODE_CLIP, 0, LEAVES_FANCY, 230, 1.3f, false},
			// Simple leaves are glass, which leaves those faces out anyway.
			{ALPHAMODE_CLIP, 0, LEAVES_SIMPLE, 230, 1.0f, false},
	};
	for (const HideCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "alpha mode " << (int)c.alpha << " waving "
				<< (int)c.waving << " leaves " << c.leaves << " least alpha "
				<< (int)c.min_alpha << " scale " << c.scale);
		NodeVisualsProbe probe;
		probe.tsettings.leaves_style = c.leaves;
		probe.textures.min_alphas["tile.png"] = c.min_alpha;
		ContentFeatures f = visual_node(NDT_ALLFACES_OPTIONAL, c.alpha, c.waving);
		f.visual_scale = c.scale;
		EXPECT_EQ(probe.fill(f)->allfaces_hide_own_kind, c.hidden);
	}
	// One tile of six that the clip cuts shows the faces behind it.
	NodeVisualsProbe probe;
	probe.textures.min_alphas["tile.png"] = 230;
	ContentFeatures f = visual_node(NDT_ALLFACES_OPTIONAL, ALPHAMODE_CLIP, 0);
	f.tiledef[4].name = "holes.png";
	probe.textures.images["holes.png"] = {16, 16};
	EXPECT_FALSE(probe.fill(f)->allfaces_hide_own_kind);
}

TEST(NodeVisualsRules, EmptyTileNameShowsNoTextureWithoutCulling)
{
	NodeVisualsProbe probe;
	ContentFeatures f = visual_node(NDT_NORMAL, ALPHAMODE_OPAQUE, 0);
	f.tiledef[4].name.clear();
	auto v = probe.fill(f);
	const TileLayer &layer = v->tiles[4].layers[0];
	EXPECT_EQ(probe.textures.getTextureName(layer.texture_id), "no_texture.png");
	EXPECT_FALSE(layer.material_flags & MATERIAL_FLAG_BACKFACE_CULLING);
	EXPECT_TRUE(v->tiles[3].layers[0].material_flags & MATERIAL_FLAG_BACKFACE_CULLING);
	// The definition itself keeps its empty name.
	EXPECT_TRUE(f.tiledef[4].name.empty());
}

TEST(NodeVisualsRules, TileAlignment)
{
	struct AlignCase
	{
		AlignStyle style;
		NodeDrawType drawtype;
		WorldAlignMode mode;
		bool aligned;
	};
	const AlignCase cases[] = {
			{ALIGN_STYLE_WORLD, NDT_NORMAL, WORLDALIGN_DISABLE, true},
			{ALIGN_STYLE_WORLD, NDT_PLANTLIKE, WORLDALIGN_DISABLE, true},
			{ALIGN_STYLE_USER_DEFINED, NDT_NORMAL, WORLDALIGN_DISABLE, false},
			{ALIGN_STYLE_USER_DEFINED, NDT_PLANTLIKE, WORLDALIGN_ENABLE, true},
			{ALIGN_STYLE_NODE, NDT_NORMAL, WORLDALIGN_ENABLE, false},
			{ALIGN_STYLE_NODE, NDT_NORMAL, WORLDALIGN_FORCE, true},
			{ALIGN_STYLE_NODE, NDT_NORMAL, WORLDALIGN_FORCE_NODEBOX, true},
			{ALIGN_STYLE_NODE, NDT_NODEBOX, WORLDALIGN_FORCE, false},
			{ALIGN_STYLE_NODE, NDT_NODEBOX, WORLDALIGN_FORCE_NODEBOX, true},
			{ALIGN_STYLE_NODE, NDT_GLASSLIKE, WORLDALIGN_FORCE_NODEBOX, false},
	};
	for (const AlignCase &c : cases) {
		NodeVisualsProbe probe;
		probe.tsettings.world_aligned_mode = c.mode;
		ContentFeatures f = visual_node(c.drawtype, ALPHAMODE_OPAQUE, 0);
		f.tiledef[2].align_style = c.style;
		auto v = probe.fill(f);
		EXPECT_EQ(v->tiles[2].world_aligned != 0, c.aligned)
				<< "style " << (int)c.style << " drawtype " << (int)c.drawtype << " mode "
				<< (int)c.mode;
		EXPECT_FALSE(v->special_tiles[2].world_aligned);
	}
}

TEST(NodeVisualsRules, PolygonOffsetUnderOverlays)
{
	NodeVisualsProbe probe;
	ContentFeatures box = visual_node(NDT_NODEBOX, ALPHAMODE_OPAQUE, 0);
	box.tiledef_overlay[0].name.clear();
	box.tiledef_overlay[2].name = "over.png";
	box.tiledef[2].backface_culling = false;
	auto v = probe.fill(box);
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(v->tiles[i].layers[0].need_polygon_offset != 0, i == 2) << i;
	// The overlay takes the culling of its tile.
	EXPECT_FALSE(v->tiles[2].layers[1].material_flags & MATERIAL_FLAG_BACKFACE_CULLING);

	ContentFeatures mesh = visual_node(NDT_MESH, ALPHAMODE_OPAQUE, 0);
	mesh.tiledef_overlay[0].name.clear();
	mesh.tiledef_overlay[3].name = "over.png";
	v = probe.fill(mesh);
	for (int i = 0; i < 6; i++)
		EXPECT_TRUE(v->tiles[i].layers[0].need_polygon_offset) << i;

	// An overlay whose texture cannot be made is an empty layer: no offset.
	ContentFeatures lost = visual_node(NDT_NODEBOX, ALPHAMODE_OPAQUE, 0);
	lost.tiledef_overlay[0].name = "gone.png";
	v = probe.fill(lost);
	EXPECT_FALSE(v->tiles[0].layers[0].need_polygon_offset);
}

TEST(NodeVisualsRules, RootedPlantSpecialTilesWave)
{
	for (u8 waving : {0, 1, 2}) {
		NodeVisualsProbe probe;
		ContentFeatures f = visual_node(NDT_PLANTLIKE_ROOTED, ALPHAMODE_CLIP, waving);
		auto v = probe.fill(f);
		const MaterialType expected = waving == 1 ? TILE_MATERIAL_WAVING_PLANTS
				: waving == 2 ? TILE_MATERIAL_WAVING_LEAVES : TILE_MATERIAL_BASIC;
		EXPECT_EQ(v->special_tiles[0].layers[0].material_type, expected);
		EXPECT_EQ(v->tiles[0].layers[0].material_type, TILE_MATERIAL_BASIC);
		EXPECT_TRUE(v->special_tiles[0].layers[1].empty());
	}
}

TEST(NodeVisualsRules, PaletteAndColour)
{
	NodeVisualsProbe probe;
	Palette &pal = probe.textures.palettes["pal.png"];
	for (u32 i = 0; i < 256; i++)
		pal.push_back(video::SColor(0xff000000 | i));

	struct PaletteCase
	{
		ContentParamType2 param2;
		const char *palette;
		bool has_palette;
	};
	const PaletteCase cases[] = {
			{CPT2_COLOR, "pal.png", true},
			{CPT2_COLORED_FACEDIR, "pal.png", true},
			{CPT2_COLORED_WALLMOUNTED, "pal.png", true},
			{CPT2_COLORED_DEGROTATE, "pal.png", true},
			{CPT2_COLORED_4DIR, "pal.png", true},
			{CPT2_FACEDIR, "pal.png", false},
			{CPT2_COLOR, "unknown_palette.png", false},
			{(ContentParamType2)250, "pal.png", false},
	};
	for (const PaletteCase &c : cases) {
		ContentFeatures f = visual_node(NDT_NORMAL, ALPHAMODE_OPAQUE, 0);
		f.paramtype2 = c.param2;
		f.palette_name = c.palette;
		f.color = video::SColor(0xffabcdef);
		auto v = probe.fill(f);
		EXPECT_EQ(v->palette != nullptr, c.has_palette) << (int)c.param2 << " " << c.palette;
		EXPECT_EQ(v->getColor(f, 200), c.has_palette ? video::SColor(0xff0000c8)
													 : video::SColor(0xffabcdef));
	}
	// Tiles without a colour of their own take the node's.
	ContentFeatures f = visual_node(NDT_NORMAL, ALPHAMODE_OPAQUE, 0);
	f.color = video::SColor(0xff112233);
	f.tiledef[1].has_color = true;
	f.tiledef[1].color = video::SColor(0xff445566);
	auto v = probe.fill(f);
	EXPECT_EQ(v->tiles[0].layers[0].color, video::SColor(0xff112233));
	EXPECT_EQ(v->tiles[1].layers[0].color, video::SColor(0xff445566));
	EXPECT_TRUE(v->tiles[1].layers[0].has_color);
}

TEST(NodeVisualsRules, MinimapColour)
{
	NodeVisualsProbe probe;
	ContentFeatures f = visual_node(NDT_NORMAL, ALPHAMODE_OPAQUE, 0);
	auto v = probe.fill(f);
	EXPECT_EQ(v->minimap_color, video::SColor(0));
	EXPECT_TRUE(probe.textures.average_color_requests.empty());

	probe.tsettings.enable_minimap = true;
	v = probe.fill(f);
	EXPECT_EQ(v->minimap_color, video::SColor(0xff102030));
	ASSERT_EQ(probe.textures.average_color_requests.size(), 1u);
	EXPECT_EQ(probe.textures.average_color_requests[0], "tile.png^(over.png)");

	ContentFeatures air = visual_node(NDT_AIRLIKE, ALPHAMODE_OPAQUE, 0);
	v = probe.fill(air);
	EXPECT_EQ(v->minimap_color, video::SColor(0));
	EXPECT_EQ(probe.textures.average_color_requests.size(), 1u);
}

namespace
{

// A tiny model per format, read by the engine's own loaders through a
// scene manager over the memory driver, as the client serves them.
class ModelFilesClient : public INodeVisualsClient
{
public:
	ModelFilesClient() : m_scene(scene::createSceneManager(m_driver.get(), nullptr)) {}
	~ModelFilesClient() override { m_scene->drop(); }

	std::map<std::string, std::string> files;

	scene::IAnimatedMesh *getMesh(const std::string &filename, bool *found) override
	{
		auto it = files.find(filename);
		if (it == files.end())
			return nullptr;
		if (found)
			*found = true;
		io::IReadFile *file = io::createMemoryReadFile(
				it->second.data(), (long)it->second.size(), filename.c_str(), false);
		scene::IAnimatedMesh *mesh = m_scene->getMesh(file);
		file->drop();
		if (mesh)
			mesh->grab();
		return mesh;
	}
	scene::IMeshManipulator *getMeshManipulator() override
	{
		return m_scene->getMeshManipulator();
	}
	void showUpdateProgressTexture(void *, float fraction) override
	{
		progress.push_back(fraction);
	}

	std::vector<float> progress;

private:
	MemoryDriverHolder m_driver;
	scene::ISceneManager *m_scene;
};

// A unit square in the XY plane, normals zero when asked.
std::string square_obj(bool zero_normals)
{
	std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\n";
	obj += zero_normals ? "vn 0 0 0\n" : "vn 0 0 1\n";
	obj += "f 1/1/1 2/1/1 3/1/1 4/1/1\n";
	return obj;
}

// One triangle of (0,0,0), (1,0,0), (0,1,0) with normals along +Z.
const char *const k_triangle_gltf = R"({
"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}],
"accessors":[
 {"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
 {"bufferView":1,"componentType":5126,"count":3,"type":"VEC3"}],
"bufferViews":[{"buffer":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":36}],
"buffers":[{"byteLength":72,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/AAAAAAAAAAAAAIA/"}]
})";

ContentFeatures mesh_node(const std::string &file, f32 visual_scale)
{
	ContentFeatures f = visual_node(NDT_MESH, ALPHAMODE_OPAQUE, 0);
	f.mesh = file;
	f.visual_scale = visual_scale;
	return f;
}

// The width of the model: the OBJ reader mirrors X into the engine's
// left-handed coordinates, so the sign of the corners says nothing.
f32 mesh_extent(const scene::IMesh *mesh)
{
	return mesh->getBoundingBox().getExtent().X;
}

} // namespace

TEST(NodeVisualsMesh, ScaleByFormat)
{
	struct MeshScaleCase
	{
		const char *file;
		f32 visual_scale;
		f32 extent;
	};
	const MeshScaleCase cases[] = {
			{"square.obj", 1.0f, 10.0f},
			{"square.obj", 0.5f, 5.0f},
			{"triangle.gltf", 2.0f, 2.0f},
			{"triangle.gltf", 1.0f, 1.0f},
			// Not a number: drawn at the plain size, with a line.
			{"square.obj", std::numeric_limits<f32>::quiet_NaN(), 10.0f},
			// Far too big: clamped so the positions stay finite.
			{"triangle.gltf", 1e30f, 1e6f},
	};
	for (const MeshScaleCase &c : cases) {
		SCOPED_TRACE(testing::Message() << c.file << " x " << c.visual_scale);
		ModelFilesClient client;
		client.files["square.obj"] = square_obj(false);
		client.files["triangle.gltf"] = k_triangle_gltf;
		ContentFeatures f = mesh_node(c.file, c.visual_scale);
		NodeVisuals v;
		updateNodeVisualMesh(v, f, &client);
		ASSERT_NE(v.mesh, nullptr);
		EXPECT_FLOAT_EQ(mesh_extent(v.mesh), c.extent);
		EXPECT_TRUE(std::isfinite(mesh_extent(v.mesh)));
	}
}

TEST(NodeVisualsMesh, MissingOrBrokenModelLeavesNoMesh)
{
	ModelFilesClient client;
	client.files["broken.obj"] = "f 7 8 9\nthis is not a model";
	client.files["broken.gltf"] = "{\"asset\":";
	for (const char *file : {"absent.obj", "broken.gltf", ""}) {
		LogCapture errors(LL_ERROR);
		ContentFeatures f = mesh_node(file, 1.0f);
		NodeVisuals v;
		updateNodeVisualMesh(v, f, &client);
		EXPECT_EQ(v.mesh, nullptr) << file;
		EXPECT_EQ(errors.count("NodeVisuals::updateMesh(): Could not load mesh"),
				*file ? 1u : 0u) << file;
	}
}

TEST(NodeVisualsMesh, ZeroNormalsAreRecalculatedOnce)
{
	ModelFilesClient client;
	client.files["flat.obj"] = square_obj(true);
	client.files["square.obj"] = square_obj(false);
	LogCapture info(LL_INFO);
	ContentFeatures f = mesh_node("flat.obj", 1.0f);
	NodeVisuals v;
	updateNodeVisualMesh(v, f, &client);
	ASSERT_NE(v.mesh, nullptr);
	EXPECT_TRUE(checkMeshNormals(v.mesh));
	EXPECT_EQ(info.count("ContentFeatures: recalculating normals for mesh flat.obj"), 1u);

	ContentFeatures good = mesh_node("square.obj", 1.0f);
	NodeVisuals w;
	updateNodeVisualMesh(w, good, &client);
	EXPECT_EQ(info.count("recalculating normals"), 1u);
}
