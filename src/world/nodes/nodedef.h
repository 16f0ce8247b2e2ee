// The definition of one node type (ContentFeatures) and the value types it
// holds several of: NodeBox (a shape as axis-aligned boxes) and TileDef
// (the texture of one face). The server fills records from the game's
// registrations and writes each one to every client inside the node
// definition list; the client reads them back here. TextureSettings are the
// client's texture options that node visuals read once.
//
// NodeDefManager owns the records of one server or client and gives every
// node name its content id; the whole program looks definitions up through
// it, the light and mesh code in their inner loops.
#pragma once

#include <array>
#include <concepts>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "engine/video/SColor.h"
#include "world/common/content_ids.h"
#include "world/common/itemgroup.h"
#include "world/common/name_id_mapping.h"
#include "world/common/pointedthing.h"
#include "world/common/sound_spec.h"
#include "world/common/tileanimation.h"
#include "world/nodes/light.h"
#include "world/nodes/occluder_rule.h"

class IItemDefManager;
class NodeResolver;
struct NodeVisuals;
struct TextureOverride;

typedef core::aabbox3d<f32> NodeBoxBox;

enum NodeBoxType : u8
{
	NODEBOX_REGULAR = 0, // the full node
	NODEBOX_FIXED = 1, // the fixed boxes
	NODEBOX_WALLMOUNTED = 2, // wall_top, wall_bottom, wall_side
	NODEBOX_LEVELED = 3, // fixed, its top following the node's level
	NODEBOX_CONNECTED = 4, // fixed and the connected lists
};

// The boxes of a connected node box, by the side a neighbour attaches to or
// is missing from.
struct NodeBoxConnected
{
	std::vector<NodeBoxBox> connect_top;
	std::vector<NodeBoxBox> connect_bottom;
	std::vector<NodeBoxBox> connect_front;
	std::vector<NodeBoxBox> connect_left;
	std::vector<NodeBoxBox> connect_back;
	std::vector<NodeBoxBox> connect_right;
	std::vector<NodeBoxBox> disconnected_top;
	std::vector<NodeBoxBox> disconnected_bottom;
	std::vector<NodeBoxBox> disconnected_front;
	std::vector<NodeBoxBox> disconnected_left;
	std::vector<NodeBoxBox> disconnected_back;
	std::vector<NodeBoxBox> disconnected_right;
	std::vector<NodeBoxBox> disconnected;
	std::vector<NodeBoxBox> disconnected_sides;

	// The 14 lists in their serialised order.
	std::array<std::vector<NodeBoxBox> *, 14> lists();
	std::array<const std::vector<NodeBoxBox> *, 14> lists() const;
};

// A node's shape in world units (10 to a node) around the node's centre:
// the full node is (-5,-5,-5) to (5,5,5).
struct NodeBox
{
	NodeBox() { reset(); }

	// Regular type, no fixed boxes, default wall slabs, no connected boxes.
	void reset();

	// The protocol version does not change the form.
	void serialize(std::ostream &os, u16 protocol_version) const;
	void deSerialize(std::istream &is);

	NodeBoxType type;
	std::vector<NodeBoxBox> fixed;
	NodeBoxBox wall_top;
	NodeBoxBox wall_bottom;
	NodeBoxBox wall_side;
	// Present exactly for the connected type; copies share it.
	std::shared_ptr<NodeBoxConnected> connected;
};

enum AlignStyle : u8
{
	ALIGN_STYLE_NODE = 0,
	ALIGN_STYLE_WORLD = 1,
	ALIGN_STYLE_USER_DEFINED = 2,
};

// The texture of one face of a node.
struct TileDef
{
	void serialize(std::ostream &os, u16 protocol_version) const;
	void deSerialize(std::istream &is, u16 protocol_version);

	// A texture string, carried here without being interpreted.
	std::string name;
	bool backface_culling = true;
	bool tileable_horizontal = true;
	bool tileable_vertical = true;
	bool has_color = false;
	video::SColor color = video::SColor(0xFFFFFFFF);
	AlignStyle align_style = ALIGN_STYLE_NODE;
	// Texture scale for world alignment; 0 means not set.
	u8 scale = 0;
	TileAnimationParams animation;
};

enum NodeDrawType : u8
{
	NDT_NORMAL = 0,
	NDT_AIRLIKE = 1,
	NDT_LIQUID = 2,
	NDT_FLOWINGLIQUID = 3,
	NDT_GLASSLIKE = 4,
	NDT_ALLFACES = 5,
	NDT_ALLFACES_OPTIONAL = 6,
	NDT_TORCHLIKE = 7,
	NDT_SIGNLIKE = 8,
	NDT_PLANTLIKE = 9,
	NDT_FENCELIKE = 10,
	NDT_RAILLIKE = 11,
	NDT_NODEBOX = 12,
	NDT_GLASSLIKE_FRAMED = 13,
	NDT_FIRELIKE = 14,
	NDT_GLASSLIKE_FRAMED_OPTIONAL = 15,
	NDT_MESH = 16,
	NDT_PLANTLIKE_ROOTED = 17,
	NodeDrawType_END // one past the last known value
};

enum ContentParamType : u8
{
	CPT_NONE = 0,
	CPT_LIGHT = 1, // param1 holds the node's light
	ContentParamType_END
};

// What param2 of the node means.
enum ContentParamType2 : u8
{
	CPT2_NONE = 0,
	CPT2_FULL = 1,
	CPT2_FLOWINGLIQUID = 2,
	CPT2_FACEDIR = 3,
	CPT2_WALLMOUNTED = 4,
	CPT2_LEVELED = 5,
	CPT2_DEGROTATE = 6,
	CPT2_MESHOPTIONS = 7,
	CPT2_COLOR = 8,
	CPT2_COLORED_FACEDIR = 9,
	CPT2_COLORED_WALLMOUNTED = 10,
	CPT2_GLASSLIKE_LIQUID_LEVEL = 11,
	CPT2_COLORED_DEGROTATE = 12,
	CPT2_4DIR = 13,
	CPT2_COLORED_4DIR = 14,
	ContentParamType2_END
};

enum LiquidType : u8
{
	LIQUID_NONE = 0,
	LIQUID_FLOWING = 1,
	LIQUID_SOURCE = 2,
	LiquidType_END
};

// How the alpha channel of the node's textures is used.
enum AlphaMode : u8
{
	ALPHAMODE_BLEND = 0,
	ALPHAMODE_CLIP = 1,
	ALPHAMODE_OPAQUE = 2,
	// Registrations that predate the mode; never survives a read.
	ALPHAMODE_LEGACY_COMPAT = 3,
};

// Faces through which a neighbour's connected node box may attach; 0 means
// every face.
enum ConnectSide : u8
{
	CONNECT_SIDE_BOTTOM = 1,
	CONNECT_SIDE_TOP = 2,
	CONNECT_SIDE_BACK = 4,
	CONNECT_SIDE_RIGHT = 8,
	CONNECT_SIDE_FRONT = 16,
	CONNECT_SIDE_LEFT = 32,
};

// Number of special tiles of the draw types that need extra textures.
constexpr size_t CF_SPECIAL_COUNT = 6;

enum LeavesStyle : int
{
	LEAVES_FANCY = 0,
	LEAVES_SIMPLE = 1,
	LEAVES_OPAQUE = 2,
};

enum WorldAlignMode : u8
{
	WORLDALIGN_DISABLE = 0,
	WORLDALIGN_ENABLE = 1,
	WORLDALIGN_FORCE = 2, // force on solid nodes
	WORLDALIGN_FORCE_NODEBOX = 3,
};

enum AutoScale : u8
{
	AUTOSCALE_DISABLE = 0,
	AUTOSCALE_ENABLE = 1,
	AUTOSCALE_FORCE = 2,
};

// Client texture options that node visuals use.
struct TextureSettings
{
	LeavesStyle leaves_style = LEAVES_FANCY;
	WorldAlignMode world_aligned_mode = WORLDALIGN_DISABLE;
	AutoScale autoscale_mode = AUTOSCALE_DISABLE;
	int texture_min_size = 192;
	bool translucent_liquids = false;
	bool connected_glass = false;
	bool enable_minimap = false;

	// From g_settings; an absent key throws SettingNotFoundException.
	void readSettings();
};

// The definition of one node type. Move-only: the node definition manager
// stores records by moving them in, and a record owns its visuals.
struct ContentFeatures
{
	ContentFeatures();
	~ContentFeatures();
	ContentFeatures(ContentFeatures &&other);
	ContentFeatures &operator=(ContentFeatures &&other);
	ContentFeatures(const ContentFeatures &) = delete;
	ContentFeatures &operator=(const ContentFeatures &) = delete;

	// The form depends on the receiving peer's protocol version.
	void serialize(std::ostream &os, u16 protocol_version) const;
	// Replaces what the stream carries. A stream of an older peer may end
	// before the optional tail; the fields after that point keep their
	// values.
	void deSerialize(std::istream &is, u16 protocol_version);

	// Set by the scripting layer from the registration; never sent.
	bool has_on_construct = false;
	bool has_on_destruct = false;
	bool has_after_destruct = false;
	// Group "float" with a rating other than 0, cached by the manager.
	bool floats = false;

	// An empty name marks a free content id.
	std::string name;
	ItemGroupList groups;
	ContentParamType paramtype = CPT_NONE;
	ContentParamType2 paramtype2 = CPT2_NONE;
	NodeDrawType drawtype = NDT_NORMAL;
	std::string mesh;
	f32 visual_scale = 1.0f;
	// Faces in the order top, bottom, right, left, back, front.
	TileDef tiledef[6];
	TileDef tiledef_overlay[6];
	TileDef tiledef_special[CF_SPECIAL_COUNT];
	AlphaMode alpha = ALPHAMODE_OPAQUE;
	video::SColor color = video::SColor(0xFFFFFFFF);
	std::string palette_name;
	u8 waving = 0;
	u8 connect_sides = 0;
	// Node names and "group:" names; the server resolves them into ids.
	std::vector<std::string> connects_to;
	// Sorted ascending without repeats once resolved.
	std::vector<content_t> connects_to_ids;
	video::SColor post_effect_color = video::SColor(0);
	bool post_effect_color_shaded = false;
	u8 leveled = 0;
	u8 leveled_max = 127;
	std::unique_ptr<NodeVisuals> visuals;
	bool light_propagates = false;
	bool sunlight_propagates = false;
	u8 light_source = 0; // 0 to 14
	bool is_ground_content = false;
	bool walkable = true;
	PointabilityType pointable = POINTABLE;
	bool diggable = true;
	bool climbable = false;
	bool buildable_to = false;
	bool rightclickable = true;
	u32 damage_per_second = 0;
	std::string node_dig_prediction = "air";
	u8 move_resistance = 0;
	LiquidType liquidtype = LIQUID_NONE;
	bool liquid_move_physics = false;
	std::string liquid_alternative_flowing;
	content_t liquid_alternative_flowing_id = CONTENT_IGNORE;
	std::string liquid_alternative_source;
	content_t liquid_alternative_source_id = CONTENT_IGNORE;
	u8 liquid_viscosity = 0;
	bool liquid_renewable = true;
	u8 liquid_range = 8;
	u8 drowning = 0;
	bool floodable = false;
	NodeBox node_box;
	NodeBox selection_box;
	NodeBox collision_box;
	SoundSpec sound_footstep;
	SoundSpec sound_dig = SoundSpec("__group");
	SoundSpec sound_dug;
	bool legacy_facedir_simple = false;
	bool legacy_wallmounted = false;
};

// Widens box_union (world units) to hold the node box in every rotation
// that the definition's paramtype2 allows. The node centre is always
// inside: the union starts from it for fixed and leveled boxes.
void getNodeBoxUnion(const NodeBox &nodebox, const ContentFeatures &features,
		core::aabbox3d<f32> *box_union);

// A map node or any other value that carries a content id.
template <typename T>
concept NodeWithContent = requires(const T &n) {
	{ n.getContent() } -> std::convertible_to<content_t>;
	{ n.param2 } -> std::convertible_to<u8>;
};

class NodeDefManager
{
public:
	// Holds the three built-ins "unknown", "air" and "ignore".
	NodeDefManager();
	~NodeDefManager();
	NodeDefManager(const NodeDefManager &) = delete;
	NodeDefManager &operator=(const NodeDefManager &) = delete;

	// The definition of the id, or that of "unknown" for an id nobody
	// registered.
	const ContentFeatures &get(content_t c) const
	{
		if (c < m_features.size()) {
			const ContentFeatures *f = m_features[c].get();
			if (f && !f->name.empty())
				return *f;
		}
		return *m_features[CONTENT_UNKNOWN];
	}
	// One past the highest id ever handed out (named or not).
	size_t featureCount() const { return m_features.size(); }
	template <NodeWithContent Node>
	const ContentFeatures &get(const Node &n) const
	{
		return get(n.getContent());
	}
	// By name or alias; "unknown" when neither.
	const ContentFeatures &get(const std::string &name) const;

	// By name or alias. The first leaves result alone when not found; the
	// second answers CONTENT_IGNORE.
	bool getId(const std::string &name, content_t &result) const;
	content_t getId(const std::string &name) const;
	// Appends the id of a name, or the ids of a "group:<name>" in
	// registration order. False only for a plain name nobody knows; a group
	// without nodes appends nothing and answers true.
	bool getIds(const std::string &name, std::vector<content_t> &result) const;

	u8 getLightingFlags(content_t c) const { return m_lighting_flags[c]; }
	// Changes whenever any id's lighting flags may have changed: what was
	// worked out from the flags under one value holds while it stays.
	u32 getLightingGeneration() const { return m_lighting_generation; }
	template <NodeWithContent Node>
	u8 getLightingFlags(const Node &n) const
	{
		return m_lighting_flags[n.getContent()];
	}

	// Whether an all-faces node of id c hides everything behind it, as its
	// visuals tell (false before the client has made them).
	bool coversView(content_t c) const;
	bool isOccluder(content_t c, OccluderRule rule) const
	{
		if (!(m_lighting_flags[c] & LIGHTFLAG_PROPAGATES))
			return true;
		return rule == OccluderRule::ViewBlocking && coversView(c);
	}
	// Changes whenever isOccluder may answer otherwise for any id: what was
	// worked out from it under one value holds while it stays.
	u32 getOccluderGeneration() const { return m_lighting_generation + m_visuals_generation; }
	// The client's node visuals pass has made or remade the visuals.
	void noteVisualsChanged() { m_visuals_generation++; }

	// How far, in whole nodes around a node's position, any selection box
	// of a registered node can reach.
	const core::aabbox3d<s16> &getSelectionBoxNodeUnion() const
	{
		return m_selbox_node_union;
	}

	// Whether a node `from` with a connected node box attaches to its
	// neighbour `to` (with the neighbour's param2) through the face bit of
	// the direction from `from` to `to`: 1 +Y, 2 -Y, 4 -Z, 8 -X, 16 +Z,
	// 32 +X. Two connected node boxes attach only when each lists the other.
	bool nodeboxConnects(content_t from, content_t to, u8 to_param2,
			u8 connect_face) const;
	template <NodeWithContent Node>
	bool nodeboxConnects(const Node &from, const Node &to, u8 connect_face) const
	{
		return nodeboxConnects(from.getContent(), to.getContent(), to.param2,
				connect_face);
	}

	// Back to the three built-ins; forgets waiting resolvers without
	// telling them.
	void clear();
	// Registers or replaces the node of that name and returns its id; a new
	// name takes the next free id. CONTENT_IGNORE when every id is taken:
	// nothing is stored then.
	content_t set(const std::string &name, ContentFeatures &&def);
	// A default definition under the name, for a node name met without a
	// definition (a stored block of a node the game no longer has).
	content_t allocateDummy(const std::string &name);
	// Lookups by name stop finding the node; its id keeps the definition
	// and is never handed out again.
	void removeNode(const std::string &name);
	// Rebuilds the names that lookups accept: every item name and alias of
	// the item definitions that leads (one alias step) to a registered node.
	void updateAliases(IItemDefManager *idef);
	// Replaces the named tiles of nodes; later overrides win.
	void applyTextureOverrides(const std::vector<TextureOverride> &overrides);
	// Calls fn on every definition in id order, built-ins and removed nodes
	// included. Ids never defined have no record and are skipped: `get`
	// answers for them with "unknown" anyway. An empty fn throws
	// std::bad_function_call.
	void applyFunction(const std::function<void(ContentFeatures &)> &fn);
	// Turns the names that definitions hold (liquid alternatives,
	// connects_to) into ids, once every node is known.
	void resolveCrossrefs();

	// The node definition list for a client of that protocol version.
	void serialize(std::ostream &os, u16 protocol_version) const;
	// Replaces everything by a list received from the server. Throws
	// SerializationError on malformed input, keeping the built-ins and the
	// entries read before the error.
	void deSerialize(std::istream &is, u16 protocol_version);

	// Resolvers of names that mods stored before every node was registered;
	// see node_resolver.h.
	void setNodeRegistrationComplete(bool completed)
	{
		m_registration_done = completed;
	}
	void pendNodeResolve(NodeResolver *nr) const;

	// Shader ids of the waving-leaves tile layers, sorted without repeats;
	// the client's node visuals pass fills them.
	std::vector<u32> &getLeavesMaterials() { return m_leaves_materials; }
	const std::vector<u32> &getLeavesMaterials() const { return m_leaves_materials; }

	bool cancelNodeResolveCallback(NodeResolver *nr) const;
	void runNodeResolveCallbacks() const;
	void resetNodeResolveState();

private:
	// Moves a record into its id the way both registration and a received
	// list do, with the cached flags and the selection box union; the names
	// are the caller's.
	void storeEntry(content_t id, ContentFeatures &&def);
	void addSelectionBox(const ContentFeatures &f);
	content_t getIdOrIgnore(const std::string &name) const;
	void removeFromGroups(content_t id, const ItemGroupList &groups);

	// Indexed by content id; a null or nameless record is a free id. Free
	// ids hold no record so that a table grown to 65536 ids stays small.
	std::vector<std::unique_ptr<ContentFeatures>> m_features;
	// Registered names without aliases.
	NameIdMapping m_name_ids;
	// Every name lookups accept: registered names and, after
	// updateAliases, aliases.
	std::unordered_map<std::string, content_t> m_lookup_names;
	// Ids of the registered nodes of each group, each id once.
	std::unordered_map<std::string, std::vector<content_t>> m_groups;
	content_t m_next_free_id = 0;
	bool m_registration_done = false;
	std::vector<u32> m_leaves_materials;
	core::aabbox3d<f32> m_selbox_union;
	core::aabbox3d<s16> m_selbox_node_union;
	// Not owned. Resolvers are handed over through a const manager.
	mutable std::vector<NodeResolver *> m_pending_resolvers;
	std::array<u8, 65536> m_lighting_flags;
	u32 m_lighting_generation = 0;
	u32 m_visuals_generation = 0;
};

std::unique_ptr<NodeDefManager> createNodeDefManager();
