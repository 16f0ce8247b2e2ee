// Schematics: stored boxes of nodes (trees, houses, ruins) stamped into a
// voxel manipulator or the live map. Every node carries a placement
// probability (0 never .. 127 always) and a force bit in param1, every
// horizontal slice a probability of its own, so one schematic yields varied
// structures. The draws come from the process-wide generator: placements are
// not reproducible, by design.
//
//   Schematic s;
//   s.getSchematicFromMap(&map, p1, p2);       // capture
//   s.placeOnMap(&map, p, 0, ROTATE_90, false); // stamp it elsewhere
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "mapgen/objdef.h"
#include "world/nodes/mapnode.h"
#include "world/nodes/node_resolver.h"

class DecorationManager;
class Map;
class MMVManip;
class NodeDefManager;

// Placement flags, the bits of the decoration flags of the same names.
constexpr u32 SCHEMATIC_CENTER_X = 0x01;
constexpr u32 SCHEMATIC_CENTER_Y = 0x02;
constexpr u32 SCHEMATIC_CENTER_Z = 0x04;

constexpr u8 SCHEMATIC_PROB_NEVER = 0x00;
constexpr u8 SCHEMATIC_PROB_ALWAYS = 0x7F;
constexpr u8 SCHEMATIC_FORCE_PLACE = 0x80;

// The most nodes one schematic may hold, whether captured from the map or
// read from a file: the voxel manipulator's own bound.
constexpr u64 SCHEMATIC_MAX_NODES = 150000000;

class Schematic : public ObjDef, public NodeResolver
{
public:
	Schematic() = default;
	~Schematic() override = default;

	// Fatal without node data or before the names are resolved.
	ObjDef *clone() const override;
	// Palette indices become content ids; an index past the palette is
	// logged as a corrupt schematic and takes palette entry 0's id.
	void resolveNodeNames() override;

	// Writes the nodes with the box's lowest corner at p; rot is 0 to 3.
	void blitToVManip(MMVManip *vm, v3s16 p, Rotation rot, bool force_place);
	// Resolves a random rotation, centres p per flags and blits; true when
	// the whole rotated box lies inside vm's area.
	bool placeOnVManip(MMVManip *vm, v3s16 p, u32 flags, Rotation rot, bool force_place);
	// The same into the map: the blocks of the box are loaded or created,
	// written back with light, and one MEET_OTHER event lists them.
	void placeOnMap(Map *map, v3s16 p, u32 flags, Rotation rot, bool force_place);

	// Fills the schematic from the map box [p1, p2]; false, leaving it as it
	// was, for a reversed box or one past SCHEMATIC_MAX_NODES.
	bool getSchematicFromMap(Map *map, v3s16 p1, v3s16 p2);
	// Node probabilities by world position (relative to p0), slice
	// probabilities by slice number; probability 0 turns the node into air.
	void applyProbabilities(v3s16 p0, std::vector<std::pair<v3s16, u8>> *plist,
			std::vector<std::pair<s16, u8>> *splist);
	// Content ids back to palette indices with a fresh palette in order of
	// first appearance.
	void condenseContentIds();

	u32 nodeCount() const { return (u32)size.X * (u32)size.Y * (u32)size.Z; }

	// Schematic files ("ZMSM"): versions 0 to 4 are read and converted to
	// the current probabilities, with "ignore" in the palette read as
	// "air". A wrong signature or a newer version is logged and answers
	// false; damaged data throws SerializationError. Either way the
	// schematic keeps what it held, and the names are left unresolved.
	bool deserializeFromZms(std::istream *is);
	// Version 4 from the palette in m_node_names, which must name every
	// index in data (before resolution or after condenseContentIds).
	bool serializeToZms(std::ostream *os) const;
	// Lua source that the Lua schematic reader accepts back; indent_spaces
	// 0 indents with tabs. False, writing nothing, for an unresolved node
	// without a palette name.
	bool serializeToLua(std::ostream *os, bool use_comments, u32 indent_spaces) const;
	// False (silently) for a file that cannot be opened; damaged data
	// throws SerializationError naming the file. Palette names found in
	// replace_names are replaced, then the names are queued for
	// resolution with the node definitions.
	bool loadSchematicFromFile(const std::string &filename, const NodeDefManager *ndef,
			std::unordered_map<std::string, std::string> *replace_names = nullptr);
	// Writes through a safe replace; a resolved schematic is written from
	// a condensed copy and stays as it is.
	bool saveSchematicToFile(const std::string &filename, const NodeDefManager *ndef);

	std::vector<content_t> content_ids;
	v3s16 size;
	// Node (x, y, z) at (z * size.Y + y) * size.X + x.
	std::unique_ptr<MapNode[]> data;
	std::unique_ptr<u8[]> yslice_prob;

	// The node definitions used for names and rotation: the resolver's,
	// or the map's for a captured schematic.
	const NodeDefManager *m_ndef = nullptr;
};

class SchematicManager : public ObjDefManager
{
public:
	// The game definition gives the node definitions (none when null).
	explicit SchematicManager(IGameDef *gamedef);
	~SchematicManager() override = default;

	const char *getObjectTitle() const override { return "schematic"; }
	// Schematic decorations of the linked registry that refer to these
	// schematics are unlinked first, so they place nothing afterwards.
	void clear() override;
	SchematicManager *clone() const;

	// The decorations that refer to this registry's schematics; the emerge
	// manager links its master registry (clones hold no link).
	void setDecorationSource(std::function<DecorationManager *()> source)
	{
		m_decorations = std::move(source);
	}

private:
	SchematicManager() = default;

	std::function<DecorationManager *()> m_decorations;
};
