// How an item digs and hits (ToolCapabilities) and how its wear bar is
// coloured (WearBarParams): plain value records that item definitions carry
// and send to clients in their byte forms, and that item metadata can
// override in their JSON forms. Below them, the stateless computations of a
// dig (time, wear, deciding group), a hit (damage, wear) and an item's
// pointing range, which client and server both run so that they agree.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"
#include "world/common/itemgroup.h"

namespace Json
{
class Value;
}

class IItemDefManager;
struct EnumString;
struct ItemStack;

// The capability of a tool for one node group.
struct ToolGroupCap
{
	// Dig time in seconds by the node's rating in the group; the first
	// pair of a level counts.
	std::vector<std::pair<int, float>> times;
	int maxlevel = 1;
	// Digs of a node at maxlevel that wear the tool out; 0: never.
	int uses = 20;

	// The time for a rating, or nothing when no pair has that level.
	std::optional<float> getTime(int rating) const
	{
		for (const auto &[level, time] : times) {
			if (level == rating)
				return time;
		}
		return std::nullopt;
	}
};

typedef std::map<std::string, ToolGroupCap> ToolGCMap;
typedef std::map<std::string, s16> DamageGroup;

struct ToolCapabilities
{
	float full_punch_interval = 1.4f;
	// Handed on to scripts and clients; nothing here reads it.
	int max_drop_level = 1;
	// Full-strength hits that wear the tool out; 0: never.
	int punch_attack_uses = 0;
	ToolGCMap groupcaps;
	DamageGroup damage_groups;

	ToolCapabilities() = default;
	ToolCapabilities(float full_punch_interval, int max_drop_level,
			const ToolGCMap &groupcaps, const DamageGroup &damage_groups,
			int punch_attack_uses = 0) :
		full_punch_interval(full_punch_interval),
		max_drop_level(max_drop_level),
		punch_attack_uses(punch_attack_uses),
		groupcaps(groupcaps),
		damage_groups(damage_groups)
	{}

	// Version 4 for peers below protocol 38, else 5.
	void serialize(std::ostream &os, u16 protocol_version) const;
	// Versions 4 and up. The group capabilities are replaced, damage groups
	// are set over the present ones; punch_attack_uses stays for version 4.
	void deSerialize(std::istream &is);

	// One compact JSON object. A dig level outside 0..32767 has no place
	// in the JSON array of times and throws SerializationError.
	void serializeJson(std::ostream &os) const;
	// Takes from the JSON what it supplies and leaves the rest; a root
	// that is no object changes nothing. Malformed JSON throws
	// SerializationError with the JSON reader's message.
	void deserializeJson(std::istream &is);
	void deserializeJsonGroupcaps(Json::Value &json);
	void deserializeJsonDamageGroups(Json::Value &json);
};

struct WearBarParams
{
	enum BlendMode : u8
	{
		BLEND_MODE_CONSTANT = 0,
		BLEND_MODE_LINEAR = 1,
		BlendMode_END // no reader produces it
	};
	// "constant", "linear".
	static const EnumString es_BlendMode[];

	// Colour by durability fraction (1 unworn, 0 worn out), ascending;
	// never empty once read.
	std::map<f32, video::SColor> color_stops;
	BlendMode blend = BLEND_MODE_CONSTANT;

	WearBarParams() = default;
	WearBarParams(const std::map<f32, video::SColor> &stops, BlendMode blend) :
		color_stops(stops), blend(blend)
	{}

	void serialize(std::ostream &os) const;
	static WearBarParams deserialize(std::istream &is);

	void serializeJson(std::ostream &os) const;
	// Nothing when the JSON describes no valid parameters; malformed JSON
	// throws SerializationError with the JSON reader's message.
	static std::optional<WearBarParams> deserializeJson(std::istream &is);

	// The bar colour for a durability fraction (1 - wear / 65535).
	video::SColor getWearBarColor(f32 durability) const;
};

// A node's groups, an item's groups, an object's armor groups.
typedef ItemGroupList GroupRatings;

struct DigParams
{
	bool diggable = false;
	float time = 0.0f; // seconds
	s32 wear = 0;
	// The group whose capability decided the result.
	std::string main_group;
};

struct HitParams
{
	s32 hp = 0; // damage; positive hurts
	s32 wear = 0;
};

struct PunchOutcome
{
	bool punched = false;
	HitParams hit;
};

// The wear one use adds to a tool that lasts `uses` uses and has worn
// `initial_wear` so far: `uses` uses from new add up to exactly 65536,
// the whole life of a tool. 0 uses: no wear.
u32 calculateResultWear(u32 uses, u16 initial_wear);

// Whether and how fast the tool digs a node of these groups, and the wear
// that costs; tp is never null.
DigParams getDigParams(const GroupRatings &groups, const ToolCapabilities *tp,
		u16 initial_wear = 0);

// Damage and wear of a hit time_from_last_punch seconds after the last one.
HitParams getHitParams(const GroupRatings &armor_groups,
		const ToolCapabilities &tp, float time_from_last_punch,
		u16 initial_wear = 0);

// A hit on an object that may refuse it ("immortal", or "punch_operable"
// against an empty hand). The wear starts from punchitem's (may be null);
// initial_wear is not consulted.
PunchOutcome getPunchDamage(const GroupRatings &armor_groups,
		const ToolCapabilities &toolcap, const ItemStack *punchitem,
		float time_from_last_punch, u16 initial_wear = 0);

// The pointing range in nodes of the wielded item, else of the hand, else 4.
f32 getToolRange(const ItemStack &wielded, const ItemStack &hand,
		const IItemDefManager *idef);
