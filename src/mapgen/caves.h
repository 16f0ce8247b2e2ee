// Cave carvers for one map chunk's voxel manipulator:
// - CavesNoiseIntersection cuts tunnels where two 3D noises are both near
//   zero and gives tunnel mouths a floor of the biome's surface nodes;
// - CavernsNoise hollows out huge caverns where one 3D noise is strong,
//   fading them out towards an upper limit;
// - CavesRandomWalk (and its older form CavesV6) walks a chain of tunnel
//   pieces, each carved as a string of rough spheres; large caves may be
//   flooded with water or lava.
// Only nodes whose definition is ground content are ever carved. Each object
// serves one chunk (the random-walk ones one cave) and is then dropped.
#pragma once

#include <memory>

#include "base/settings/noise_params.h"
#include "base/system/types.h"
#include "mapgen/biome.h"

class GenerateNotifier;
class MMVManip;
class NodeDefManager;
class Noise;
class PseudoRandom;

// Set on every node a small random-walk cave carves. The same bit as
// VOXELMARK_DUNGEON_INSIDE: dungeons clear it before they start.
constexpr u8 VOXELMARK_CAVE = 2;

class CavesNoiseIntersection
{
public:
	// Noise parameter errors propagate from the noise maps.
	CavesNoiseIntersection(const NodeDefManager *ndef, BiomeManager *biomemgr,
			BiomeGen *bmgn, v3s16 chunksize, const NoiseParams *np_cave1,
			const NoiseParams *np_cave2, s32 seed, float cave_width);
	~CavesNoiseIntersection();

	// biomemap: one biome id per column of the chunk, x fastest; an id
	// without a biome counts as the default biome.
	void generateCaves(MMVManip *vm, v3s16 nmin, v3s16 nmax, const biome_t *biomemap);

private:
	const NodeDefManager *m_ndef;
	BiomeManager *m_bmgr;
	BiomeGen *m_bmgn;
	v3s16 m_csize;
	float m_cave_width;
	u16 m_ystride;
	u16 m_zstride_1d;
	std::unique_ptr<Noise> m_noise_cave1;
	std::unique_ptr<Noise> m_noise_cave2;
};

class CavernsNoise
{
public:
	CavernsNoise(const NodeDefManager *ndef, v3s16 chunksize, const NoiseParams *np_cavern,
			s32 seed, float cavern_limit, float cavern_taper, float cavern_threshold);
	~CavernsNoise();

	// True when the cavern noise came within 0.1 of the threshold anywhere
	// in the chunk, carved or not: the caller then leaves out large caves.
	bool generateCaverns(MMVManip *vm, v3s16 nmin, v3s16 nmax);

private:
	const NodeDefManager *m_ndef;
	v3s16 m_csize;
	float m_cavern_limit;
	float m_cavern_taper;
	float m_cavern_threshold;
	u16 m_ystride;
	u16 m_zstride_1d;
	std::unique_ptr<Noise> m_noise_cavern;
};

// What the two random-walk carvers share: the per-cave route state and the
// steps both take in the same way.
class RandomWalkCave
{
protected:
	RandomWalkCave(const NodeDefManager *ndef, GenerateNotifier *gennotify,
			int water_level, content_t water_source, content_t lava_source);
	virtual ~RandomWalkCave() = default;

	// Stores the cave's inputs; the draws begin after this.
	void begin(MMVManip *vm, v3s16 nmin, v3s16 nmax, PseudoRandom *ps,
			bool is_large_cave, s16 *heightmap);
	// Draws the tunnel sizes (all but the v6 first draw of a small cave's
	// diameter) and whether a large cave is flat.
	void drawTunnelSizes(s16 small_max_diameter);
	// The route area with its margin on the axes given, the vertical route
	// limits and the start point; records the begin event.
	void startRoute(s16 margin, bool margin_y, int max_stone_height);
	void endRoute();
	// The small caves' occasional change of heading.
	void drawMainDirection();
	// The sizes of one piece: rs and the longest offsets.
	v3s16 drawPieceSize();
	// A piece's offset, Z drawn first; downward pieces may fall steeply.
	v3f drawPieceVector(v3s16 maxlen, bool downward);
	// Adds the heading and keeps the piece's end inside the route area;
	// returns the end.
	v3f clampPiece(v3f &vec) const;
	bool isPosAboveSurface(v3s16 p) const;
	// Where the sphere at fraction f of the piece lies (draws its wobble)
	// and the start point of the piece in node coordinates.
	v3s16 sphereCentre(v3f vec, float f, v3s16 &startp);
	// The route from start to end, one piece per route point.
	void walkRoute(s16 margin, bool margin_y, int max_stone_height);
	virtual void makeTunnel(bool dirswitch) = 0;
	// Where a piece starts, for the surface test.
	v3s16 pieceStart() const;
	// Keeps the piece inside the route area and carves its spheres;
	// above_ground walks them (with every draw) without carving.
	void walkPiece(v3f vec, bool randomize_xz, bool above_ground);
	virtual void carveSphere(v3f vec, float f, bool randomize_xz, bool above_ground) = 0;
	// The walk over one sphere shared by both carvers: begin_sphere(startp)
	// once, then write(p, vi, startp) for every ground node to carve.
	template <typename Begin, typename Write>
	void walkSphere(v3f vec, float f, bool randomize_xz, bool above_ground,
			bool draw_flat_floor, Begin &&begin_sphere, Write &&write);
	// Whether p may be carved: in the area and ground content.
	bool carvable(v3s16 p, u32 &vi) const;

	const NodeDefManager *m_ndef;
	GenerateNotifier *m_gennotify;
	int m_water_level;
	content_t m_c_water_source;
	content_t m_c_lava_source;

	MMVManip *m_vm = nullptr;
	v3s16 m_nmin, m_nmax;
	s16 *m_heightmap = nullptr;
	s32 m_ystride = 0;
	PseudoRandom *m_ps = nullptr;
	bool m_large_cave = false;
	s16 m_dswitchint = 1;
	s16 m_min_tunnel_diameter = 0;
	s16 m_max_tunnel_diameter = 0;
	u16 m_tunnel_routepoints = 0;
	int m_part_max_length_rs = 0;
	bool m_large_cave_is_flat = false;
	v3s16 m_of, m_ar;
	s16 m_route_y_min = 0, m_route_y_max = 0;
	v3f m_orp;
	v3f m_main_direction;
	s16 m_rs = 0;
};

class CavesRandomWalk : private RandomWalkCave
{
public:
	// A source id of CONTENT_IGNORE is looked up by its mapgen alias, and
	// becomes air when the game does not define that either.
	CavesRandomWalk(const NodeDefManager *ndef, GenerateNotifier *gennotify, s32 seed,
			int water_level, content_t water_source, content_t lava_source,
			float large_cave_flooded, BiomeGen *biomegen);

	// max_stone_height: the chunk's highest stone y. heightmap, when given,
	// holds the surface y of every column of the chunk, x fastest.
	void makeCave(MMVManip *vm, v3s16 nmin, v3s16 nmax, PseudoRandom *ps,
			bool is_large_cave, int max_stone_height, s16 *heightmap);

private:
	void makeTunnel(bool dirswitch) override;
	void carveSphere(v3f vec, float f, bool randomize_xz, bool above_ground) override;

	BiomeGen *m_bmgn;
	s32 m_seed;
	float m_large_cave_flooded;
	NoiseParams m_np_caveliquids{0, 1, v3f(150, 150, 150), 776, 3, 0.6f, 2.0f};

	bool m_flooded = false;
	bool m_use_biome_liquid = false;
	content_t m_c_biome_liquid = CONTENT_IGNORE;
};

class CavesV6 : private RandomWalkCave
{
public:
	CavesV6(const NodeDefManager *ndef, GenerateNotifier *gennotify, int water_level,
			content_t water_source, content_t lava_source);

	// ps2 draws only whether each piece's spheres wobble sideways.
	void makeCave(MMVManip *vm, v3s16 nmin, v3s16 nmax, PseudoRandom *ps,
			PseudoRandom *ps2, bool is_large_cave, int max_stone_height,
			s16 *heightmap);

private:
	void makeTunnel(bool dirswitch) override;
	void carveSphere(v3f vec, float f, bool randomize_xz, bool above_ground) override;

	PseudoRandom *m_ps2 = nullptr;
};
