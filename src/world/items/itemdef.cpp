#include "world/items/itemdef.h"

#include <istream>
#include <map>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "base/encoding/serialize.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "world/common/texture_override.h"

const EnumString es_ItemType[] = {
	{ITEM_NONE, "none"},
	{ITEM_NODE, "node"},
	{ITEM_CRAFT, "craft"},
	{ITEM_TOOL, "tool"},
	{0, nullptr},
};

const EnumString es_TouchInteractionMode[] = {
	{LONG_DIG_SHORT_PLACE, "long_dig_short_place"},
	{SHORT_DIG_LONG_PLACE, "short_dig_long_place"},
	{TouchInteractionMode_USER, "user"},
	{0, nullptr},
};

static constexpr u8 ITEMDEFINITION_VERSION = 6;
static constexpr u8 ITEMDEFMANAGER_VERSION = 0;

/*
	ItemImageDef
*/

void ItemImageDef::serialize(std::ostream &os, u16 protocol_version) const
{
	if (protocol_version > 50) {
		os << serializeString16(name);
		animation.serialize(os, protocol_version);
	} else {
		std::string first_frame = name;
		animation.extractFirstFrame(first_frame);
		os << serializeString16(first_frame);
	}
}

void ItemImageDef::deSerialize(std::istream &is, u16 protocol_version)
{
	name = deSerializeString16(is);
	if (protocol_version > 50)
		animation.deSerialize(is, protocol_version);
}

/*
	TouchInteraction
*/

TouchInteractionMode TouchInteraction::getMode(const ItemDefinition &def,
		PointedThingType pointed) const
{
	TouchInteractionMode result;
	switch (pointed) {
	case POINTEDTHING_NOTHING:
		result = pointed_nothing;
		break;
	case POINTEDTHING_NODE:
		result = pointed_node;
		break;
	case POINTEDTHING_OBJECT:
		result = pointed_object;
		break;
	default:
		FATAL_ERROR("Invalid PointedThingType given to TouchInteraction::getMode");
	}

	if (result != TouchInteractionMode_USER)
		return result;
	// Punching an object is the one case where players disagree on which
	// tap should do it; usable items keep their short tap for using.
	if (pointed == POINTEDTHING_OBJECT && !def.usable) {
		return g_settings->get("touch_punch_gesture") == "long_tap"
				? LONG_DIG_SHORT_PLACE : SHORT_DIG_LONG_PLACE;
	}
	return LONG_DIG_SHORT_PLACE;
}

/*
	ItemDefinition
*/

ItemDefinition::ItemDefinition(const ItemDefinition &def)
{
	*this = def;
}

ItemDefinition &ItemDefinition::operator=(const ItemDefinition &def)
{
	if (this == &def)
		return *this;

	reset();

	type = def.type;
	name = def.name;
	description = def.description;
	short_description = def.short_description;
	inventory_image = def.inventory_image;
	inventory_overlay = def.inventory_overlay;
	wield_image = def.wield_image;
	wield_overlay = def.wield_overlay;
	palette_image = def.palette_image;
	color = def.color;
	wield_scale = def.wield_scale;
	stack_max = def.stack_max;
	usable = def.usable;
	liquids_pointable = def.liquids_pointable;
	pointabilities = def.pointabilities;
	if (def.tool_capabilities)
		tool_capabilities = std::make_unique<ToolCapabilities>(*def.tool_capabilities);
	wear_bar_params = def.wear_bar_params;
	groups = def.groups;
	sound_place = def.sound_place;
	sound_place_failed = def.sound_place_failed;
	sound_use = def.sound_use;
	sound_use_air = def.sound_use_air;
	range = def.range;
	node_placement_prediction = def.node_placement_prediction;
	place_param2 = def.place_param2;
	wallmounted_rotate_vertical = def.wallmounted_rotate_vertical;
	touch_interaction = def.touch_interaction;
	return *this;
}

ItemDefinition::~ItemDefinition() = default;

void ItemDefinition::reset()
{
	type = ITEM_NONE;
	name.clear();
	description.clear();
	short_description.clear();
	inventory_image = ItemImageDef();
	inventory_overlay = ItemImageDef();
	wield_image = ItemImageDef();
	wield_overlay = ItemImageDef();
	palette_image.clear();
	color = video::SColor(0xFFFFFFFF);
	wield_scale = v3f(1, 1, 1);
	stack_max = 99;
	usable = false;
	liquids_pointable = false;
	pointabilities.reset();
	tool_capabilities.reset();
	wear_bar_params.reset();
	groups.clear();
	sound_place = SoundSpec();
	sound_place_failed = SoundSpec();
	sound_use = SoundSpec();
	sound_use_air = SoundSpec();
	range = -1;
	node_placement_prediction.clear();
	place_param2.reset();
	wallmounted_rotate_vertical = false;
	touch_interaction = TouchInteraction();
}

void ItemDefinition::serialize(std::ostream &os, u16 protocol_version) const
{
	writeU8(os, ITEMDEFINITION_VERSION);
	writeU8(os, type);
	os << serializeString16(name);
	os << serializeString16(description);
	inventory_image.serialize(os, protocol_version);
	wield_image.serialize(os, protocol_version);
	writeV3F32(os, wield_scale);
	writeU16(os, stack_max);
	writeU8(os, usable);
	writeU8(os, liquids_pointable);

	std::string tool_capabilities_s;
	if (tool_capabilities) {
		std::ostringstream tmp_os(std::ios::binary);
		tool_capabilities->serialize(tmp_os, protocol_version);
		tool_capabilities_s = tmp_os.str();
	}
	os << serializeString16(tool_capabilities_s);

	if (groups.size() > UINT16_MAX)
		throw SerializationError("ItemDefinition: more than 65535 groups");
	writeU16(os, (u16)groups.size());
	for (const auto &[group, rating] : groups) {
		os << serializeString16(group);
		writeS16(os, (s16)rating);
	}

	os << serializeString16(node_placement_prediction);
	sound_place.serializeSimple(os, protocol_version);
	sound_place_failed.serializeSimple(os, protocol_version);
	writeF32(os, range);
	os << serializeString16(palette_image);
	writeARGB8(os, color);
	inventory_overlay.serialize(os, protocol_version);
	wield_overlay.serialize(os, protocol_version);
	os << serializeString16(short_description);

	// Peers up to protocol 43 read param2 here, 0 meaning none.
	if (protocol_version <= 43)
		writeU8(os, place_param2.value_or(0));

	sound_use.serializeSimple(os, protocol_version);
	sound_use_air.serializeSimple(os, protocol_version);

	writeU8(os, place_param2.has_value());
	if (place_param2)
		writeU8(os, *place_param2);

	writeU8(os, wallmounted_rotate_vertical);
	writeU8(os, touch_interaction.pointed_nothing);
	writeU8(os, touch_interaction.pointed_node);
	writeU8(os, touch_interaction.pointed_object);

	std::string pointabilities_s;
	if (pointabilities) {
		std::ostringstream tmp_os(std::ios::binary);
		pointabilities->serialize(tmp_os);
		pointabilities_s = tmp_os.str();
	}
	os << serializeString16(pointabilities_s);

	writeU8(os, wear_bar_params.has_value());
	if (wear_bar_params)
		wear_bar_params->serialize(os);
}

static void read_touch_mode(std::istream &is, TouchInteractionMode &mode)
{
	// An unknown mode of a newer peer leaves the default.
	const u8 m = readU8(is);
	if (m < TouchInteractionMode_END)
		mode = (TouchInteractionMode)m;
}

void ItemDefinition::deSerialize(std::istream &is, u16 protocol_version)
{
	reset();

	if (readU8(is) < ITEMDEFINITION_VERSION)
		throw SerializationError("unsupported ItemDefinition version");

	const u8 t = readU8(is);
	type = t < ItemType_END ? (ItemType)t : ITEM_NONE;
	name = deSerializeString16(is);
	description = deSerializeString16(is);
	inventory_image.deSerialize(is, protocol_version);
	wield_image.deSerialize(is, protocol_version);
	wield_scale = readV3F32(is);
	stack_max = readU16(is);
	usable = readU8(is) != 0;
	liquids_pointable = readU8(is) != 0;

	const std::string tool_capabilities_s = deSerializeString16(is);
	if (!tool_capabilities_s.empty()) {
		std::istringstream tmp_is(tool_capabilities_s, std::ios::binary);
		tool_capabilities = std::make_unique<ToolCapabilities>();
		tool_capabilities->deSerialize(tmp_is);
	}

	groups.clear();
	const u16 group_count = readU16(is);
	for (u16 i = 0; i < group_count; i++) {
		std::string group = deSerializeString16(is);
		groups[std::move(group)] = readS16(is);
	}

	node_placement_prediction = deSerializeString16(is);
	sound_place.deSerializeSimple(is, protocol_version);
	sound_place_failed.deSerializeSimple(is, protocol_version);
	range = readF32(is);
	palette_image = deSerializeString16(is);
	color = readARGB8(is);
	inventory_overlay.deSerialize(is, protocol_version);
	wield_overlay.deSerialize(is, protocol_version);

	// Fields added by later versions, read only when the stream has them.
	if (!stream_has_more(is))
		return;
	short_description = deSerializeString16(is);

	if (protocol_version <= 43) {
		if (!stream_has_more(is))
			return;
		const u8 old_param2 = readU8(is);
		if (old_param2 != 0)
			place_param2 = old_param2;
	}

	if (!stream_has_more(is))
		return;
	sound_use.deSerializeSimple(is, protocol_version);
	sound_use_air.deSerializeSimple(is, protocol_version);

	if (!stream_has_more(is))
		return;
	if (readU8(is) != 0)
		place_param2 = readU8(is);

	if (!stream_has_more(is))
		return;
	wallmounted_rotate_vertical = readU8(is) != 0;
	read_touch_mode(is, touch_interaction.pointed_nothing);
	read_touch_mode(is, touch_interaction.pointed_node);
	read_touch_mode(is, touch_interaction.pointed_object);

	const std::string pointabilities_s = deSerializeString16(is);
	if (!pointabilities_s.empty()) {
		std::istringstream tmp_is(pointabilities_s, std::ios::binary);
		pointabilities = Pointabilities();
		pointabilities->deSerialize(tmp_is);
	}

	if (readU8(is) != 0)
		wear_bar_params = WearBarParams::deserialize(is);
}

/*
	CItemDefManager
*/

class CItemDefManager : public IWritableItemDefManager
{
public:
	CItemDefManager() { clear(); }

	const ItemDefinition &get(const std::string &name) const override
	{
		auto i = m_item_definitions.find(getAlias(name));
		if (i == m_item_definitions.end())
			i = m_item_definitions.find("unknown");
		// "unknown" is registered by clear() and never unregistered.
		sanity_check(i != m_item_definitions.end());
		return *i->second;
	}

	const std::string &getAlias(const std::string &name) const override
	{
		auto it = m_aliases.find(name);
		if (it != m_aliases.end())
			return it->second;
		return name;
	}

	void getAll(std::set<std::string> &result) const override
	{
		result.clear();
		for (const auto &entry : m_item_definitions)
			result.insert(entry.first);
		for (const auto &entry : m_aliases)
			result.insert(entry.first);
	}

	void getDefinitions(std::vector<ItemDefinition> &result) const override
	{
		result.clear();
		result.reserve(m_item_definitions.size());
		for (const auto &entry : m_item_definitions)
			result.push_back(*entry.second);
	}

	bool isKnown(const std::string &name) const override
	{
		return m_item_definitions.find(getAlias(name)) != m_item_definitions.end();
	}

	void serialize(std::ostream &os, u16 protocol_version) const override;
	void applyTextureOverrides(const std::vector<TextureOverride> &overrides) override;
	void clear() override;
	void registerItem(const ItemDefinition &def) override;
	void unregisterItem(const std::string &name) override;
	void registerAlias(const std::string &name, const std::string &convert_to) override;
	void deSerialize(std::istream &is, u16 protocol_version) override;

private:
	// Ordered by name: the list is written in byte order of the names.
	std::map<std::string, std::unique_ptr<ItemDefinition>> m_item_definitions;
	std::unordered_map<std::string, std::string> m_aliases;
};

void CItemDefManager::clear()
{
	m_item_definitions.clear();
	m_aliases.clear();

	// The hand: what a player holds with an empty hand. Every digging and
	// punching computation falls back to its tool capabilities.
	{
		auto hand = std::make_unique<ItemDefinition>();
		hand->type = ITEM_NONE;
		hand->wield_image.name = "wieldhand.png";
		hand->tool_capabilities = std::make_unique<ToolCapabilities>();
		m_item_definitions[""] = std::move(hand);
	}
	// The fallback of get() for names nobody defined.
	for (const char *builtin : {"unknown", "air", "ignore"}) {
		auto def = std::make_unique<ItemDefinition>();
		def->type = ITEM_NODE;
		def->name = builtin;
		m_item_definitions[builtin] = std::move(def);
	}
}

void CItemDefManager::registerItem(const ItemDefinition &def)
{
	tracestream << "ItemDefManager: registering " << def.name << std::endl;

	// Tools without capabilities of their own fall back to the hand's.
	if (def.name.empty() && !def.tool_capabilities)
		FATAL_ERROR("Hand does not have ToolCapabilities");

	auto it = m_item_definitions.find(def.name);
	if (it != m_item_definitions.end())
		*it->second = def;
	else
		m_item_definitions[def.name] = std::make_unique<ItemDefinition>(def);

	if (m_aliases.erase(def.name) > 0) {
		infostream << "ItemDefManager: erased alias " << def.name
				<< " because item was defined" << std::endl;
	}
}

void CItemDefManager::unregisterItem(const std::string &name)
{
	verbosestream << "ItemDefManager: unregistering \"" << name << "\"" << std::endl;

	// get() answers every unregistered name with "unknown" and needs it.
	if (name == "unknown") {
		warningstream << "ItemDefManager: refusing to unregister \"unknown\","
				" the fallback definition of every unknown name" << std::endl;
		return;
	}
	m_item_definitions.erase(name);
}

void CItemDefManager::registerAlias(const std::string &name,
		const std::string &convert_to)
{
	if (m_item_definitions.find(name) != m_item_definitions.end())
		return;
	tracestream << "ItemDefManager: setting alias " << name << " -> "
			<< convert_to << std::endl;
	m_aliases[name] = convert_to;
}

void CItemDefManager::applyTextureOverrides(
		const std::vector<TextureOverride> &overrides)
{
	if (overrides.empty())
		return;
	infostream << "ItemDefManager::applyTextureOverrides(): Applying "
			"overrides to textures" << std::endl;

	for (const TextureOverride &texture_override : overrides) {
		auto it = m_item_definitions.find(texture_override.id);
		if (it == m_item_definitions.end())
			continue; // not an item (aliases included)
		ItemDefinition &def = *it->second;
		if (texture_override.hasTarget(OverrideTarget::INVENTORY))
			def.inventory_image.name = texture_override.texture;
		if (texture_override.hasTarget(OverrideTarget::WIELD))
			def.wield_image.name = texture_override.texture;
	}
}

void CItemDefManager::serialize(std::ostream &os, u16 protocol_version) const
{
	// The counts are u16: a bigger list must fail, never wrap.
	if (m_item_definitions.size() > UINT16_MAX)
		throw SerializationError("ItemDefManager: more than 65535 item definitions");
	if (m_aliases.size() > UINT16_MAX)
		throw SerializationError("ItemDefManager: more than 65535 aliases");

	writeU8(os, ITEMDEFMANAGER_VERSION);
	writeU16(os, (u16)m_item_definitions.size());
	std::ostringstream tmp_os(std::ios::binary);
	for (const auto &entry : m_item_definitions) {
		tmp_os.str("");
		entry.second->serialize(tmp_os, protocol_version);
		os << serializeString16(tmp_os.str());
	}
	writeU16(os, (u16)m_aliases.size());
	for (const auto &[name, convert_to] : m_aliases) {
		os << serializeString16(name);
		os << serializeString16(convert_to);
	}
}

void CItemDefManager::deSerialize(std::istream &is, u16 protocol_version)
{
	clear();

	if (readU8(is) != ITEMDEFMANAGER_VERSION)
		throw SerializationError("unsupported ItemDefManager version");

	const u16 count = readU16(is);
	ItemDefinition def;
	for (u16 i = 0; i < count; i++) {
		std::istringstream tmp_is(deSerializeString16(is), std::ios::binary);
		def.deSerialize(tmp_is, protocol_version);
		// For a local registration a capability-less hand is a bug of the
		// program; from a peer it is bad input and must not end the client.
		if (def.name.empty() && !def.tool_capabilities)
			throw SerializationError("ItemDefManager: received hand "
					"definition without tool capabilities");
		registerItem(def);
	}

	const u16 alias_count = readU16(is);
	for (u16 i = 0; i < alias_count; i++) {
		const std::string name = deSerializeString16(is);
		const std::string convert_to = deSerializeString16(is);
		registerAlias(name, convert_to);
	}
}

std::unique_ptr<IWritableItemDefManager> createItemDefManager()
{
	return std::make_unique<CItemDefManager>();
}
