// How a texture holds an animation: frames stacked vertically (frame size
// from an aspect ratio) or a two-dimensional sheet of frames. Node tiles,
// item images and particles carry one. Besides the byte form it answers
// the frame arithmetic the texture and particle code needs.
//
// Every division here has a divisor that a peer or a script chooses; a zero
// or negative one means "no frames" (count 0, size 0, no modifier), never a
// division by zero.
#pragma once

#include <iosfwd>
#include <string>

#include "base/system/types.h"

struct EnumString;

enum TileAnimationType : u8
{
	TAT_NONE = 0,
	TAT_VERTICAL_FRAMES = 1,
	TAT_SHEET_2D = 2,
};

// "none", "vertical_frames", "sheet_2d": the names scripts use.
extern const EnumString es_TileAnimationType[];

struct TileAnimationParams
{
	TileAnimationParams() : type(TAT_NONE), vertical_frames{0, 0, 0.0f} {}

	enum TileAnimationType type;
	// Only the member named by type is meaningful.
	union
	{
		struct
		{
			int aspect_w; // width of one frame in the aspect ratio
			int aspect_h;
			f32 length; // seconds for the whole animation
		} vertical_frames;
		struct
		{
			int frames_w; // frames across
			int frames_h; // frames down
			f32 frame_length; // seconds for one frame
		} sheet_2d;
	};

	void serialize(std::ostream &os, u16 protocol_version) const;
	// Unknown types read as none after the type byte alone.
	void deSerialize(std::istream &is, u16 protocol_version);

	// Writes each output whose pointer is not null.
	void determineParams(v2u32 texture_size, int *frame_count,
			int *frame_length_ms, v2u32 *frame_size) const;
	// Appends the texture modifier that selects the frame.
	void getTextureModifer(std::ostream &os, v2u32 texture_size, int frame) const;
	// Turns the name into a texture string of the first frame alone, for
	// peers that cannot animate item images.
	void extractFirstFrame(std::string &name) const;
	// Top left corner of the frame as a fraction of the texture size.
	v2f getTextureCoords(v2u32 texture_size, int frame) const;

private:
	// Height of one vertical frame for a texture width; 0 when undefined.
	u32 verticalFrameHeight(u32 texture_width) const;
};
