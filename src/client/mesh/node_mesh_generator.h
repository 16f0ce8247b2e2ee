// The frame of node geometry: MapblockMeshGenerator walks every node of a
// mesh cell (or one lone node), skips what cannot be seen, prepares the
// per-node state every drawing routine reads (position, origin, node,
// definition, flat or smooth light) and hands the node to the routine of
// its draw type. The routines of each draw type are the geometry code's;
// a draw type this client does not know is skipped with one log line,
// never drawn as something made up.
//
// Smooth lighting lives here too: the light at a node corner, averaged
// over the eight nodes that meet there and darkened by ambient occlusion,
// the eight-corner frame of a node and the blend inside it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "engine/video/S3DVertex.h"
#include "client/mesh/mesh_make_data.h"
#include "client/mesh/vertex_light.h"
#include "engine/video/SColor.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/nodedef.h"

class MeshCollector;

// How corner light reads a definition: its light source (low four bits),
// whether its light is counted (0x10), whether light passes it (0x20);
// never 0.
u8 light_traits_of(const ContentFeatures &f);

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
// The day and night a vertex gets from a blended light and a sunlight boost
// 0..1 (upward faces take the boosted day).
inline LightPair smoothVertexLight(const BlendedLight &light, f32 boost)
{
	const f32 day = std::clamp<f32>(
			std::floor((1.0f - boost) * light.day + boost * light.boosted_day + 0.5f), 0.0f,
			255.0f);
	const f32 night = std::clamp<f32>(std::floor(light.night + 0.5f), 0.0f, 255.0f);
	return LightPair((u8)day, (u8)night);
}
// A vertex colour from a blended light, a sunlight boost 0..1 and the light
// level the node emits.
video::SColor smoothVertexColor(const BlendedLight &light, f32 boost, u8 emitted);

// Face directions in face order: up, down, right (+X), left (-X), back
// (+Z), front (-Z). Face masks, tile indices and box vertices follow it.
extern const v3s16 tile_dirs[6];
// Per face, the corner (index into light_dirs) of each of its four vertices.
extern const u8 light_indices[6][4];
// A quad split along its 0-2 or its 1-3 diagonal.
extern const u16 quad_indices_02[6];
extern const u16 quad_indices_13[6];
// quad_indices_13 when the light of vertices 1 and 3 differs less than that
// of 0 and 2, else quad_indices_02.
const u16 *choose_quad_diagonal(const LightPair corners[4]);

// The 24 vertices of a box, four per face in face order, with texture
// rectangles (four floats per face; null: the whole texture), the faces'
// tile rotations and world alignment applied. pos is the node's position
// inside the cell, which world-aligned textures continue from. Faces whose
// bit is set in skip are left unset.
std::array<video::S3DVertex, 24> setupCuboidVertices(const core::aabbox3d<f32> &box,
		const f32 *txc, const TileSpec *tiles, int tile_count, v3s16 pos, u8 skip = 0);

// One face of setupCuboidVertices: its four vertices into out, from the
// face's texture rectangle r (four floats) and its tile.
void setupCuboidFace(const core::aabbox3d<f32> &box, const f32 *r, const TileSpec &tile,
		v3s16 pos, int face, video::S3DVertex *out);

// The texture rectangles of a box's six faces (four floats each, face
// order) that show the part of the texture the box covers in its node.
void nodebox_texture_rects(const aabb3f &box, f32 txc[24]);

// Turns a position relative to a node centre by degrees, in double
// precision, stored back as f32: about Y, x' = x cos d - z sin d and
// z' = x sin d + z cos d; about Z (the XY plane) and about X (the YZ plane)
// alike.
void turn_about_y(v3f &p, f64 degrees);
void turn_about_z(v3f &p, f64 degrees);
void turn_about_x(v3f &p, f64 degrees);

// What drawing the quads of one plant works from; rewritten per plant.
struct PlantState
{
	// 0..4 draw quads, 5..7 nothing.
	u32 draw_style = 0;
	// Added after each quad's turn about the vertical.
	v3f offset = v3f(0, 0, 0);
	// Half the width of a quad.
	f32 scale = 5.0f;
	// Degrees added to every quad's own turn about the vertical.
	f32 extra_turn = 0.0f;
	bool random_vertical_offset = false;
	// Quads drawn so far with the random vertical offset: each gets its own.
	u32 face_counter = 0;
	// In nodes; also how often the texture repeats up the quad.
	f32 height = 1.0f;
};

// A neighbour of a flowing liquid node, at the same height.
struct LiquidNeighbour
{
	// Surface height in node units (-0.5 bottom .. 0.5 top).
	f32 level = -0.5f;
	content_t content = CONTENT_IGNORE;
	bool is_same = false;
	// The node above the neighbour is this liquid.
	bool top_is_same = false;
};

// What drawing one flowing liquid node works from; rewritten per node.
struct LiquidState
{
	bool top_is_same = false;
	bool draw_bottom = false;
	TileSpec side_tile;
	TileSpec top_tile;
	content_t flowing_id = CONTENT_IGNORE;
	content_t source_id = CONTENT_IGNORE;
	video::SColor top_color = video::SColor(0);
	// [dz + 1][dx + 1]; [1][1] is the node itself.
	LiquidNeighbour neighbours[3][3];
	// Surface height at the top corners, [z][x] with 0 the minus side.
	f32 corner_levels[2][2] = {};
};

class MapblockMeshGenerator
{
public:
	// Draws the current node into the collector.
	using DrawRoutine = std::function<void(MapblockMeshGenerator &)>;

	// Every draw type that reaches meshing has its routine from the start;
	// the two optional ones (replaced before meshing) and numbers past the
	// last draw type have none.
	MapblockMeshGenerator(MeshMakeData *input, MeshCollector *output);
	~MapblockMeshGenerator();
	MapblockMeshGenerator(const MapblockMeshGenerator &) = delete;
	MapblockMeshGenerator &operator=(const MapblockMeshGenerator &) = delete;

	// Emits the geometry of every node of the input into the collector.
	void generate();

	// Replaces the routine of one draw type (tests watch what reaches
	// each).
	void setDrawRoutine(NodeDrawType drawtype, DrawRoutine routine);

	// Fills light_frame for the current node.
	void getSmoothLightFrame();
	// The light at pos, relative to the current node's centre in world
	// units; one node beyond its faces is extrapolated, farther is clamped.
	BlendedLight blendLight(const v3f &pos) const;

	// Which neighbours hide a face of the current cube.
	enum class CubeForm
	{
		Solid,
		LiquidSource,
	};
	// The current node as a cube without the faces its neighbours hide,
	// each face lit from its own side.
	void drawSolidNode(CubeForm form);
	// One box (relative to the node centre) with tiles, texture rectangles
	// and a mask of faces to leave out, lit from the node's light; scaled
	// by the definition's visual_scale.
	void drawAutoLightedCuboid(core::aabbox3d<f32> box, const TileSpec *tiles,
			int tile_count, const f32 *txc = nullptr, u8 mask = 0);
	// One free quad (corners relative to the node centre, in vertex order)
	// lit like the node; vertical_tiling is the v of vertices 2 and 3.
	void drawQuad(const TileSpec &tile, const v3f *coords, const v3s16 &normal,
			f32 vertical_tiling = 1.0f);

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
	LiquidState liquid;
	PlantState plant;
	// The current rail's rating in the group rails connect by.
	int rail_group = 0;

	// Special tile index of the current node (liquid surfaces and sides,
	// the plant of a rooted plant), with its colour and crack; an index
	// out of range or a node without visuals gives an empty tile.
	TileSpec specialTile(u8 index) const;

private:
	void prepareLight();
	// The vertex colour of a drawn face, shaded by its normal unless the
	// node shines itself.
	video::SColor faceColor(video::SColor light_color, const v3f &normal) const;
	bool wavingLiquidTopOpen() const;
	bool isSameLiquid(const ContentFeatures &f) const;
	// Whether a neighbour of content c hides the face of a solid cube
	// toward it: a cube that fills its node does.
	static bool hidesSolidCubeFace(content_t c, const ContentFeatures &f)
	{
		return c != CONTENT_AIR &&
				(f.drawtype == NDT_NORMAL || f.drawtype == NDT_PLANTLIKE_ROOTED);
	}
	void appendQuadLayers(const TileSpec &tile, const video::S3DVertex *vertices,
			const u16 *indices);
	void drawNode(NodeDrawType drawtype);

	// False, once said in the log, when the definition's visual_scale
	// cannot be drawn (not a number, zero, negative or absurdly large).
	bool visualScaleDrawable() const;
	// 0 ceiling, 1 floor, 2..5 walls, 6 and 7 ceiling and floor turned a
	// quarter more.
	u8 wallSide() const;

	void drawGlasslikeNode();
	void drawGlasslikeFramedNode();
	void drawAllfacesNode();
	void drawTorchlikeNode();
	void drawSignlikeNode();
	void drawPlantlikeNode();
	void drawPlantlikeRootedNode();
	void drawFirelikeNode();
	void drawFencelikeNode();
	void drawRaillikeNode();
	void drawPlantlike(const TileSpec &tile, bool rooted);
	void drawPlantlikeQuad(const TileSpec &tile, f32 turn, f32 quad_offset, bool top_only);
	void drawFirelikeQuad(const TileSpec &tile, f32 s, f32 turn, f32 opening, f32 offset_h,
			f32 offset_v);
	// Whether the node at offset from the current rail connects to it.
	bool isSameRail(v3s16 offset) const;

	void drawFlowingLiquidNode();
	void drawNodeboxNode();
	void drawMeshNode();
	void prepareLiquidNodeDrawing();
	void getLiquidNeighborhood();
	void calculateCornerLevels();
	f32 cornerLevel(int i, int k) const;
	void drawLiquidSides();
	void drawLiquidTop();
	void drawLiquidBottom();

	std::array<DrawRoutine, NodeDrawType_END> m_draw_routines;

	// Reading the copy by index. While generate() walks a cell whose every
	// node has its neighbours within one step inside the copy, the current
	// node's index is known and neighbours are read without bounds checks;
	// otherwise (a lone node, a record drawn by hand) every read is checked.
	bool m_indexed = false;
	u32 m_node_index = 0;
	// Index steps of the six face directions.
	s32 m_face_steps[6] = {};
	// Smooth light inside such a cell reads m_light_samples: per node of
	// the cell grown by one, its light word (what it adds to a corner's
	// sums, and whether light passes it), in one array filled when first
	// needed,
	// instead of the copy's nodes, flags and definitions. m_light_index is
	// the current node's place in it; the steps are its face directions
	// and, per corner, the eight nodes that meet there (in
	// getSmoothLightCorner's sample order).
	std::vector<u64> m_light_samples;
	// Whether m_light_samples holds the current cell's words.
	bool m_light_filled = false;
	// The side of the cell the table is for; 0 while there is none.
	s16 m_light_side = 0;
	u32 m_light_index = 0;
	s32 m_light_face_steps[6] = {};
	s32 m_corner_steps[8][8] = {};
	void fillLightSamples(s16 side);
	void setLightSteps(s16 side);
	// Whether cubes are drawn by drawSolidNode, which draws nothing for a
	// cube with buriedCube.
	bool m_own_cube_routines = true;
	// Whether all-faces nodes are drawn by drawAllfacesNode, whose whole-
	// node path inside a smooth-lit cell reads its corners from the light
	// table itself: the walk then leaves the light frame unset
	// (m_light_deferred) for it to fill only where it needs it.
	bool m_own_allfaces_routine = true;
	bool m_light_deferred = false;
	bool buriedCube(u32 i, content_t c) const;
	// The faces (bit per face direction) the solid cube of content c at
	// index i draws: those whose neighbour is not its own kind, ignore or
	// a node that hides a solid cube's face. Reads without checks, as
	// buriedCube.
	u8 solidCubeFaces(u32 i, content_t c);
	// Per content id, whether a solid cube's face toward it is hidden
	// (k_covers) or drawn (k_leaves_open); 0 not yet known.
	static constexpr u8 k_covers = 1;
	static constexpr u8 k_leaves_open = 2;
	std::vector<u8> m_covers_cube;
	u8 learnCoversCube(content_t c);
	// Per content id, whether drawSolidNode draws it (k_cube) or not
	// (k_not_cube); 0 not yet known.
	static constexpr u8 k_cube = 1;
	static constexpr u8 k_not_cube = 2;
	std::vector<u8> m_cube_contents;
	bool learnCubeContent(content_t c);
	bool isCubeContent(content_t c)
	{
		const u8 known = c < m_cube_contents.size() ? m_cube_contents[c] : 0;
		return known ? known == k_cube : learnCubeContent(c);
	}
	// The node at index i, ignore where the copy holds no data.
	MapNode nodeAtIndex(u32 i) const
	{
		const VoxelManipulator &vm = input->m_voxels;
		if (!m_cell_complete && (vm.m_voxel_flags[i] & VOXELFLAG_INEXISTENT))
			return MapNode(CONTENT_IGNORE);
		return vm.m_nodes[i];
	}
	// While generate() walks an indexed cell: the copy holds data for
	// every node of the cell grown by one, so no flag needs reading.
	bool m_cell_complete = false;
	bool cellComplete(s16 side) const;
	// Whether the row of the cell starting at index first draws nothing:
	// one cube content throughout, with that content on every side. Reads
	// without checks: only while the cell is complete.
	bool rowHidden(u32 first, s16 side);
	// Light traits per content id (light source, counted in corner light,
	// lets light pass), filled as ids are first met; 0 not yet known.
	std::vector<u8> m_light_traits;
	u8 lightTraits(content_t c)
	{
		if (c < m_light_traits.size() && m_light_traits[c])
			return m_light_traits[c];
		return learnLightTraits(c);
	}
	u8 learnLightTraits(content_t c);
	// Every light value darkened by 5, 6 and 7+ occluding samples at the
	// cell's exponent.
	u8 m_darkened[3][256] = {};
	// The tiles of a cube content, per face without and with back-face
	// culling, as getNodeTile gives them for the part of param2 they depend
	// on (key), and per layer the collector buffer it last went to.
	struct CubeTiles
	{
		u16 key = 0;
		TileSpec tiles[6][2];
		u32 buffer_hints[6][2][MAX_TILE_LAYERS] = {};
		// The texture coordinates of each face's vertices, where they do
		// not depend on the node's place (tiles not aligned to the world).
		bool world_aligned[6] = {};
		v2f uv[6][4];
		// Whether the key is the same whatever the node's param2 (no
		// palette, no rotation): the entry then serves its content
		// without a look at the definition.
		bool same_for_every_param2 = false;
	};
	// A whole-node cube face of the current node in the cube's tiles:
	// its four vertices without colour.
	void setupCubeFace(const CubeTiles &cube, int face, int culled, video::S3DVertex *quad) const;
	// Per content id, 1 + its index into m_cube_tiles; 0 not yet met.
	std::vector<u32> m_cube_tile_slots;
	std::vector<CubeTiles> m_cube_tiles;
	// The current node's entry; its id is within the definitions.
	CubeTiles &cubeTiles()
	{
		const u32 slot = m_cube_tile_slots[node.getContent()];
		if (slot && m_cube_tiles[slot - 1].same_for_every_param2)
			return m_cube_tiles[slot - 1];
		return findCubeTiles();
	}
	// The entry for the node's key, made or remade when not there.
	CubeTiles &findCubeTiles();
	// The cube of drawSolidNode inside an indexed cell, its faces written
	// straight into the collector's buffers.
	void drawIndexedCube(CubeForm form, u8 drawn, u8 culled_backfaces);
	// An all-faces node of whole-node size inside an indexed cell, but for
	// the faces in hidden, lit from the flat colour, the light frame, or
	// (corners_from_table) its corners read from the light table.
	void drawIndexedAllfaces(u8 hidden, bool corners_from_table);
	// The last smooth-lit all-faces node's vertex colours and diagonals,
	// with what they follow from: its eight corners, light source and
	// whether it is shaded. Neighbouring leaves in even light (a sunlit
	// canopy) mostly ask for the same again.
	struct AllfacesColors
	{
		LightPair corners[8];
		u8 source = 0;
		bool shaded = false;
		bool valid = false;
		video::SColor colors[6][4];
		const u16 *indices[6] = {};
	};
	AllfacesColors m_allfaces_colors;
	// The squared distance from the collector's centre of the farthest
	// corner of the current node's whole-node face, and of the whole node
	// (the same as the greatest of its six faces', to the bit).
	// Inlined into the cube and all-faces code (their one file).
	[[gnu::always_inline]] inline f32 cubeFaceRadiusSq(int face) const;
	[[gnu::always_inline]] inline f32 wholeNodeRadiusSq() const;
	// A whole-node face of the current node in the cube's tiles (culled:
	// the back-face culled ones) with its vertices' colours, under each
	// layer of its tile, into the buffers its hints name.
	// Inlined into the cube and all-faces code (its one file): most of a
	// cell's faces come through it.
	[[gnu::always_inline]] inline void appendCubeFace(CubeTiles &cube, int face, int culled,
			const video::SColor *colors, const u16 *indices, f32 radius_sq);
	// The shading factor of each face direction (face_shading_factor).
	f32 m_face_shading[6] = {};
	// Per face direction, a grey channel value shaded by its factor; row 6
	// leaves it as it is (for nodes that shine).
	using FaceShadeTable = std::array<std::array<u8, 256>, 7>;
	const std::array<u8, 256> *m_face_shade = nullptr;
	// getSmoothLightCorner over the light table.
	LightPair indexedCornerLight(u32 base_index, u8 corner);
	// How the four corners of a cube face are read from the light table:
	// from the node at self (an index step from the cube's), with depth
	// the step toward the other layer of the 3x3x2 nodes they share, u
	// and v the steps along the face, and for each vertex its corner (bit
	// 0: +u, bit 1: +v).
	struct FaceLightSteps
	{
		s32 self = 0;
		s32 depth = 0;
		s32 u = 0;
		s32 v = 0;
		u8 corner_of_vertex[4] = {};
		// The 18 nodes' steps from the cube's, [d][a][b] for self + d
		// depth + (a - 1) u + (b - 1) v: read from memory instead of
		// worked out per face.
		s32 grid[2][3][3] = {};
		// The last face's 18 light words and its four corners (bit 0: +u,
		// bit 1: +v). The words are all a corner's light depends on; no
		// word is 0 (a node's light word always holds some flag), so the
		// zeros here match nothing before the first face.
		u64 last_grid[2][3][3] = {};
		LightPair last_light[4];
	};
	// Per face direction: [0] a solid face, lit from the node in front of
	// it, [1] one lit by the node's own corners.
	FaceLightSteps m_face_light_steps[6][2];
	// getSmoothLightCorner for the four corners of a face at once, from
	// the 18 nodes they share.
	void faceCornerLight(u32 base_index, FaceLightSteps &steps, LightPair (&out)[4]);
	// One corner from the table at the sample node's place.
	LightPair tableCornerLight(const u64 *table, u8 corner) const;
};
