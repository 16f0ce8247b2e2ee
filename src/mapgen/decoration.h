// Decorations: registrable objects that dress freshly generated ground with
// plants (a node or a short column), schematics (trees, huts) and L-system
// trees. Each splits a chunk's square area into divisions, decides per
// division how many tries to make (a fixed fill ratio or a 2D noise),
// picks columns, finds the surface and places itself there. Placement draws
// only from generators seeded by the block seed, so a chunk decorates the
// same way every time.
//
//   DecoSimple *grass = new DecoSimple;
//   grass->place_on_content = {dirt_with_grass}; grass->deco_content = {grass_node};
//   grass->fill_ratio = 0.1f;
//   decomgr.add(grass);
//   decomgr.placeAllDecos(mg, blockseed, nmin, nmax);
#pragma once

#include <memory>
#include <unordered_set>
#include <vector>

#include "base/settings/noise_params.h"
#include "base/system/types.h"
#include "mapgen/biome.h"
#include "mapgen/objdef.h"
#include "world/common/content_ids.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/node_resolver.h"

class Mapgen;
class MMVManip;
class PcgRandom;
class Schematic;
struct FlagDesc;

namespace treegen
{
class TreeDef;
}

// The kinds, numbered as scripts name them.
enum DecorationType
{
	DECO_SIMPLE = 0,
	DECO_SCHEMATIC = 1,
	DECO_LSYSTEM = 2,
};

constexpr u32 DECO_PLACE_CENTER_X = 0x01;
constexpr u32 DECO_PLACE_CENTER_Y = 0x02;
constexpr u32 DECO_PLACE_CENTER_Z = 0x04;
constexpr u32 DECO_FLAG_NOISE = 0x08;
constexpr u32 DECO_FORCE_PLACEMENT = 0x10;
constexpr u32 DECO_LIQUID_SURFACE = 0x20;
constexpr u32 DECO_ALL_FLOORS = 0x40;
constexpr u32 DECO_ALL_CEILINGS = 0x80;

extern const FlagDesc flagdesc_deco[];

class Decoration : public ObjDef, public NodeResolver
{
public:
	Decoration() = default;
	~Decoration() override = default;

	// place_on, then spawn_by; unknown names are left out.
	void resolveNodeNames() override;

	// Whether the node at p is one to stand on and the neighbour condition
	// holds; p must lie inside vm's area.
	bool canPlaceDecoration(MMVManip *vm, v3s16 p) const;

	// Places this decoration over the area of mg's voxel manipulator and
	// returns how many placements were made. The XZ area must be square
	// (BaseException otherwise); an empty draw range from the decoration's
	// own fields throws PrngException.
	size_t placeDeco(Mapgen *mg, u32 blockseed, v3s16 nmin, v3s16 nmax);

	// 1 when a decoration was placed at p, else 0.
	virtual size_t generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling) = 0;

	u32 flags = 0;
	std::vector<content_t> place_on_content;
	// Division edge in nodes, at least 1. An area it does not divide is
	// decorated as one division, decided per call.
	s16 sidelen = 1;
	s16 y_min = 0;
	s16 y_max = 0;
	float fill_ratio = 0.0f;
	NoiseParams noise_params;
	std::vector<content_t> spawn_by_content;
	s16 num_spawn_by = -1;
	s16 place_offset_y = 0;
	s16 check_offset = -1;
	std::unordered_set<biome_t> biomes;

protected:
	void cloneTo(Decoration *d) const;

private:
	bool biomeAllows(const Mapgen *mg, u32 column) const;
};

class DecoSimple : public Decoration
{
public:
	ObjDef *clone() const override;
	void resolveNodeNames() override;
	size_t generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling) override;

	std::vector<content_t> deco_content;
	s16 height = 1;
	s16 height_max = 0;
	u8 param2 = 0;
	u8 param2_max = 0;
};

class DecoSchematic : public Decoration
{
public:
	~DecoSchematic() override;
	ObjDef *clone() const override;
	size_t generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling) override;

	Rotation rotation = ROTATE_0;
	Schematic *schematic = nullptr;
	bool owns_schematic = false;
};

class DecoLSystem : public Decoration
{
public:
	ObjDef *clone() const override;
	size_t generate(MMVManip *vm, PcgRandom *pr, v3s16 p, bool ceiling) override;

	std::shared_ptr<treegen::TreeDef> tree_def;
};

class DecorationManager : public ObjDefManager
{
public:
	// The game definition gives the node definitions (none when null).
	explicit DecorationManager(IGameDef *gamedef);
	~DecorationManager() override = default;

	const char *getObjectTitle() const override { return "decoration"; }
	static Decoration *create(DecorationType type);
	void clear() override;
	DecorationManager *clone() const;

	// Runs every decoration over the area; the k-th occupied slot gets
	// blockseed + k whether it places anything or not. Returns the number
	// of placements.
	size_t placeAllDecos(Mapgen *mg, u32 blockseed, v3s16 nmin, v3s16 nmax);

private:
	DecorationManager() = default;
};
