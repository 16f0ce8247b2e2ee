// NodeDefManager: content ids, names, groups and aliases, texture
// overrides and cross references, the node definition list, and the
// geometry questions about node boxes (rotation unions and connections).
#include "world/nodes/nodedef.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>

#include "base/encoding/serialize.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "world/common/texture_override.h"
#include "world/items/itemdef.h"
#include "world/nodes/node_visuals.h"

static constexpr u8 NODEDEF_LIST_VERSION = 1;
static constexpr content_t MAX_CONTENT_ID = 0xFFFF;
// Enough for every id the built-ins do not take.
static constexpr u16 MAX_LIST_ENTRIES = 0xFFFF;

static bool is_builtin(content_t id)
{
	return id == CONTENT_UNKNOWN || id == CONTENT_AIR || id == CONTENT_IGNORE;
}

static u8 lighting_flags_of(const ContentFeatures &f)
{
	u8 flags = f.light_source & LIGHTFLAG_SOURCE_MASK;
	if (f.paramtype == CPT_LIGHT)
		flags |= LIGHTFLAG_STORES_LIGHT;
	if (f.light_propagates)
		flags |= LIGHTFLAG_PROPAGATES;
	if (f.sunlight_propagates)
		flags |= LIGHTFLAG_SUNLIGHT_PROPAGATES;
	return flags;
}

// "group:<name>" with a name after the prefix; the rest is the group.
static bool is_group_name(const std::string &name)
{
	return name.size() > 5 && name.compare(0, 6, "group:") == 0;
}

// Param types whose param2 turns the node about the vertical axis.
static bool rotates_horizontally(ContentParamType2 pt2)
{
	return pt2 == CPT2_FACEDIR || pt2 == CPT2_COLORED_FACEDIR ||
			pt2 == CPT2_4DIR || pt2 == CPT2_COLORED_4DIR;
}

/*
	Node box geometry
*/

static f32 largest_magnitude(std::initializer_list<f32> values)
{
	f32 max = 0;
	for (f32 v : values)
		max = std::max(max, std::fabs(v));
	return max;
}

void getNodeBoxUnion(const NodeBox &nodebox, const ContentFeatures &features,
		core::aabbox3d<f32> *box_union)
{
	switch (nodebox.type) {
	case NODEBOX_FIXED:
	case NODEBOX_LEVELED: {
		core::aabbox3d<f32> half_processed(0, 0, 0, 0, 0, 0);
		for (const NodeBoxBox &box : nodebox.fixed)
			half_processed.addInternalBox(box);
		// A leveled node can grow to the top of the node.
		if (nodebox.type == NODEBOX_LEVELED)
			half_processed.MaxEdge.Y = 5;
		if (rotates_horizontally(features.paramtype2)) {
			// The cube that holds the box turned to any direction.
			const f32 max = largest_magnitude({half_processed.MinEdge.X,
					half_processed.MinEdge.Y, half_processed.MinEdge.Z,
					half_processed.MaxEdge.X, half_processed.MaxEdge.Y,
					half_processed.MaxEdge.Z});
			box_union->addInternalPoint(-max, -max, -max);
			box_union->addInternalPoint(max, max, max);
		} else {
			box_union->addInternalBox(half_processed);
		}
		break;
	}
	case NODEBOX_WALLMOUNTED: {
		box_union->addInternalBox(nodebox.wall_top);
		box_union->addInternalBox(nodebox.wall_bottom);
		// The side box may stand at any of the four walls.
		const NodeBoxBox &side = nodebox.wall_side;
		const f32 half = largest_magnitude(
				{side.MinEdge.X, side.MinEdge.Z, side.MaxEdge.X, side.MaxEdge.Z});
		box_union->addInternalBox(NodeBoxBox(-half, side.MinEdge.Y, -half,
				half, side.MaxEdge.Y, half));
		break;
	}
	case NODEBOX_CONNECTED:
		for (const NodeBoxBox &box : nodebox.fixed)
			box_union->addInternalBox(box);
		if (nodebox.connected) {
			for (const std::vector<NodeBoxBox> *list : nodebox.connected->lists()) {
				for (const NodeBoxBox &box : *list)
					box_union->addInternalBox(box);
			}
		}
		break;
	default:
		box_union->addInternalBox(NodeBoxBox(-5, -5, -5, 5, 5, 5));
		break;
	}
}

// A coordinate of the node union; boxes of hostile peers can be huge or not
// numbers at all.
static s16 to_node_coordinate(f32 v)
{
	if (std::isnan(v))
		return 0;
	v = std::clamp(v, (f32)std::numeric_limits<s16>::min(),
			(f32)std::numeric_limits<s16>::max());
	return (s16)v;
}

// The face bit that a neighbour turned by (param2 & 3) quarter turns shows
// towards us, by the face bit of the direction; only the horizontal faces
// have rows.
static constexpr std::array<std::array<u8, 4>, 33> rotated_faces = [] {
	std::array<std::array<u8, 4>, 33> t{};
	t[4] = {4, 32, 16, 8};
	t[8] = {8, 4, 32, 16};
	t[16] = {16, 8, 4, 32};
	t[32] = {32, 16, 8, 4};
	return t;
}();

static bool lists(const std::vector<content_t> &ids, content_t id)
{
	return std::find(ids.begin(), ids.end(), id) != ids.end();
}

static bool has_connected_nodebox(const ContentFeatures &f)
{
	return f.drawtype == NDT_NODEBOX && f.node_box.type == NODEBOX_CONNECTED;
}

bool NodeDefManager::coversView(content_t c) const
{
	const ContentFeatures &f = get(c);
	return f.visuals && f.visuals->allfaces_hide_own_kind;
}

bool NodeDefManager::nodeboxConnects(content_t from, content_t to, u8 to_param2,
		u8 connect_face) const
{
	const ContentFeatures &f1 = get(from);
	if (!has_connected_nodebox(f1) || !lists(f1.connects_to_ids, to))
		return false;

	const ContentFeatures &f2 = get(to);
	if (has_connected_nodebox(f2))
		return lists(f2.connects_to_ids, from);
	if (f2.connect_sides == 0)
		return true;

	switch (connect_face) {
	case 4:
	case 8:
	case 16:
	case 32:
		if (rotates_horizontally(f2.paramtype2))
			return f2.connect_sides & rotated_faces[connect_face][to_param2 & 3];
		break;
	default:
		break;
	}
	return f2.connect_sides & connect_face;
}

/*
	Manager
*/

// "air" and "ignore": nothing to draw, walk on, point at or dig, and
// building over them replaces them (so a stray "ignore" can be removed).
// Only air carries light and is flooded by liquids.
static ContentFeatures airlike_builtin(const char *name, bool is_air)
{
	ContentFeatures f;
	f.name = name;
	f.drawtype = NDT_AIRLIKE;
	f.paramtype = is_air ? CPT_LIGHT : CPT_NONE;
	f.light_propagates = is_air;
	f.sunlight_propagates = is_air;
	f.floodable = is_air;
	f.walkable = false;
	f.pointable = POINTABLE_NOT;
	f.diggable = false;
	f.buildable_to = true;
	f.is_ground_content = true;
	return f;
}

NodeDefManager::NodeDefManager()
{
	clear();
}

NodeDefManager::~NodeDefManager() = default;

std::unique_ptr<NodeDefManager> createNodeDefManager()
{
	return std::make_unique<NodeDefManager>();
}

void NodeDefManager::clear()
{
	m_features.clear();
	m_name_ids.clear();
	m_lookup_names.clear();
	m_groups.clear();
	m_next_free_id = 0;
	m_registration_done = false;
	m_leaves_materials.clear();
	m_selbox_union = core::aabbox3d<f32>(0, 0, 0, 0, 0, 0);
	m_selbox_node_union = core::aabbox3d<s16>(0, 0, 0, 0, 0, 0);
	m_pending_resolvers.clear();

	m_features.resize(128);

	auto enter_builtin = [this](content_t id, ContentFeatures &&f) {
		const std::string name = f.name;
		m_lighting_flags[id] = lighting_flags_of(f);
		m_features[id] = std::make_unique<ContentFeatures>(std::move(f));
		m_name_ids.set(id, name);
		m_lookup_names[name] = id;
	};

	{
		ContentFeatures f;
		f.name = "unknown";
		for (TileDef &t : f.tiledef)
			t.name = "unknown_node.png";
		// Every id nobody defines lights like "unknown".
		m_lighting_flags.fill(lighting_flags_of(f));
		m_lighting_generation++;
		enter_builtin(CONTENT_UNKNOWN, std::move(f));
	}
	enter_builtin(CONTENT_AIR, airlike_builtin("air", true));
	enter_builtin(CONTENT_IGNORE, airlike_builtin("ignore", false));
}

const ContentFeatures &NodeDefManager::get(const std::string &name) const
{
	content_t id = CONTENT_UNKNOWN;
	getId(name, id);
	return get(id);
}

bool NodeDefManager::getId(const std::string &name, content_t &result) const
{
	auto i = m_lookup_names.find(name);
	if (i == m_lookup_names.end())
		return false;
	result = i->second;
	return true;
}

content_t NodeDefManager::getId(const std::string &name) const
{
	content_t id = CONTENT_IGNORE;
	getId(name, id);
	return id;
}

bool NodeDefManager::getIds(const std::string &name, std::vector<content_t> &result) const
{
	if (is_group_name(name)) {
		auto i = m_groups.find(name.substr(6));
		if (i != m_groups.end())
			result.insert(result.end(), i->second.begin(), i->second.end());
		return true;
	}
	content_t id;
	if (!getId(name, id))
		return false;
	result.push_back(id);
	return true;
}

void NodeDefManager::removeFromGroups(content_t id, const ItemGroupList &groups)
{
	for (const auto &group : groups) {
		auto i = m_groups.find(group.first);
		if (i == m_groups.end())
			continue;
		std::vector<content_t> &ids = i->second;
		ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
		if (ids.empty())
			m_groups.erase(i);
	}
}

void NodeDefManager::addSelectionBox(const ContentFeatures &f)
{
	getNodeBoxUnion(f.selection_box, f, &m_selbox_union);
	// A box that reaches past the middle of a neighbour counts that
	// neighbour; one that stops short of it does not.
	m_selbox_node_union = core::aabbox3d<s16>(
			to_node_coordinate(std::floor(m_selbox_union.MinEdge.X / 10 + 0.5f)),
			to_node_coordinate(std::floor(m_selbox_union.MinEdge.Y / 10 + 0.5f)),
			to_node_coordinate(std::floor(m_selbox_union.MinEdge.Z / 10 + 0.5f)),
			to_node_coordinate(std::ceil(m_selbox_union.MaxEdge.X / 10 - 0.5f)),
			to_node_coordinate(std::ceil(m_selbox_union.MaxEdge.Y / 10 - 0.5f)),
			to_node_coordinate(std::ceil(m_selbox_union.MaxEdge.Z / 10 - 0.5f)));
}

void NodeDefManager::storeEntry(content_t id, ContentFeatures &&def)
{
	if (id >= m_features.size())
		m_features.resize((size_t)id + 1);
	std::unique_ptr<ContentFeatures> &slot = m_features[id];
	if (slot)
		*slot = std::move(def);
	else
		slot = std::make_unique<ContentFeatures>(std::move(def));
	ContentFeatures &f = *slot;
	f.floats = itemgroup_get(f.groups, "float") != 0;
	m_lighting_flags[id] = lighting_flags_of(f);
	m_lighting_generation++;
	addSelectionBox(f);
}

content_t NodeDefManager::set(const std::string &name, ContentFeatures &&def)
{
	content_t id;
	if (!m_name_ids.getId(name, id)) {
		bool found = false;
		for (u32 candidate = m_next_free_id; candidate <= MAX_CONTENT_ID; candidate++) {
			if (candidate >= m_features.size())
				m_features.resize(candidate + 1);
			const ContentFeatures *f = m_features[candidate].get();
			if (!f || f->name.empty()) {
				id = (content_t)candidate;
				found = true;
				break;
			}
		}
		if (!found) {
			errorstream << "NodeDefManager: Absolute limit reached" << std::endl;
			return CONTENT_IGNORE;
		}
		m_next_free_id = id == MAX_CONTENT_ID ? MAX_CONTENT_ID : id + 1;
		m_name_ids.set(id, name);
		m_lookup_names.emplace(name, id);
	}

	if (id < m_features.size() && m_features[id])
		removeFromGroups(id, m_features[id]->groups);

	storeEntry(id, std::move(def));
	const ContentFeatures &f = *m_features[id];
	verbosestream << "NodeDefManager: registering content id " << id
			<< ": name=\"" << f.name << "\"" << std::endl;

	for (const auto &group : f.groups)
		m_groups[group.first].push_back(id);
	return id;
}

content_t NodeDefManager::allocateDummy(const std::string &name)
{
	ContentFeatures f;
	f.name = name;
	return set(name, std::move(f));
}

void NodeDefManager::removeNode(const std::string &name)
{
	content_t id;
	if (!m_name_ids.getId(name, id))
		return;
	m_name_ids.eraseName(name);
	m_lookup_names.erase(name);
	for (auto i = m_groups.begin(); i != m_groups.end();) {
		std::vector<content_t> &ids = i->second;
		ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
		if (ids.empty())
			i = m_groups.erase(i);
		else
			++i;
	}
}

void NodeDefManager::updateAliases(IItemDefManager *idef)
{
	std::set<std::string> all;
	idef->getAll(all);
	m_lookup_names.clear();
	for (const std::string &name : all) {
		content_t id;
		if (m_name_ids.getId(idef->getAlias(name), id))
			m_lookup_names.emplace(name, id);
	}
}

void NodeDefManager::applyTextureOverrides(const std::vector<TextureOverride> &overrides)
{
	if (overrides.empty())
		return;
	infostream << "NodeDefManager::applyTextureOverrides(): Applying "
			"overrides to textures" << std::endl;

	struct TileTarget
	{
		OverrideTarget target;
		TileDef (ContentFeatures::*tiles)[6];
		int index;
	};
	static const TileTarget tile_targets[] = {
		{OverrideTarget::TOP, &ContentFeatures::tiledef, 0},
		{OverrideTarget::BOTTOM, &ContentFeatures::tiledef, 1},
		{OverrideTarget::RIGHT, &ContentFeatures::tiledef, 2},
		{OverrideTarget::LEFT, &ContentFeatures::tiledef, 3},
		{OverrideTarget::BACK, &ContentFeatures::tiledef, 4},
		{OverrideTarget::FRONT, &ContentFeatures::tiledef, 5},
		{OverrideTarget::SPECIAL_1, &ContentFeatures::tiledef_special, 0},
		{OverrideTarget::SPECIAL_2, &ContentFeatures::tiledef_special, 1},
		{OverrideTarget::SPECIAL_3, &ContentFeatures::tiledef_special, 2},
		{OverrideTarget::SPECIAL_4, &ContentFeatures::tiledef_special, 3},
		{OverrideTarget::SPECIAL_5, &ContentFeatures::tiledef_special, 4},
		{OverrideTarget::SPECIAL_6, &ContentFeatures::tiledef_special, 5},
		{OverrideTarget::OVERLAY_TOP, &ContentFeatures::tiledef_overlay, 0},
		{OverrideTarget::OVERLAY_BOTTOM, &ContentFeatures::tiledef_overlay, 1},
		{OverrideTarget::OVERLAY_RIGHT, &ContentFeatures::tiledef_overlay, 2},
		{OverrideTarget::OVERLAY_LEFT, &ContentFeatures::tiledef_overlay, 3},
		{OverrideTarget::OVERLAY_BACK, &ContentFeatures::tiledef_overlay, 4},
		{OverrideTarget::OVERLAY_FRONT, &ContentFeatures::tiledef_overlay, 5},
	};

	for (const TextureOverride &o : overrides) {
		content_t id;
		if (!getId(o.id, id))
			continue;
		ContentFeatures &f = *m_features[id];
		for (const TileTarget &t : tile_targets) {
			if (!o.hasTarget(t.target))
				continue;
			TileDef &tile = (f.*t.tiles)[t.index];
			tile.name = o.texture;
			if (o.world_scale > 0) {
				tile.align_style = ALIGN_STYLE_WORLD;
				tile.scale = o.world_scale;
			}
		}
	}
}

void NodeDefManager::applyFunction(const std::function<void(ContentFeatures &)> &fn)
{
	if (!fn)
		throw std::bad_function_call();
	for (std::unique_ptr<ContentFeatures> &f : m_features) {
		if (f)
			fn(*f);
	}
}

// An empty name names no node, also when one was registered under it.
content_t NodeDefManager::getIdOrIgnore(const std::string &name) const
{
	return name.empty() ? CONTENT_IGNORE : getId(name);
}

void NodeDefManager::resolveCrossrefs()
{
	for (std::unique_ptr<ContentFeatures> &entry : m_features) {
		if (!entry)
			continue;
		ContentFeatures &f = *entry;
		if (f.liquidtype != LIQUID_NONE || f.drawtype == NDT_LIQUID ||
				f.drawtype == NDT_FLOWINGLIQUID) {
			f.liquid_alternative_flowing_id = getIdOrIgnore(f.liquid_alternative_flowing);
			f.liquid_alternative_source_id = getIdOrIgnore(f.liquid_alternative_source);
			continue;
		}
		if (!has_connected_nodebox(f))
			continue;
		// Ids already there (those a client received) merge with the new.
		for (const std::string &name : f.connects_to)
			getIds(name, f.connects_to_ids);
		std::sort(f.connects_to_ids.begin(), f.connects_to_ids.end());
		f.connects_to_ids.erase(
				std::unique(f.connects_to_ids.begin(), f.connects_to_ids.end()),
				f.connects_to_ids.end());
	}
}

/*
	Node definition list
*/

void NodeDefManager::serialize(std::ostream &os, u16 protocol_version) const
{
	writeU8(os, NODEDEF_LIST_VERSION);

	// Built in a string: a string stream of a megabyte grows far slower.
	std::string block;
	block.reserve(m_features.size() * 512);
	std::ostringstream record(std::ios::binary);
	u16 count = 0;
	for (size_t i = 0; i < m_features.size(); i++) {
		const content_t id = (content_t)i;
		const ContentFeatures *f = m_features[i].get();
		if (is_builtin(id) || !f || f->name.empty())
			continue;
		u8 id_bytes[2];
		writeU16(id_bytes, id);
		block.append(reinterpret_cast<const char *>(id_bytes), 2);
		record.str("");
		f->serialize(record, protocol_version);
		block += serializeString16(record.str());
		FATAL_ERROR_IF(count == MAX_LIST_ENTRIES, "overflow");
		count++;
	}
	if (block.size() > LONG_STRING_MAX_LEN)
		throw SerializationError("String too long for serializeLongString");
	writeU16(os, count);
	// The block's u32 length and bytes, without another copy of a block
	// that reaches megabytes.
	writeU32(os, (u32)block.size());
	os.write(block.data(), block.size());
}

void NodeDefManager::deSerialize(std::istream &is, u16 protocol_version)
{
	clear();

	if (readU8(is) == 0)
		throw SerializationError("unsupported NodeDefinitionManager version");
	const u16 count = readU16(is);
	std::istringstream block(deSerializeString32(is), std::ios::binary);

	for (u16 n = 0; n < count; n++) {
		const content_t id = readU16(block);
		std::istringstream record(deSerializeString16(block), std::ios::binary);
		// Each entry starts from the defaults: a record of an older peer
		// ends before the optional tail, whose fields must not come from
		// the entry before it.
		ContentFeatures f;
		f.deSerialize(record, protocol_version);

		if (is_builtin(id)) {
			warningstream << "NodeDefManager::deSerialize(): "
					"not changing builtin node " << id << std::endl;
			continue;
		}
		if (f.name.empty()) {
			warningstream << "NodeDefManager::deSerialize(): "
					"received empty name" << std::endl;
			continue;
		}
		content_t existing;
		if (m_name_ids.getId(f.name, existing) && existing != id) {
			warningstream << "NodeDefManager::deSerialize(): "
					"already defined with different ID: " << f.name
					<< " existing: " << existing << " this: " << id << std::endl;
			continue;
		}

		const std::string name = f.name;
		storeEntry(id, std::move(f));
		m_name_ids.set(id, name);
		m_lookup_names.emplace(name, id);
		tracestream << "NodeDef: deserialized " << name << std::endl;
	}

	resolveCrossrefs();
}
