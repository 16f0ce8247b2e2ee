// How widgets measure and draw text. The bitmap font keeps its glyphs as
// sprites of a sprite bank; other fonts (the program's TrueType font)
// implement the plain interface.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/dimension2d.h"
#include "engine/core/rect.h"
#include "engine/core/string.h"
#include "engine/core/vector2d.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

class IGUISpriteBank;

enum EGUI_FONT_TYPE : s32
{
	EGFT_BITMAP = 0,
	EGFT_CUSTOM = 3,
};

class IGUIFont : public virtual IReferenceCounted
{
public:
	// Lines end at "\n", "\r" or "\r\n". hcenter and vcenter centre the
	// text in position; clip, when given, cuts it.
	virtual void draw(const core::string<wchar_t> &text, const core::rect<s32> &position,
			video::SColor color, bool hcenter = false, bool vcenter = false,
			const core::rect<s32> *clip = nullptr) = 0;
	// The widest line by the number of lines times the line height.
	virtual core::dimension2d<u32> getDimension(const wchar_t *text) const = 0;
	// The index of the character under the x offset, -1 past the end.
	virtual s32 getCharacterFromPos(const wchar_t *text, s32 pixel_x) const = 0;
	// Callers check for EGFT_BITMAP before they ask for the sprite bank.
	virtual EGUI_FONT_TYPE getType() const { return EGFT_CUSTOM; }
	virtual void setKerningWidth(s32 kerning) = 0;
	virtual void setKerningHeight(s32 kerning) = 0;
	virtual core::vector2d<s32> getKerning(wchar_t thisLetter = 0, wchar_t previousLetter = 0) const = 0;
	// Characters that advance the pen without being drawn; " " by default.
	virtual void setInvisibleCharacters(const wchar_t *s) = 0;
};

class IGUIFontBitmap : public IGUIFont
{
public:
	EGUI_FONT_TYPE getType() const override { return EGFT_BITMAP; }
	virtual IGUISpriteBank *getSpriteBank() const = 0;
	virtual u32 getSpriteNoFromChar(const wchar_t *c) const = 0;
};

} // namespace gui
} // namespace engine
