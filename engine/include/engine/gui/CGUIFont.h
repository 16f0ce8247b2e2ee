// The bitmap font: one image whose glyph boxes are marked by two corner
// pixels. Glyph n is character 32 + n.
//
// Pixel (0, 0) holds the upper-left marker colour, (1, 0) the lower-right
// one and (2, 0) the background. A box runs from an upper-left marker to
// the pixel just inside the matching lower-right marker; the n-th
// lower-right marker in row-major order closes the n-th box. Markers and
// background become transparent in the texture.
#pragma once

#include <map>
#include <vector>

#include "engine/core/array.h"
#include "engine/gui/IGUIFont.h"
#include "engine/io/path.h"

namespace engine
{
namespace io
{
class IReadFile;
}
namespace video
{
class IImage;
class IVideoDriver;
}
namespace gui
{

class IGUIEnvironment;

// The built-in font's PNG, kept in the program.
extern const u8 BuiltInFontData[];
extern const u32 BuiltInFontDataSize;

struct SFontArea
{
	s32 underhang = 0;
	s32 overhang = 0;
	s32 width = 0;
	u32 spriteno = 0;
};

class CGUIFont : public IGUIFontBitmap
{
public:
	// The glyphs go to the environment's sprite bank of that name, made
	// when there is none.
	CGUIFont(IGUIEnvironment *env, const io::path &filename);
	~CGUIFont() override;

	// False, with a message naming the file, when the image does not load
	// or is no font.
	bool load(const io::path &filename);
	bool load(io::IReadFile *file);
	// Takes over the image.
	bool loadTexture(video::IImage *image, const io::path &name);

	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position, video::SColor color,
			bool hcenter = false, bool vcenter = false, const core::rect<s32> *clip = nullptr) override;
	core::dimension2d<u32> getDimension(const wchar_t *text) const override;
	s32 getCharacterFromPos(const wchar_t *text, s32 pixel_x) const override;
	void setKerningWidth(s32 kerning) override { GlobalKerningWidth = kerning; }
	void setKerningHeight(s32 kerning) override { GlobalKerningHeight = kerning; }
	core::vector2d<s32> getKerning(wchar_t thisLetter = 0, wchar_t previousLetter = 0) const override;
	void setInvisibleCharacters(const wchar_t *s) override { Invisible = s; }
	IGUISpriteBank *getSpriteBank() const override { return SpriteBank; }
	u32 getSpriteNoFromChar(const wchar_t *c) const override;

	// The area of a character, or that of the space for one the font lacks.
	s32 getAreaFromCharacter(wchar_t c) const;
	s32 getMaxHeight() const { return MaxHeight; }
	u32 getGlyphCount() const { return Areas.size(); }

private:
	void readPositions(video::IImage *image, s32 &lowerRightPositions);
	void setMaxHeight();
	// The pen advance of a character.
	s32 advanceOf(wchar_t c) const;
	const SFontArea &areaOf(wchar_t c) const;

	// Rebuilds the direct table from the character map.
	void updateDirectAreas();

	core::array<SFontArea> Areas;
	std::map<wchar_t, s32> CharacterMap;
	// The map's entries for the first characters, read on every glyph
	// measured or drawn; -1 where the map has none.
	std::vector<s32> DirectAreas;
	video::IVideoDriver *Driver = nullptr;
	IGUISpriteBank *SpriteBank = nullptr;
	IGUIEnvironment *Environment;
	u32 WrongCharacter = 0;
	s32 MaxHeight = 0;
	s32 GlobalKerningWidth = 0;
	s32 GlobalKerningHeight = 0;
	core::string<wchar_t> Invisible;
};

} // namespace gui
} // namespace engine
