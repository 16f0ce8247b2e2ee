#include "world/items/tool.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <json/json.h>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "base/encoding/json.h"
#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{

// The JSON form keeps dig times in an array indexed by level; a level
// beyond what the wire form carries (s16) would only make that array huge.
constexpr int MAX_JSON_DIG_LEVEL = 32767;

// Wear is counted so that 65536 units make up the life of a tool.
constexpr u32 TOOL_LIFE_WEAR = 65536;

// Range in nodes when neither the wielded item nor the hand sets one.
constexpr f32 DEFAULT_TOOL_RANGE = 4.0f;

// The "take it when it is a whole number in int range" rule of the JSON form.
void takeInt(const Json::Value &object, const char *key, int &to)
{
	const Json::Value &value = object[key];
	if (value.isInt())
		to = value.asInt();
}

} // namespace

void ToolCapabilities::serialize(std::ostream &os, u16 protocol_version) const
{
	const bool has_attack_uses = protocol_version >= 38;
	writeU8(os, has_attack_uses ? 5 : 4);
	writeF32(os, full_punch_interval);
	writeS16(os, (s16)max_drop_level);
	writeU32(os, (u32)groupcaps.size());
	for (const auto &[name, cap] : groupcaps) {
		os << serializeString16(name);
		writeS16(os, (s16)cap.uses);
		writeS16(os, (s16)cap.maxlevel);
		writeU32(os, (u32)cap.times.size());
		for (const auto &[level, time] : cap.times) {
			writeS16(os, (s16)level);
			writeF32(os, time);
		}
	}
	writeU32(os, (u32)damage_groups.size());
	for (const auto &[name, rating] : damage_groups) {
		os << serializeString16(name);
		writeS16(os, rating);
	}
	if (has_attack_uses)
		writeU16(os, (u16)std::clamp(punch_attack_uses, 0, (int)UINT16_MAX));
}

void ToolCapabilities::deSerialize(std::istream &is)
{
	const u8 version = readU8(is);
	if (version < 4)
		throw SerializationError("unsupported ToolCapabilities version");

	full_punch_interval = readF32(is);
	max_drop_level = readS16(is);
	groupcaps.clear();
	// Counts come from a peer: nothing is reserved by them; every entry
	// consumes input or throws.
	const u32 groupcap_count = readU32(is);
	for (u32 i = 0; i < groupcap_count; i++) {
		std::string name = deSerializeString16(is);
		ToolGroupCap cap;
		cap.uses = readS16(is);
		cap.maxlevel = readS16(is);
		const u32 time_count = readU32(is);
		for (u32 j = 0; j < time_count; j++) {
			const int level = readS16(is);
			const float time = readF32(is);
			cap.times.emplace_back(level, time);
		}
		groupcaps[name] = std::move(cap);
	}
	const u32 damage_group_count = readU32(is);
	for (u32 i = 0; i < damage_group_count; i++) {
		std::string name = deSerializeString16(is);
		damage_groups[name] = readS16(is);
	}
	if (version >= 5)
		punch_attack_uses = readU16(is);
}

void ToolCapabilities::serializeJson(std::ostream &os) const
{
	Json::Value root;
	root["full_punch_interval"] = (double)full_punch_interval;
	root["max_drop_level"] = max_drop_level;
	root["punch_attack_uses"] = punch_attack_uses;

	Json::Value groupcaps_json; // null when there are none
	for (const auto &[name, cap] : groupcaps) {
		Json::Value times_json; // null when there are none
		for (const auto &[level, time] : cap.times) {
			if (level < 0 || level > MAX_JSON_DIG_LEVEL) {
				throw SerializationError("ToolCapabilities: dig level " +
						std::to_string(level) + " of group \"" + name +
						"\" cannot be written as JSON");
			}
			// The first time of a level is the one a lookup finds.
			Json::Value &slot = times_json[(Json::ArrayIndex)level];
			if (slot.isNull())
				slot = (double)time;
		}
		Json::Value cap_json;
		cap_json["maxlevel"] = cap.maxlevel;
		cap_json["uses"] = cap.uses;
		cap_json["times"] = std::move(times_json);
		groupcaps_json[name] = std::move(cap_json);
	}
	root["groupcaps"] = std::move(groupcaps_json);

	Json::Value damage_json;
	for (const auto &[name, rating] : damage_groups)
		damage_json[name] = rating;
	root["damage_groups"] = std::move(damage_json);

	fastWriteJson(root, os);
}

void ToolCapabilities::deserializeJson(std::istream &is)
{
	Json::Value root;
	readJson(is, root);
	if (!root.isObject())
		return;
	const Json::Value &fpi = root["full_punch_interval"];
	if (fpi.isNumeric())
		full_punch_interval = fpi.asFloat();
	takeInt(root, "max_drop_level", max_drop_level);
	takeInt(root, "punch_attack_uses", punch_attack_uses);
	deserializeJsonGroupcaps(root);
	deserializeJsonDamageGroups(root);
}

void ToolCapabilities::deserializeJsonGroupcaps(Json::Value &json)
{
	const Json::Value &groupcaps_json = std::as_const(json)["groupcaps"];
	if (!groupcaps_json.isObject())
		return;
	for (auto it = groupcaps_json.begin(); it != groupcaps_json.end(); ++it) {
		const Json::Value &cap_json = *it;
		ToolGroupCap cap;
		if (cap_json.isObject()) {
			takeInt(cap_json, "maxlevel", cap.maxlevel);
			takeInt(cap_json, "uses", cap.uses);
			const Json::Value &times_json = cap_json["times"];
			if (times_json.isArray()) {
				for (Json::ArrayIndex i = 0; i < times_json.size(); i++) {
					if (times_json[i].isNumeric())
						cap.times.emplace_back((int)i, times_json[i].asFloat());
				}
			}
		}
		groupcaps[it.name()] = std::move(cap);
	}
}

void ToolCapabilities::deserializeJsonDamageGroups(Json::Value &json)
{
	const Json::Value &damage_json = std::as_const(json)["damage_groups"];
	if (!damage_json.isObject())
		return;
	for (auto it = damage_json.begin(); it != damage_json.end(); ++it) {
		if (it->isInt())
			damage_groups[it.name()] = (s16)it->asInt();
	}
}

const EnumString WearBarParams::es_BlendMode[] = {
	{WearBarParams::BLEND_MODE_CONSTANT, "constant"},
	{WearBarParams::BLEND_MODE_LINEAR, "linear"},
	{0, nullptr},
};

void WearBarParams::serialize(std::ostream &os) const
{
	if (color_stops.size() > UINT16_MAX)
		throw SerializationError("WearBarParams: more than 65535 stops");
	writeU8(os, 1); // version
	writeU8(os, blend);
	writeU16(os, (u16)color_stops.size());
	for (const auto &[position, color] : color_stops) {
		writeF32(os, position);
		writeARGB8(os, color);
	}
}

WearBarParams WearBarParams::deserialize(std::istream &is)
{
	if (readU8(is) >= 2)
		throw SerializationError("unsupported WearBarParams version");
	const u8 blend_byte = readU8(is);
	if (blend_byte >= BlendMode_END)
		throw SerializationError("invalid blend mode");
	const u16 count = readU16(is);
	if (count == 0)
		throw SerializationError("no stops");

	WearBarParams params;
	params.blend = (BlendMode)blend_byte;
	for (u16 i = 0; i < count; i++) {
		const f32 position = readF32(is);
		// NaN fails the range test as well.
		if (!(position >= 0.0f && position <= 1.0f))
			throw SerializationError("key out of range");
		const video::SColor color = readARGB8(is);
		// The first stop of a position stays.
		params.color_stops.emplace(position, color);
	}
	return params;
}

void WearBarParams::serializeJson(std::ostream &os) const
{
	const char *blend_name = enum_to_string(es_BlendMode, blend);
	if (!blend_name)
		throw std::logic_error("invalid blend value");
	Json::Value root;
	Json::Value stops_json;
	for (const auto &[position, color] : color_stops)
		stops_json[ftos(position)] = encodeHexColorString(color);
	root["color_stops"] = std::move(stops_json);
	root["blend"] = blend_name;
	fastWriteJson(root, os);
}

std::optional<WearBarParams> WearBarParams::deserializeJson(std::istream &is)
{
	Json::Value root;
	readJson(is, root);
	if (!root.isObject())
		return std::nullopt;
	const Json::Value &stops_json = root["color_stops"];
	const Json::Value &blend_json = root["blend"];
	if (!stops_json.isObject() || !blend_json.isString())
		return std::nullopt;
	int blend_value;
	if (!string_to_enum(es_BlendMode, blend_value, blend_json.asString()))
		return std::nullopt;

	WearBarParams params;
	params.blend = (BlendMode)blend_value;
	for (const std::string &key : stops_json.getMemberNames()) {
		const f32 position = (f32)std::atof(key.c_str());
		// NaN must not become a map key: it breaks the ordering.
		if (!(position >= 0.0f && position <= 1.0f))
			return std::nullopt;
		const Json::Value &color_json = stops_json[key];
		if (!color_json.isString())
			continue;
		video::SColor color(0);
		parseColorString(color_json.asString(), color, false, 0xFF);
		params.color_stops.emplace(position, color);
	}
	if (params.color_stops.empty())
		return std::nullopt;
	return params;
}

video::SColor WearBarParams::getWearBarColor(f32 durability) const
{
	if (color_stops.empty())
		return video::SColor(0);

	const auto upper = color_stops.upper_bound(durability);
	if (upper == color_stops.end())
		return std::prev(upper)->second;
	if (upper == color_stops.begin())
		return upper->second;
	const auto lower = std::prev(upper);

	switch (blend) {
	case BLEND_MODE_CONSTANT:
		return lower->second;
	case BLEND_MODE_LINEAR: {
		const f32 t = std::clamp((durability - lower->first) /
				(upper->first - lower->first), 0.0f, 1.0f);
		const video::SColor a = lower->second, b = upper->second;
		auto mix = [t](u32 from, u32 to) {
			return (u32)std::floor((f32)from * (1.0f - t) + (f32)to * t + 0.5f);
		};
		return video::SColor(mix(a.getAlpha(), b.getAlpha()),
				mix(a.getRed(), b.getRed()), mix(a.getGreen(), b.getGreen()),
				mix(a.getBlue(), b.getBlue()));
	}
	case BlendMode_END:
		throw std::logic_error("dummy value");
	}
	throw std::logic_error("invalid blend value");
}

u32 calculateResultWear(u32 uses, u16 initial_wear)
{
	if (uses == 0)
		return 0;
	const u32 q = TOOL_LIFE_WEAR / uses;
	// Above 65536 uses the remainder is 65536, which u16 makes 0: such a
	// tool never wears.
	const u16 r = (u16)(TOOL_LIFE_WEAR % uses);
	if (r == 0)
		return q;
	// The first uses - r uses add q, the last r add q + 1.
	const u16 threshold = (u16)(q * (uses - r));
	return initial_wear >= threshold ? q + 1 : q;
}

DigParams getDigParams(const GroupRatings &groups, const ToolCapabilities *tp,
		u16 initial_wear)
{
	if (tp->groupcaps.find("dig_immediate") == tp->groupcaps.end()) {
		switch (itemgroup_get(groups, "dig_immediate")) {
		case 2:
			return {true, 0.5f, 0, "dig_immediate"};
		case 3:
			return {true, 0.0f, 0, "dig_immediate"};
		default:
			break;
		}
	}

	const s64 level = itemgroup_get(groups, "level");
	DigParams result;
	for (const auto &[groupname, cap] : tp->groupcaps) {
		const s64 leveldiff = (s64)cap.maxlevel - level;
		if (leveldiff < 0)
			continue;
		const std::optional<float> found = cap.getTime(itemgroup_get(groups, groupname));
		if (!found)
			continue;
		float time = *found;
		if (leveldiff >= 2)
			time /= (float)leveldiff;
		if (result.diggable && !(time < result.time))
			continue;
		// A negative uses count from a peer or script means no wear, like
		// 0, rather than an undefined conversion.
		double real_uses = 0.0;
		if (cap.uses > 0) {
			real_uses = std::min(65535.0,
					std::pow(3.0, (double)leveldiff) * (double)cap.uses);
		}
		result.diggable = true;
		result.time = time;
		result.main_group = groupname;
		result.wear = (s32)calculateResultWear((u32)real_uses, initial_wear);
	}
	return result;
}

HitParams getHitParams(const GroupRatings &armor_groups,
		const ToolCapabilities &tp, float time_from_last_punch, u16 initial_wear)
{
	float m = time_from_last_punch / tp.full_punch_interval;
	// 0 / 0: a tool without a punch interval always hits at full strength.
	if (std::isnan(m))
		m = 1.0f;
	m = std::clamp(m, 0.0f, 1.0f);

	s32 damage = 0;
	for (const auto &[name, rating] : tp.damage_groups) {
		const s16 armor = (s16)itemgroup_get(armor_groups, name);
		const double term = (double)((float)rating * m * (float)armor) / 100.0;
		// Kept inside int before truncating; the clamp below does the rest.
		damage = (s32)std::clamp((double)damage + term,
				(double)std::numeric_limits<s32>::min(),
				(double)std::numeric_limits<s32>::max());
	}
	if (!tp.damage_groups.empty())
		damage = std::clamp(damage, -65535, 65535);

	s32 wear = 0;
	if (tp.punch_attack_uses > 0) {
		wear = (s32)(m * (float)calculateResultWear(
				(u32)tp.punch_attack_uses, initial_wear));
	}
	return {damage, wear};
}

PunchOutcome getPunchDamage(const GroupRatings &armor_groups,
		const ToolCapabilities &toolcap, const ItemStack *punchitem,
		float time_from_last_punch, u16 initial_wear)
{
	if (punchitem && itemgroup_get(armor_groups, "punch_operable") != 0 &&
			punchitem->name.empty())
		return {};
	if (itemgroup_get(armor_groups, "immortal") != 0)
		return {};
	const u16 wear = punchitem ? punchitem->wear : 0;
	return {true, getHitParams(armor_groups, toolcap, time_from_last_punch, wear)};
}

namespace
{

// The item's own range: its metadata "range" when set, else its definition's
// (negative: not set).
f32 itemRange(const ItemStack &stack, const IItemDefManager *idef)
{
	std::string place;
	const std::string &text = stack.metadata.getString("range", &place);
	if (!text.empty())
		return (f32)std::atof(text.c_str());
	return idef->get(stack.name).range;
}

} // namespace

f32 getToolRange(const ItemStack &wielded, const ItemStack &hand,
		const IItemDefManager *idef)
{
	const f32 r = itemRange(wielded, idef);
	if (r >= 0.0f)
		return r;
	const f32 rh = itemRange(hand, idef);
	if (rh >= 0.0f)
		return rh;
	return DEFAULT_TOOL_RANGE;
}
