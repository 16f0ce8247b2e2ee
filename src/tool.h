// How an item digs and hits (ToolCapabilities) and how its wear bar is
// coloured (WearBarParams): plain value records that item definitions carry
// and send to clients in their byte forms.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "irrlichttypes.h"
#include "SColor.h"

// The capability of a tool for one node group.
struct ToolGroupCap
{
	// Dig time in seconds by the node's rating in the group; the first
	// pair of a level counts.
	std::vector<std::pair<int, float>> times;
	int maxlevel = 1;
	// Digs of a node at maxlevel that wear the tool out; 0: never.
	int uses = 20;
};

typedef std::map<std::string, ToolGroupCap> ToolGCMap;
typedef std::map<std::string, s16> DamageGroup;

struct ToolCapabilities
{
	float full_punch_interval = 1.4f;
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
	void deSerialize(std::istream &is);
};

struct WearBarParams
{
	enum BlendMode : u8
	{
		BLEND_MODE_CONSTANT = 0,
		BLEND_MODE_LINEAR = 1,
		BlendMode_END // no reader produces it
	};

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
};
