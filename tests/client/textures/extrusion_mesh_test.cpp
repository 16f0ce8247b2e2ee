// Extruded item slabs and their cache, and the inventory meshes of flat
// items and node items, over real node definitions whose visuals the real
// pass filled, with textures that are only a name and a size.
#include <gtest/gtest.h>

#include <cmath>

#include "client/mesh/mesh_utilities.h"
#include "client/textures/extrusion_mesh.h"
#include "engine/scene/IMesh.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/video/ITexture.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

// The process cache for one test, as the first wield node makes it.
struct CacheForTest
{
	CacheForTest() { holdExtrusionMeshCache(); }
	~CacheForTest()
	{
		releaseExtrusionMeshCache();
	}
};

const video::S3DVertex *vertices_of(const scene::IMeshBuffer *buf)
{
	return static_cast<const video::S3DVertex *>(buf->getVertexBuffer()->getData());
}

// Every index names a vertex of its buffer.
void expect_indices_in_range(const scene::IMesh *mesh)
{
	for (u32 b = 0; b < mesh->getMeshBufferCount(); ++b) {
		const scene::IMeshBuffer *buf = mesh->getMeshBuffer(b);
		const u16 *indices = static_cast<const u16 *>(buf->getIndexBuffer()->getData());
		u32 highest = 0;
		for (u32 i = 0; i < buf->getIndexCount(); ++i)
			highest = std::max<u32>(highest, indices[i]);
		EXPECT_LT(highest, buf->getVertexCount()) << "buffer " << b;
	}
}

TEST(ExtrusionMesh, SlabGeometry)
{
	for (auto [w, h] : {std::pair{16, 16}, std::pair{3, 5}, std::pair{1, 1}}) {
		SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
		scene::SMesh *mesh = createExtrusionMesh(w, h);
		ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
		const scene::IMeshBuffer *buf = mesh->getMeshBuffer(0);
		EXPECT_EQ(buf->getVertexCount(), 8u + 8u * (w + h));
		EXPECT_EQ(buf->getIndexCount(), 6u * (2 + 2 * (w + h)));
		expect_indices_in_range(mesh);
		const video::S3DVertex *v = vertices_of(buf);
		// Scaled to a tenth of a unit thick, one unit across.
		const aabb3f &box = buf->getBoundingBox();
		EXPECT_FLOAT_EQ(box.MinEdge.Z, -0.05f);
		EXPECT_FLOAT_EQ(box.MaxEdge.Z, 0.05f);
		EXPECT_FLOAT_EQ(box.MinEdge.X, -0.5f);
		EXPECT_FLOAT_EQ(box.MaxEdge.Y, 0.5f);
		for (u32 i = 0; i < buf->getVertexCount(); ++i)
			EXPECT_EQ(v[i].Color, video::SColor(0xFFFFFFFF));
		// The first column's left face samples inside its own column.
		const video::S3DVertex *left = v + 8;
		EXPECT_FLOAT_EQ(left[0].Pos.X, -0.5f);
		EXPECT_EQ(left[0].Normal, v3f(-1, 0, 0));
		EXPECT_FLOAT_EQ(left[0].TCoords.X, 0.1f / w);
		EXPECT_FLOAT_EQ(left[1].TCoords.X, 0.9f / w);
		// The last row's top face (y1 of row h-1) is one row above the bottom.
		const video::S3DVertex *last_row_top = v + 8 + 8 * w + 8 * (h - 1) + 4;
		EXPECT_EQ(last_row_top[0].Normal, v3f(0, 1, 0));
		EXPECT_FLOAT_EQ(last_row_top[0].Pos.Y, 0.5f - (f32)(h - 1) / h);
		EXPECT_FLOAT_EQ(last_row_top[1].TCoords.Y, (h - 1 + 0.9f) / h);
		mesh->drop();
	}
}

TEST(ExtrusionMesh, CacheChoosesSharedOrNewSlabs)
{
	CacheForTest cache;
	scene::IMesh *m16 = g_extrusion_mesh_cache->create({16, 16});
	scene::IMesh *m512 = g_extrusion_mesh_cache->create({512, 512});
	struct Case
	{
		core::dimension2d<u32> size;
		scene::IMesh *shared; // null: a new mesh
		u32 columns, rows;
	};
	const Case cases[] = {
			{{16, 16}, m16, 16, 16},
			{{8, 8}, m16, 16, 16},
			{{1, 1}, m16, 16, 16},
			{{1024, 1024}, m512, 512, 512},
			{{16, 32}, nullptr, 32, 32},
			{{24, 24}, nullptr, 24, 24},
			{{16, 0}, nullptr, 16, 0},
			// Too many sides for 16-bit indices: the largest shared slab.
			{{5000, 4000}, m512, 512, 512},
			{{8191, 1}, m512, 512, 512},
			// Just fits.
			{{8190, 1}, nullptr, 8190, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.size.Width) + "x" + std::to_string(c.size.Height));
		scene::IMesh *got = g_extrusion_mesh_cache->create(c.size);
		if (c.shared)
			EXPECT_EQ(got, c.shared);
		else
			EXPECT_NE(got, m16);
		if (c.size == core::dimension2d<u32>(16, 32)) {
			// 16 x 32 shares the 32 slab.
			scene::IMesh *m32 = g_extrusion_mesh_cache->create({32, 32});
			EXPECT_EQ(got, m32);
			m32->drop();
		}
		EXPECT_EQ(got->getMeshBuffer(0)->getVertexCount(), 8 + 8 * (c.columns + c.rows));
		expect_indices_in_range(got);
		got->drop();
	}
	m16->drop();
	m512->drop();
}

TEST(ExtrusionMesh, OverlayGetsASecondBufferWithTheSameGeometry)
{
	CacheForTest cache;
	StubTileTexture base("base.png", video::ETT_2D, {16, 16});
	StubTileTexture over("over.png", video::ETT_2D, {16, 16});

	scene::SMesh *plain = getExtrudedMesh(&base);
	ASSERT_EQ(plain->getMeshBufferCount(), 1u);
	EXPECT_EQ(plain->getMeshBuffer(0)->getMaterial().getTexture(0), &base);

	scene::SMesh *both = getExtrudedMesh(&base, &over);
	ASSERT_EQ(both->getMeshBufferCount(), 2u);
	const scene::IMeshBuffer *b0 = both->getMeshBuffer(0);
	const scene::IMeshBuffer *b1 = both->getMeshBuffer(1);
	EXPECT_EQ(b0->getMaterial().getTexture(0), &base);
	EXPECT_EQ(b1->getMaterial().getTexture(0), &over);
	ASSERT_EQ(b0->getVertexCount(), b1->getVertexCount());
	for (u32 i = 0; i < b0->getVertexCount(); ++i)
		ASSERT_EQ(vertices_of(b0)[i].Pos, vertices_of(b1)[i].Pos) << i;
	for (const scene::IMeshBuffer *b : {b0, b1}) {
		const video::SMaterial &m = b->getMaterial();
		EXPECT_EQ(m.MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF);
		EXPECT_FLOAT_EQ(m.TypeParam, 0.5f);
		EXPECT_TRUE(m.BackfaceCulling);
		EXPECT_EQ(m.Layers[0].WrapU, video::ETC_CLAMP_TO_EDGE);
		EXPECT_EQ(m.Layers[3].MagFilter, video::ETMAGF_NEAREST);
	}
	// Two units across after the final scaling.
	EXPECT_FLOAT_EQ(both->getBoundingBox().MaxEdge.X, 1.0f);

	EXPECT_EQ(getExtrudedMesh(nullptr, &over), nullptr);
	plain->drop();
	both->drop();
}

// A client whose nodes cover the draw types item meshes treat apart.
struct ItemMeshProbe
{
	CacheForTest cache;
	TileTextureTable textures;
	NodeShaderTable shaders;
	ItemMeshTestClient client{&textures, &shaders};

	explicit ItemMeshProbe(bool with_no_texture = true)
	{
		textures.images = {{"stone.png", {16, 16}}, {"torch.png", {16, 16}},
				{"grass.png", {16, 16}}, {"grass_over.png", {16, 16}}, {"flower.png", {16, 16}},
				{"anim.png", {16, 64}}, {"over.png", {16, 16}}, {"root.png", {16, 16}},
				{"no_texture_airlike.png", {16, 16}}};
		if (with_no_texture)
			textures.images["no_texture.png"] = {16, 16};
		ContentFeatures stone;
		stone.name = "t:stone";
		for (TileDef &t : stone.tiledef)
			t.name = "stone.png";
		client.addNode(std::move(stone));
		for (auto [name, paramtype2] : {std::pair{"t:torch_wall", CPT2_WALLMOUNTED},
						 std::pair{"t:torch_facedir", CPT2_FACEDIR}}) {
			ContentFeatures torch;
			torch.name = name;
			torch.drawtype = NDT_TORCHLIKE;
			torch.paramtype2 = paramtype2;
			for (TileDef &t : torch.tiledef)
				t.name = "torch.png";
			client.addNode(std::move(torch));
		}
		ContentFeatures grass;
		grass.name = "t:grass";
		grass.drawtype = NDT_PLANTLIKE;
		grass.tiledef[0].name = "grass.png";
		grass.tiledef_overlay[0].name = "grass_over.png";
		client.addNode(std::move(grass));
		ContentFeatures air;
		air.name = "t:air";
		air.drawtype = NDT_AIRLIKE;
		client.addNode(std::move(air));
		client.fillVisuals();
	}

	ItemDefinition def(const std::string &name) { return client.getItemDefManager()->get(name); }
};

TEST(ItemMesh, AnimatedInventoryImageKeepsBothAnimations)
{
	ItemMeshProbe probe;
	ItemDefinition flat;
	flat.name = "t:gem";
	flat.type = ITEM_CRAFT;
	flat.inventory_image.name = "anim.png";
	flat.inventory_image.animation.type = TAT_VERTICAL_FRAMES;
	flat.inventory_image.animation.vertical_frames = {16, 16, 2.0f};
	flat.inventory_overlay.name = "over.png";
	probe.client.addItem(flat);

	ItemMesh *mesh = probe.client.visuals().getItemMesh(ItemStack("t:gem", 1, 0, nullptr), &probe.client);
	ASSERT_NE(mesh->mesh, nullptr);
	EXPECT_FALSE(mesh->needs_shading);
	ASSERT_EQ(mesh->mesh->getMeshBufferCount(), 2u);
	ASSERT_EQ(mesh->buffer_info.size(), 2u);
	const ItemMeshBufferInfo &base = mesh->buffer_info[0];
	const ItemMeshBufferInfo &over = mesh->buffer_info[1];
	EXPECT_EQ(base.layer, 0);
	EXPECT_FALSE(base.override_color_set);
	ASSERT_TRUE(base.animation_info);
	EXPECT_EQ(base.animation_info->frame_count, 4);
	EXPECT_EQ(base.animation_info->frame_length_ms, 500);
	EXPECT_EQ(base.animation_info->frames->size(), 4u);
	EXPECT_EQ(over.layer, 1);
	EXPECT_TRUE(over.override_color_set);
	EXPECT_EQ(over.override_color, video::SColor(0xFFFFFFFF));
	ASSERT_TRUE(over.animation_info);
	EXPECT_EQ(over.animation_info->frame_count, 1);
	// Frame 0 is the image the slab starts with.
	EXPECT_EQ(mesh->mesh->getMeshBuffer(0)->getMaterial().getTexture(0),
			(*base.animation_info->frames)[0].texture);
}

TEST(ItemMesh, NormalNodeItemIsASmallTurnedShadedNode)
{
	ItemMeshProbe probe;
	ItemMesh *mesh = probe.client.visuals().getItemMesh(ItemStack("t:stone", 1, 0, nullptr), &probe.client);
	ASSERT_NE(mesh->mesh, nullptr);
	EXPECT_TRUE(mesh->needs_shading);
	ASSERT_EQ(mesh->buffer_info.size(), mesh->mesh->getMeshBufferCount());
	for (const ItemMeshBufferInfo &info : mesh->buffer_info)
		EXPECT_EQ(info.layer, 0);

	// The same node meshed alone, then scaled and turned by hand.
	std::vector<ItemMeshBufferInfo> infos;
	scene::SMesh *expected = createGenericNodeMesh(&probe.client,
			MapNode(probe.client.ndef.getId("t:stone")), &infos, probe.client.ndef.get("t:stone"));
	scaleMesh(expected, v3f(0.12f, 0.12f, 0.12f));
	rotateMeshXZby(expected, -45);
	rotateMeshYZby(expected, -30);
	ASSERT_EQ(expected->getMeshBufferCount(), mesh->mesh->getMeshBufferCount());
	for (u32 b = 0; b < expected->getMeshBufferCount(); ++b) {
		const scene::IMeshBuffer *want = expected->getMeshBuffer(b);
		const scene::IMeshBuffer *got = mesh->mesh->getMeshBuffer(b);
		ASSERT_EQ(want->getVertexCount(), got->getVertexCount());
		for (u32 i = 0; i < want->getVertexCount(); ++i) {
			const v3f d = vertices_of(want)[i].Pos - vertices_of(got)[i].Pos;
			ASSERT_LT(d.getLength(), 1e-5f) << "buffer " << b << " vertex " << i;
		}
		// The item's vertices are opaque and the material is the
		// inventory shader in the node's alpha mode, with nearest filtering.
		EXPECT_EQ(vertices_of(got)[0].Color.getAlpha(), 255u);
		const video::SMaterial &m = got->getMaterial();
		EXPECT_EQ(probe.shaders.getShaderInfo((u32)m.MaterialType - 100).name, "inventory_shader");
		EXPECT_EQ(m.Layers[0].MinFilter, video::ETMINF_NEAREST_MIPMAP_NEAREST);
	}
	// A node ten units wide shrinks to 1.2 across: its corners lie
	// sqrt(3) * 0.6 from the centre, however it is turned.
	f32 farthest = 0;
	for (u32 b = 0; b < mesh->mesh->getMeshBufferCount(); ++b) {
		const scene::IMeshBuffer *buf = mesh->mesh->getMeshBuffer(b);
		for (u32 i = 0; i < buf->getVertexCount(); ++i)
			farthest = std::max(farthest, vertices_of(buf)[i].Pos.getLength());
	}
	EXPECT_NEAR(farthest, std::sqrt(3.0f) * 0.6f, 1e-4f);
	expected->drop();
}

bool same_positions(const scene::IMesh *a, const scene::IMesh *b)
{
	if (a->getMeshBufferCount() != b->getMeshBufferCount())
		return false;
	for (u32 i = 0; i < a->getMeshBufferCount(); ++i) {
		const scene::IMeshBuffer *x = a->getMeshBuffer(i), *y = b->getMeshBuffer(i);
		if (x->getVertexCount() != y->getVertexCount())
			return false;
		for (u32 v = 0; v < x->getVertexCount(); ++v)
			if ((vertices_of(x)[v].Pos - vertices_of(y)[v].Pos).getLength() > 1e-5f)
				return false;
	}
	return true;
}

// The param2 the mesh was made with shows in the geometry: compare with
// the node meshed at each candidate param2.
u8 meshed_param2(ItemMeshProbe &probe, const std::string &name)
{
	ItemMesh *mesh = probe.client.visuals().getItemMesh(ItemStack(name, 1, 0, nullptr), &probe.client);
	for (u8 p2 : {0, 1, 2, 3, 4, 5}) {
		std::vector<ItemMeshBufferInfo> infos;
		// A non-zero param2 is kept as given.
		scene::SMesh *m = createGenericNodeMesh(&probe.client,
				MapNode(probe.client.ndef.getId(name), 0, p2), &infos, probe.client.ndef.get(name));
		scaleMesh(m, v3f(0.12f, 0.12f, 0.12f));
		rotateMeshXZby(m, -45);
		rotateMeshYZby(m, -30);
		const bool same = p2 != 0 && same_positions(m, mesh->mesh);
		m->drop();
		if (same)
			return p2;
	}
	return 255;
}

TEST(ItemMesh, TorchItemsStandTheWayTheyMostOftenDo)
{
	ItemMeshProbe probe;
	EXPECT_EQ(meshed_param2(probe, "t:torch_wall"), 4);
	EXPECT_EQ(meshed_param2(probe, "t:torch_facedir"), 1);
}

TEST(ItemMesh, ItemsWithoutImages)
{
	ItemMeshProbe probe;
	ItemDefinition bare;
	bare.name = "t:bare";
	bare.type = ITEM_CRAFT;
	probe.client.addItem(bare);
	ItemMesh *none = probe.client.visuals().getItemMesh(ItemStack("t:bare", 1, 0, nullptr), &probe.client);
	EXPECT_EQ(none->mesh, nullptr);

	// An invisible node shows the airlike image, flat, with a white overlay entry.
	ItemMesh *air = probe.client.visuals().getItemMesh(ItemStack("t:air", 1, 0, nullptr), &probe.client);
	ASSERT_NE(air->mesh, nullptr);
	EXPECT_FALSE(air->needs_shading);
	EXPECT_EQ(air->mesh->getMeshBuffer(0)->getMaterial().getTexture(0)->getName().getPath(),
			"no_texture_airlike.png");
	ASSERT_EQ(air->buffer_info.size(), 2u);
	EXPECT_TRUE(air->buffer_info[1].override_color_set);

	// A plant shows its first tile extruded, its overlay tile above.
	ItemMesh *grass = probe.client.visuals().getItemMesh(ItemStack("t:grass", 1, 0, nullptr), &probe.client);
	ASSERT_NE(grass->mesh, nullptr);
	ASSERT_EQ(grass->mesh->getMeshBufferCount(), 2u);
	EXPECT_EQ(grass->mesh->getMeshBuffer(0)->getMaterial().getTexture(0)->getName().getPath(),
			"grass.png");
	EXPECT_EQ(grass->mesh->getMeshBuffer(1)->getMaterial().getTexture(0)->getName().getPath(),
			"grass_over.png");
	EXPECT_EQ(grass->buffer_info[1].layer, 1);
}

// Tile strings from a server that make no image must not end the client.
TEST(ItemMesh, PlantWhoseTileMakesNoImageFallsBack)
{
	for (const char *tile : {"[brighten", "a.png^(b.png"}) {
		SCOPED_TRACE(tile);
		for (bool missing_fallback : {false, true}) {
			ItemMeshProbe probe(!missing_fallback);
			for (NodeDrawType drawtype : {NDT_PLANTLIKE, NDT_PLANTLIKE_ROOTED}) {
				ContentFeatures plant;
				plant.name = drawtype == NDT_PLANTLIKE ? "t:bad_plant" : "t:bad_rooted";
				plant.drawtype = drawtype;
				for (TileDef &t : plant.tiledef)
					t.name = tile;
				plant.tiledef_special[0].name = tile;
				probe.client.addNode(std::move(plant));
			}
			probe.client.fillVisuals();
			for (const char *name : {"t:bad_plant", "t:bad_rooted"}) {
				LogCapture log(LL_ERROR);
				ItemMesh *mesh = probe.client.visuals().getItemMesh(ItemStack(name, 1, 0, nullptr), &probe.client);
				EXPECT_EQ(log.count(std::string("mesh creation failed for ") + name), 1u);
				if (missing_fallback) {
					EXPECT_EQ(mesh->mesh, nullptr);
				} else {
					ASSERT_NE(mesh->mesh, nullptr);
					EXPECT_EQ(mesh->mesh->getMeshBuffer(0)->getMaterial().getTexture(0)->getName().getPath(),
							"no_texture.png");
				}
			}
		}
	}
}

TEST(ItemMesh, OutOfRangePlaceParam2StillMeshes)
{
	ItemMeshProbe probe;
	for (ContentParamType2 pt2 : {CPT2_NONE, CPT2_FACEDIR, CPT2_WALLMOUNTED, CPT2_COLORED_FACEDIR,
				 CPT2_4DIR, CPT2_DEGROTATE, CPT2_LEVELED}) {
		for (NodeDrawType drawtype : {NDT_NORMAL, NDT_NODEBOX, NDT_TORCHLIKE, NDT_SIGNLIKE}) {
			ContentFeatures f;
			f.name = "t:p" + std::to_string(pt2) + "_" + std::to_string(drawtype);
			f.drawtype = drawtype;
			f.paramtype2 = pt2;
			for (TileDef &t : f.tiledef)
				t.name = "stone.png";
			ItemDefinition item;
			item.place_param2 = 255;
			probe.client.addNode(std::move(f), item);
		}
	}
	probe.client.fillVisuals();
	for (ContentParamType2 pt2 : {CPT2_NONE, CPT2_FACEDIR, CPT2_WALLMOUNTED, CPT2_COLORED_FACEDIR,
				 CPT2_4DIR, CPT2_DEGROTATE, CPT2_LEVELED}) {
		for (NodeDrawType drawtype : {NDT_NORMAL, NDT_NODEBOX, NDT_TORCHLIKE, NDT_SIGNLIKE}) {
			const std::string name = "t:p" + std::to_string(pt2) + "_" + std::to_string(drawtype);
			ItemMesh *mesh = probe.client.visuals().getItemMesh(ItemStack(name, 1, 0, nullptr), &probe.client);
			ASSERT_NE(mesh->mesh, nullptr) << name;
			expect_indices_in_range(mesh->mesh);
			const aabb3f &box = mesh->mesh->getBoundingBox();
			EXPECT_TRUE(std::isfinite(box.MinEdge.X) && std::isfinite(box.MaxEdge.Y)) << name;
		}
	}
}

} // namespace
