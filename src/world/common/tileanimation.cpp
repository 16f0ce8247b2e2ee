#include "world/common/tileanimation.h"

#include <climits>
#include <cmath>
#include <istream>
#include <ostream>

#include "base/encoding/serialize.h"
#include "base/text/string.h"

const EnumString es_TileAnimationType[] = {
	{TAT_NONE, "none"},
	{TAT_VERTICAL_FRAMES, "vertical_frames"},
	{TAT_SHEET_2D, "sheet_2d"},
	{0, nullptr},
};

// The integer part of a float, towards zero, saturated to int; NaN gives 0.
// Lengths come from peers and scripts and may be anything a float holds.
static int float_to_int_saturated(f32 f)
{
	if (std::isnan(f))
		return 0;
	if (f >= (f32)INT_MAX)
		return INT_MAX;
	if (f <= (f32)INT_MIN)
		return INT_MIN;
	return (int)f;
}

static int u32_to_int_saturated(u32 v)
{
	return v > (u32)INT_MAX ? INT_MAX : (int)v;
}

void TileAnimationParams::serialize(std::ostream &os, u16 protocol_version) const
{
	// Peers before protocol 40 cannot play an animation backwards and
	// misread a negative length.
	const bool abs_length = protocol_version < 40;

	writeU8(os, type);
	if (type == TAT_VERTICAL_FRAMES) {
		writeU16(os, (u16)vertical_frames.aspect_w);
		writeU16(os, (u16)vertical_frames.aspect_h);
		f32 length = vertical_frames.length;
		writeF32(os, abs_length ? std::fabs(length) : length);
	} else if (type == TAT_SHEET_2D) {
		writeU8(os, (u8)sheet_2d.frames_w);
		writeU8(os, (u8)sheet_2d.frames_h);
		f32 length = sheet_2d.frame_length;
		writeF32(os, abs_length ? std::fabs(length) : length);
	}
}

void TileAnimationParams::deSerialize(std::istream &is, u16 protocol_version)
{
	const u8 t = readU8(is);
	if (t == TAT_VERTICAL_FRAMES) {
		const int w = readU16(is);
		const int h = readU16(is);
		const f32 length = readF32(is);
		type = TAT_VERTICAL_FRAMES;
		vertical_frames.aspect_w = w;
		vertical_frames.aspect_h = h;
		vertical_frames.length = length;
	} else if (t == TAT_SHEET_2D) {
		const int w = readU8(is);
		const int h = readU8(is);
		const f32 length = readF32(is);
		type = TAT_SHEET_2D;
		sheet_2d.frames_w = w;
		sheet_2d.frames_h = h;
		sheet_2d.frame_length = length;
	} else {
		type = TAT_NONE;
	}
}

u32 TileAnimationParams::verticalFrameHeight(u32 texture_width) const
{
	if (vertical_frames.aspect_w <= 0 || vertical_frames.aspect_h <= 0)
		return 0;
	const f32 h = (f32)vertical_frames.aspect_h *
			((f32)texture_width / (f32)vertical_frames.aspect_w);
	if (!(h >= 1.0f))
		return 0;
	if (h >= 4294967040.0f) // largest float below 2^32
		return UINT32_MAX;
	return (u32)h;
}

void TileAnimationParams::determineParams(v2u32 texture_size, int *frame_count,
		int *frame_length_ms, v2u32 *frame_size) const
{
	if (type == TAT_VERTICAL_FRAMES) {
		const u32 frame_height = verticalFrameHeight(texture_size.X);
		const u32 count = frame_height ? texture_size.Y / frame_height : 0;
		if (frame_count)
			*frame_count = u32_to_int_saturated(count);
		if (frame_length_ms)
			*frame_length_ms = count ? float_to_int_saturated(
					vertical_frames.length * 1000.0f / (f32)count) : 0;
		if (frame_size)
			*frame_size = v2u32(texture_size.X, frame_height);
	} else if (type == TAT_SHEET_2D) {
		const int w = sheet_2d.frames_w;
		const int h = sheet_2d.frames_h;
		const bool valid = w > 0 && h > 0;
		if (frame_count) {
			const s64 count = valid ? (s64)w * h : 0;
			*frame_count = count > INT_MAX ? INT_MAX : (int)count;
		}
		if (frame_length_ms)
			*frame_length_ms = float_to_int_saturated(sheet_2d.frame_length * 1000.0f);
		if (frame_size)
			*frame_size = valid ? v2u32(texture_size.X / w, texture_size.Y / h)
					: v2u32(0, 0);
	}
}

void TileAnimationParams::getTextureModifer(std::ostream &os,
		v2u32 texture_size, int frame) const
{
	if (type == TAT_VERTICAL_FRAMES) {
		const u32 frame_height = verticalFrameHeight(texture_size.X);
		const u32 count = frame_height ? texture_size.Y / frame_height : 0;
		if (count == 0)
			return;
		os << "^[verticalframe:" << count << ":" << frame;
	} else if (type == TAT_SHEET_2D) {
		const int w = sheet_2d.frames_w;
		if (w <= 0 || sheet_2d.frames_h <= 0)
			return;
		os << "^[sheet:" << w << "x" << sheet_2d.frames_h << ":"
		   << frame % w << "," << frame / w;
	}
}

void TileAnimationParams::extractFirstFrame(std::string &name) const
{
	if (name.empty())
		return;
	if (type == TAT_SHEET_2D) {
		name += "^[sheet:" + std::to_string(sheet_2d.frames_w) + "x" +
				std::to_string(sheet_2d.frames_h) + ":0,0";
	} else if (type == TAT_VERTICAL_FRAMES) {
		// The name becomes a part of [combine:, whose own syntax uses "^"
		// and ":"; the escapes keep the name one part. Backslashes first,
		// so the added ones are not doubled again.
		std::string escaped;
		escaped.reserve(name.size() * 2);
		for (char c : name) {
			if (c == '\\' || c == '^' || c == ':')
				escaped += '\\';
			escaped += c;
		}
		name = "[combine:" + std::to_string(vertical_frames.aspect_w) + "x" +
				std::to_string(vertical_frames.aspect_h) + ":0,0=" + escaped;
	}
}

v2f TileAnimationParams::getTextureCoords(v2u32 texture_size, int frame) const
{
	const u32 W = texture_size.X;
	const u32 H = texture_size.Y;
	if (W == 0 || H == 0)
		return v2f(0, 0);
	if (type == TAT_SHEET_2D) {
		const int w = sheet_2d.frames_w;
		const int h = sheet_2d.frames_h;
		if (w <= 0 || h <= 0)
			return v2f(0, 0);
		// Unsigned products wrap instead of overflowing for absurd frames.
		const u32 x = (W / (u32)w) * (u32)(frame % w);
		const u32 y = (H / (u32)h) * (u32)(frame / w);
		return v2f((f32)x / (f32)W, (f32)y / (f32)H);
	}
	if (type == TAT_VERTICAL_FRAMES) {
		const u32 y = (u32)frame * verticalFrameHeight(W);
		return v2f(0, (f32)y / (f32)H);
	}
	return v2f(0, 0);
}
