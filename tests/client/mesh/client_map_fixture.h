// The client map over the meshing test nodes: its settings at their
// shipped defaults, a driver that counts what it is asked to draw, a
// session host, a placed camera, and blocks with real lone-node meshes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/settings/settings.h"
#include "client/mesh/block_mesh.h"
#include "client/mesh/client_map.h"
#include "client/mesh/map_camera.h"
#include "engine/scene/CCameraSceneNode.h"
#include "engine/video/null_driver.h"
#include "tests/client/mesh/cube_test_nodes.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace vxtest
{

// The user settings the map reads, at their shipped defaults, gone with
// the object.
class ClientMapSettings
{
public:
	ClientMapSettings()
	{
		Settings::createLayer(SL_BUILTIN);
		Settings *defaults = Settings::getLayer(SL_BUILTIN);
		for (const auto &[key, value] : {std::pair{"trilinear_filter", "false"},
				     {"bilinear_filter", "false"}, {"anisotropic_filter", "false"},
				     {"transparency_sorting_group_by_buffers", "true"},
				     {"transparency_sorting_distance", "16"}, {"occlusion_culler", "bfs"},
				     {"enable_raytraced_culling", "true"},
				     {"mesh_buffer_min_vertices", "300"}, {"viewing_range", "190"}})
			defaults->set(key, value);
		Settings::createLayer(SL_GLOBAL);
	}
	~ClientMapSettings()
	{
		for (int layer = SL_BUILTIN; layer <= SL_GLOBAL; ++layer)
			delete Settings::getLayer((SettingsLayer)layer);
	}
};

// Counts the calls that cost the GPU something.
class ClientMapCountingDriver : public video::CNullDriver
{
public:
	ClientMapCountingDriver() : CNullDriver(nullptr, core::dimension2d<u32>(800, 600)) {}
	void setMaterial(const video::SMaterial &material) override { material_swaps++; }
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override { drawn.push_back(mb); }
	void drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib,
			u32 primCount, scene::E_PRIMITIVE_TYPE pType) override
	{
		partial_draws++;
	}
	void reset()
	{
		material_swaps = 0;
		partial_draws = 0;
		drawn.clear();
	}
	u32 material_swaps = 0;
	u32 partial_draws = 0;
	std::vector<const scene::IMeshBuffer *> drawn;
};

class ClientMapTestHost : public ClientMapHost
{
public:
	explicit ClientMapTestHost(u16 cell_size = 1) : grid(cell_size) {}
	const MeshGrid &meshGrid() const override { return grid; }
	f32 animationTime() const override { return 0.0f; }
	int crackLevel() const override { return -1; }
	u32 dayNightRatio() override { return 1000; }
	MeshGrid grid;
};

// The player camera until the game's own exists: a camera scene node the
// test places, in scene coordinates relative to the offset.
class ClientMapTestCamera : public MapCameraView
{
public:
	// World units; offset in nodes.
	ClientMapTestCamera(v3f position, v3f target, v3s16 offset = v3s16(0, 0, 0)) :
		m_node(nullptr, nullptr, 0, position - offset_units(offset),
				target - offset_units(offset)),
		m_offset(offset)
	{
		m_node.updateMatrices();
	}
	v3s16 getOffset() const override { return m_offset; }
	std::array<core::plane3d<f32>, 4> getFrustumCullPlanes() const override
	{
		return frustum_side_planes(m_node);
	}

private:
	static v3f offset_units(v3s16 o) { return v3f(o.X, o.Y, o.Z) * 10.0f; }
	scene::CCameraSceneNode m_node;
	v3s16 m_offset;
};

// One mesh for a block: a lone node in the middle of an air cell, built by
// the real mesh code (a cube of six stone or plain faces; water:
// transparent triangles only).
inline std::unique_ptr<MapBlockMesh> lone_node_mesh(const NodeDefManager &ndef, content_t c)
{
	auto data = vxtest::lit_air_cell(ndef, 15, {{v3s16(8, 8, 8), MapNode(c)}});
	return std::make_unique<MapBlockMesh>(nullptr, nullptr, data.get());
}

// A client's game definition whose nodes are the meshing test nodes.
class ClientMapGameDef : public vxtest::TestGameDef
{
public:
	explicit ClientMapGameDef(const NodeDefManager *ndef) : TestGameDef(CLIENT), m_nodes(ndef) {}
	const NodeDefManager *getNodeDefManager() override { return m_nodes; }

private:
	const NodeDefManager *m_nodes;
};

struct ClientMapFixture
{
	ClientMapSettings settings;
	CubeTestNodes nodes;
	ClientMapGameDef game{&nodes.ndef};
	MapDrawControl control;
	ClientMapTestHost host;
	std::unique_ptr<ClientMap> map;

	// A normal node with one tile on all faces: its lone cube is one
	// buffer of 24 vertices.
	content_t plain;

	explicit ClientMapFixture(u16 cell_size = 1, f32 range = 200.0f) : host(cell_size)
	{
		control.view_range = range;
		ContentFeatures f;
		f.name = "test:plain";
		f.drawtype = NDT_NORMAL;
		f.visuals = std::make_unique<NodeVisuals>();
		for (TileSpec &t : f.visuals->tiles)
			t.layers[0].texture_id = 7;
		plain = nodes.ndef.set(f.name, std::move(f));
		map = std::make_unique<ClientMap>(&game, &host, nullptr, control, 666);
	}

	MapBlock *block(v3s16 p)
	{
		MapSector *sector = map->emergeSector(v2s16(p.X, p.Z));
		MapBlock *b = sector->getBlockBuffered(p.Y);
		return b ? b : sector->createBlankBlock(p.Y);
	}
	// A block of air with a lone plain node's mesh and the given solid sides.
	MapBlock *meshed(v3s16 p, u8 solid_sides = 0, content_t c = CONTENT_IGNORE)
	{
		MapBlock *b = block(p);
		fill(b, MapNode(CONTENT_AIR));
		b->m_mesh = lone_node_mesh(nodes.ndef, c == CONTENT_IGNORE ? plain : c);
		b->m_solid_sides = solid_sides;
		return b;
	}
	void fill(MapBlock *b, MapNode n)
	{
		for (s16 z = 0; z < MAP_BLOCKSIZE; z++)
			for (s16 y = 0; y < MAP_BLOCKSIZE; y++)
				for (s16 x = 0; x < MAP_BLOCKSIZE; x++)
					b->setNode(v3s16(x, y, z), n);
	}
	// Camera at the centre of a node, world units.
	void cameraAtNode(v3s16 n)
	{
		map->updateCamera(v3f(n.X, n.Y, n.Z) * 10.0f, v3f(0, 0, 1), 1.2f, v3s16(0, 0, 0),
				video::SColor(0xFFFFFFFF));
	}
	std::vector<v3s16> drawn() const
	{
		std::vector<v3s16> out;
		for (const auto &entry : map->getDrawList())
			out.push_back(entry.first);
		return out;
	}
};

} // namespace vxtest
