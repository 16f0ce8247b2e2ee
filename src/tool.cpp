#include "tool.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "exceptions.h"
#include "util/serialize.h"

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
