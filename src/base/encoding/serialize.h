// Binary encodings shared by every wire and disk format: big-endian
// integers, IEEE singles, fixed-point floats (F1000), vectors, colours,
// length-prefixed strings, lists of short strings and JSON-quoted strings.
//
// Each number has a pointer form (the caller guarantees the bytes exist)
// and a stream form. Stream readers throw SerializationError("EOF") when the
// stream ends inside the value; string readers throw with a message naming
// what was short. A failed read leaves the stream where it stopped.
//
// Bytes are assembled one by one, never copied from structs, so the layout
// is the same on every host.
#pragma once

#include <atomic>
#include <bit>
#include <cstring>
#include <iosfwd>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/system/types.h"
#include "engine/video/SColor.h"

// F1000: a float stored as a signed 32-bit integer holding the value times
// 1000. The range stops at whole thousandths of the s32 range.
#define FIXEDPOINT_FACTOR 1000.0f
constexpr f32 F1000_MIN = -2147483.0f;
constexpr f32 F1000_MAX = 2147483.0f;

// Longest string16 and string32 payloads, in bytes.
constexpr u32 STRING_MAX_LEN = 0xFFFF;
constexpr u32 LONG_STRING_MAX_LEN = 64 * 1024 * 1024;

// How readF32 / writeF32 convert: not yet known, the portable arithmetic
// conversion, or the host's own IEEE singles.
enum FloatType : u8
{
	FLOATTYPE_UNKNOWN = 0,
	FLOATTYPE_SLOW = 1,
	FLOATTYPE_SYSTEM = 2,
};

// Determined on first use; tests may set it to force a conversion path.
extern std::atomic<u8> g_serialize_f32_type;

FloatType getFloatSerializationType();
// Portable conversions between IEEE binary32 bit patterns and floats, for
// hosts whose float is not binary32. NaN reads as a positive quiet NaN and
// writes as sign | 0x7FC00000; subnormals are kept exactly.
f32 u32Tof32Slow(u32 i);
u32 f32Tou32Slow(f32 f);

// Out of line: the conversions other than the native one.
f32 readF32Slow(u32 bits);
u32 writeF32Slow(f32 f);

// Keeps a value inside the F1000 range (NaN becomes 0), as writers of
// positions must before converting.
inline f32 clampToF1000(f32 v)
{
	if (!(v == v))
		return 0.0f;
	return v < F1000_MIN ? F1000_MIN : (v > F1000_MAX ? F1000_MAX : v);
}
inline v3f clampToF1000(v3f v)
{
	return v3f(clampToF1000(v.X), clampToF1000(v.Y), clampToF1000(v.Z));
}

/*
	Pointer forms
*/

inline u8 readU8(const u8 *data)
{
	return data[0];
}
inline s8 readS8(const u8 *data)
{
	return (s8)data[0];
}
inline u16 readU16(const u8 *data)
{
	return (u16)(((u16)data[0] << 8) | (u16)data[1]);
}
inline s16 readS16(const u8 *data)
{
	return (s16)readU16(data);
}
inline u32 readU32(const u8 *data)
{
	return ((u32)data[0] << 24) | ((u32)data[1] << 16) |
		((u32)data[2] << 8) | (u32)data[3];
}
inline s32 readS32(const u8 *data)
{
	return (s32)readU32(data);
}
inline u64 readU64(const u8 *data)
{
	return ((u64)readU32(data) << 32) | (u64)readU32(data + 4);
}
inline s64 readS64(const u8 *data)
{
	return (s64)readU64(data);
}

inline void writeU8(u8 *data, u8 i)
{
	data[0] = i;
}
inline void writeS8(u8 *data, s8 i)
{
	data[0] = (u8)i;
}
inline void writeU16(u8 *data, u16 i)
{
	data[0] = (u8)(i >> 8);
	data[1] = (u8)i;
}
inline void writeS16(u8 *data, s16 i)
{
	writeU16(data, (u16)i);
}
inline void writeU32(u8 *data, u32 i)
{
	data[0] = (u8)(i >> 24);
	data[1] = (u8)(i >> 16);
	data[2] = (u8)(i >> 8);
	data[3] = (u8)i;
}
inline void writeS32(u8 *data, s32 i)
{
	writeU32(data, (u32)i);
}
inline void writeU64(u8 *data, u64 i)
{
	writeU32(data, (u32)(i >> 32));
	writeU32(data + 4, (u32)i);
}
inline void writeS64(u8 *data, s64 i)
{
	writeU64(data, (u64)i);
}

inline f32 readF1000(const u8 *data)
{
	return (f32)readS32(data) / FIXEDPOINT_FACTOR;
}
// Truncates towards zero; a value outside the F1000 range is clamped into
// it (NaN stores 0) instead of overflowing the integer.
inline void writeF1000(u8 *data, f32 i)
{
	writeS32(data, (s32)(clampToF1000(i) * FIXEDPOINT_FACTOR));
}

inline f32 readF32(const u8 *data)
{
	const u32 bits = readU32(data);
	if (g_serialize_f32_type.load(std::memory_order_relaxed) == FLOATTYPE_SYSTEM)
		return std::bit_cast<f32>(bits);
	return readF32Slow(bits);
}
inline void writeF32(u8 *data, f32 i)
{
	if (g_serialize_f32_type.load(std::memory_order_relaxed) == FLOATTYPE_SYSTEM)
		writeU32(data, std::bit_cast<u32>(i));
	else
		writeU32(data, writeF32Slow(i));
}

inline video::SColor readARGB8(const u8 *data)
{
	return video::SColor(readU32(data));
}
inline void writeARGB8(u8 *data, video::SColor p)
{
	writeU32(data, p.color);
}

inline v2s16 readV2S16(const u8 *data)
{
	return v2s16(readS16(data), readS16(data + 2));
}
inline v3s16 readV3S16(const u8 *data)
{
	return v3s16(readS16(data), readS16(data + 2), readS16(data + 4));
}
inline v2s32 readV2S32(const u8 *data)
{
	return v2s32(readS32(data), readS32(data + 4));
}
inline v3s32 readV3S32(const u8 *data)
{
	return v3s32(readS32(data), readS32(data + 4), readS32(data + 8));
}
inline v3f readV3F1000(const u8 *data)
{
	return v3f(readF1000(data), readF1000(data + 4), readF1000(data + 8));
}
inline v2f readV2F32(const u8 *data)
{
	return v2f(readF32(data), readF32(data + 4));
}
inline v3f readV3F32(const u8 *data)
{
	return v3f(readF32(data), readF32(data + 4), readF32(data + 8));
}

inline void writeV2S16(u8 *data, v2s16 p)
{
	writeS16(data, p.X);
	writeS16(data + 2, p.Y);
}
inline void writeV3S16(u8 *data, v3s16 p)
{
	writeS16(data, p.X);
	writeS16(data + 2, p.Y);
	writeS16(data + 4, p.Z);
}
inline void writeV2S32(u8 *data, v2s32 p)
{
	writeS32(data, p.X);
	writeS32(data + 4, p.Y);
}
inline void writeV3S32(u8 *data, v3s32 p)
{
	writeS32(data, p.X);
	writeS32(data + 4, p.Y);
	writeS32(data + 8, p.Z);
}
inline void writeV3F1000(u8 *data, v3f p)
{
	writeF1000(data, p.X);
	writeF1000(data + 4, p.Y);
	writeF1000(data + 8, p.Z);
}
inline void writeV2F32(u8 *data, v2f p)
{
	writeF32(data, p.X);
	writeF32(data + 4, p.Y);
}
inline void writeV3F32(u8 *data, v3f p)
{
	writeF32(data, p.X);
	writeF32(data + 4, p.Y);
	writeF32(data + 8, p.Z);
}

/*
	Stream forms: the same bytes as the pointer forms.
*/

// True when the stream holds more bytes: readers take the fields that later
// versions of a form append only then.
bool stream_has_more(std::istream &is);
// One byte; any value but 0 is true.
bool readBool(std::istream &is);

u8 readU8(std::istream &is);
s8 readS8(std::istream &is);
u16 readU16(std::istream &is);
s16 readS16(std::istream &is);
u32 readU32(std::istream &is);
s32 readS32(std::istream &is);
u64 readU64(std::istream &is);
s64 readS64(std::istream &is);
f32 readF1000(std::istream &is);
f32 readF32(std::istream &is);
video::SColor readARGB8(std::istream &is);
v2s16 readV2S16(std::istream &is);
v3s16 readV3S16(std::istream &is);
v2s32 readV2S32(std::istream &is);
v3s32 readV3S32(std::istream &is);
v3f readV3F1000(std::istream &is);
v2f readV2F32(std::istream &is);
v3f readV3F32(std::istream &is);

void writeU8(std::ostream &os, u8 i);
void writeS8(std::ostream &os, s8 i);
void writeU16(std::ostream &os, u16 i);
void writeS16(std::ostream &os, s16 i);
void writeU32(std::ostream &os, u32 i);
void writeS32(std::ostream &os, s32 i);
void writeU64(std::ostream &os, u64 i);
void writeS64(std::ostream &os, s64 i);
void writeF1000(std::ostream &os, f32 i);
void writeF32(std::ostream &os, f32 i);
void writeARGB8(std::ostream &os, video::SColor p);
void writeV2S16(std::ostream &os, v2s16 p);
void writeV3S16(std::ostream &os, v3s16 p);
void writeV2S32(std::ostream &os, v2s32 p);
void writeV3S32(std::ostream &os, v3s32 p);
void writeV3F1000(std::ostream &os, v3f p);
void writeV2F32(std::ostream &os, v2f p);
void writeV3F32(std::ostream &os, v3f p);

/*
	Strings
*/

// u16 length, then the bytes (at most 65535).
std::string serializeString16(std::string_view plain);
std::string deSerializeString16(std::istream &is);

// u32 length, then the bytes (at most LONG_STRING_MAX_LEN).
std::string serializeString32(std::string_view plain);
std::string deSerializeString32(std::istream &is);

// u32 count, then every string's u16 length, then all the bytes.
std::string serializeString16Array(const std::vector<std::string> &array);
std::vector<std::string> deserializeString16Array(std::istream &is);

// A double-quoted string with JSON escapes; bytes of 0x80 and above pass
// unchanged.
std::string serializeJsonString(std::string_view plain);
std::string deSerializeJsonString(std::istream &is);

// The text as it is when it holds no blank, control, non-ASCII byte or
// double quote (the empty text included), else its JSON-quoted form.
std::string serializeJsonStringIfNeeded(std::string_view plain);
// A JSON-quoted string, or the text up to the next space, which stays in
// the stream.
std::string deSerializeJsonStringIfNeeded(std::istream &is);
