// The frame of node geometry: MapblockMeshGenerator walks every node of a
// mesh cell (or one lone node), skips what cannot be seen, prepares the
// per-node state every drawing routine reads (position, origin, node,
// definition, flat or smooth light) and hands the node to the routine of
// its draw type. The routines of each draw type are the geometry code's;
// a draw type without one is skipped with one log line, never drawn as
// something made up.
//
// Smooth lighting lives here too: the light at a node corner, averaged
// over the eight nodes that meet there and darkened by ambient occlusion,
// the eight-corner frame of a node and the blend inside it.
#pragma once

#include <array>
#include <functional>

#include "base/system/types.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/vertex_light.h"
#include "engine/video/SColor.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/nodedef.h"

class MeshCollector;

// The eight corners of a node: x -1 for k < 4, y -1 when k & 2 is 0, z -1
// when k & 1 is 0.
extern const v3s16 light_dirs[8];

struct SmoothLightFrame
{
	f32 day[8];
	f32 night[8];
	// Corners in direct sunlight, and the corners straight above or below
	// them.
	bool sunlight[8];
};

struct BlendedLight
{
	f32 day;
	f32 night;
	// The day blend with every sunlit corner counted as full sunlight.
	f32 boosted_day;
};

// The light at the corner of node p (absolute) in direction corner.
LightPair getSmoothLightCorner(const v3s16 &p, const v3s16 &corner, const MeshMakeData *data);
// The corner of a node that lets light through.
LightPair transparentCornerLight(const v3s16 &p, const v3s16 &corner,
		const MeshMakeData *data);
// The corner of a solid node's face, seen from the neighbour in front of it.
LightPair solidCornerLight(const v3s16 &p, const v3s16 &face_dir, const v3s16 &corner,
		const MeshMakeData *data);
// A vertex colour from a blended light, a sunlight boost 0..1 and the light
// level the node emits.
video::SColor smoothVertexColor(const BlendedLight &light, f32 boost, u8 emitted);

class MapblockMeshGenerator
{
public:
	// Draws the current node into the collector.
	using DrawRoutine = std::function<void(MapblockMeshGenerator &)>;

	MapblockMeshGenerator(MeshMakeData *input, MeshCollector *output);

	// Emits the geometry of every node of the input into the collector.
	void generate();

	// Installs the routine of one draw type (draw types 0..17 except the
	// two optional ones, which never reach the generator).
	void setDrawRoutine(NodeDrawType drawtype, DrawRoutine routine);

	// Fills light_frame for the current node.
	void getSmoothLightFrame();
	// The light at pos, relative to the current node's centre in world
	// units; one node beyond its faces is extrapolated, farther is clamped.
	BlendedLight blendLight(const v3f &pos) const;

	MeshMakeData *const input;
	MeshCollector *const output;
	const NodeDefManager *const node_defs;
	const v3s16 block_origin;

	// The node being drawn.
	v3s16 node_pos = v3s16(0, 0, 0);
	v3f node_origin = v3f(0, 0, 0);
	MapNode node = MapNode(CONTENT_AIR);
	const ContentFeatures *node_features = nullptr;
	SmoothLightFrame light_frame{};
	video::SColor flat_color = video::SColor(0);

private:
	void prepareLight();
	void drawNode(NodeDrawType drawtype);

	std::array<DrawRoutine, NodeDrawType_END> m_draw_routines;
};
