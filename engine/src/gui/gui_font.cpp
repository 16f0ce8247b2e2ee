#include "engine/gui/CGUIFont.h"

#include <algorithm>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/io/IFileSystem.h"
#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"
#include "engine/video/IImage.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "engine/gui/gui_rect_helpers.h"

namespace engine
{
namespace gui
{

namespace
{

bool isLineBreak(wchar_t c)
{
	return c == L'\n' || c == L'\r';
}

// Saves the two creation flags a font texture needs changed, and sets them:
// no mip maps (glyphs must stay sharp) and a memory copy kept.
struct FontTextureFlags
{
	explicit FontTextureFlags(video::IVideoDriver *driver) : Driver(driver)
	{
		MipMaps = Driver->getTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS);
		MemoryCopy = Driver->getTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY);
		Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
		Driver->setTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY, true);
	}
	~FontTextureFlags()
	{
		Driver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, MipMaps);
		Driver->setTextureCreationFlag(video::ETCF_ALLOW_MEMORY_COPY, MemoryCopy);
	}
	video::IVideoDriver *Driver;
	bool MipMaps;
	bool MemoryCopy;
};

} // namespace

CGUIFont::CGUIFont(IGUIEnvironment *env, const io::path &filename) : Environment(env)
{
	if (Environment) {
		Driver = Environment->getVideoDriver();
		SpriteBank = Environment->getSpriteBank(filename);
		if (!SpriteBank)
			SpriteBank = Environment->addEmptySpriteBank(filename);
		if (SpriteBank)
			SpriteBank->grab();
	}
	if (Driver)
		Driver->grab();
	setInvisibleCharacters(L" ");
}

CGUIFont::~CGUIFont()
{
	if (Driver)
		Driver->drop();
	if (SpriteBank)
		SpriteBank->drop();
}

bool CGUIFont::load(const io::path &filename)
{
	if (!Driver)
		return false;
	// Through the environment's file system, which found the file, when
	// there is one.
	io::IFileSystem *fs = Environment ? Environment->getFileSystem() : nullptr;
	if (fs) {
		io::IReadFile *file = fs->createAndOpenFile(filename);
		if (!file) {
			os::Printer::log("Could not open the font image", filename, ELL_ERROR);
			return false;
		}
		const bool ok = load(file);
		file->drop();
		return ok;
	}
	video::IImage *image = Driver->createImageFromFile(filename);
	if (!image)
		os::Printer::log("Could not read the font image", filename, ELL_ERROR);
	return loadTexture(image, filename);
}

bool CGUIFont::load(io::IReadFile *file)
{
	if (!Driver || !file)
		return false;
	video::IImage *image = Driver->createImageFromFile(file);
	if (!image)
		os::Printer::log("Could not read the font image", file->getFileName(), ELL_ERROR);
	return loadTexture(image, file->getFileName());
}

bool CGUIFont::loadTexture(video::IImage *image, const io::path &name)
{
	if (!image)
		return false;
	if (!SpriteBank) {
		image->drop();
		return false;
	}

	video::IImage *working = image;
	switch (image->getColorFormat()) {
	case video::ECF_A1R5G5B5:
	case video::ECF_A8R8G8B8:
		break;
	case video::ECF_R5G6B5:
	case video::ECF_R8G8B8: {
		const video::ECOLOR_FORMAT to =
				image->getColorFormat() == video::ECF_R5G6B5 ? video::ECF_A1R5G5B5 : video::ECF_A8R8G8B8;
		working = Driver->createImage(to, image->getDimension());
		if (!working) {
			image->drop();
			return false;
		}
		image->copyTo(working);
		break;
	}
	default:
		os::Printer::log("Unknown texture format provided for CGUIFont::loadTexture", name, ELL_ERROR);
		image->drop();
		return false;
	}

	// A failed load takes back what it added, so that a later attempt
	// under the same name starts from a clean bank.
	const u32 rectsBefore = SpriteBank->getPositions().size();
	const u32 spritesBefore = SpriteBank->getSprites().size();
	s32 lowerRightPositions = 0;
	readPositions(working, lowerRightPositions);

	const auto space = CharacterMap.find(L' ');
	if (space != CharacterMap.end())
		WrongCharacter = static_cast<u32>(space->second);

	bool ok = true;
	if (lowerRightPositions == 0 || SpriteBank->getSprites().empty()) {
		os::Printer::log("Either no upper or lower corner pixels in the font file. If this font was made using "
						 "the new font tool, please load the XML file instead. If not, the font may be corrupted.",
				name, ELL_ERROR);
		ok = false;
	} else if (static_cast<u32>(lowerRightPositions) != SpriteBank->getPositions().size()) {
		os::Printer::log("The amount of upper corner pixels and the lower corner pixels is not equal, font file "
						 "may be corrupted.",
				name, ELL_ERROR);
	}

	if (ok) {
		FontTextureFlags flags(Driver);
		video::ITexture *texture = Driver->addTexture(name, working);
		if (texture) {
			SpriteBank->addTexture(texture);
		} else {
			os::Printer::log("Could not make the font texture", name, ELL_ERROR);
			ok = false;
		}
	}

	if (!ok) {
		core::array<core::rect<s32>> &rects = SpriteBank->getPositions();
		while (rects.size() > rectsBefore)
			rects.erase(rects.size() - 1);
		core::array<SGUISprite> &sprites = SpriteBank->getSprites();
		while (sprites.size() > spritesBefore)
			sprites.erase(sprites.size() - 1);
		Areas.clear();
		CharacterMap.clear();
		WrongCharacter = 0;
	}
	if (working != image)
		working->drop();
	image->drop();
	setMaxHeight();
	updateDirectAreas();
	return ok;
}

void CGUIFont::readPositions(video::IImage *image, s32 &lowerRightPositions)
{
	if (!SpriteBank)
		return;
	const core::dimension2d<u32> size = image->getDimension();
	// A font image needs its three sample pixels in the first row.
	if (size.Width < 3 || size.Height < 1) {
		lowerRightPositions = 0;
		return;
	}
	const video::SColor transparent(0);
	video::SColor upperLeft = image->getPixel(0, 0);
	upperLeft.color |= 0xFF000000;
	image->setPixel(0, 0, upperLeft);
	const video::SColor lowerRight = image->getPixel(1, 0);
	const video::SColor background = image->getPixel(2, 0);
	image->setPixel(1, 0, background);

	core::array<core::rect<s32>> &rects = SpriteBank->getPositions();
	core::array<SGUISprite> &sprites = SpriteBank->getSprites();
	for (u32 y = 0; y < size.Height; ++y) {
		for (u32 x = 0; x < size.Width; ++x) {
			const video::SColor c = image->getPixel(x, y);
			const s32 px = static_cast<s32>(x);
			const s32 py = static_cast<s32>(y);
			if (c == upperLeft) {
				image->setPixel(x, y, transparent);
				rects.push_back(core::rect<s32>(px, py, px, py));
			} else if (c == lowerRight) {
				if (static_cast<u32>(lowerRightPositions) >= rects.size()) {
					// A box closed that nobody opened: the image is no font.
					lowerRightPositions = 0;
					return;
				}
				image->setPixel(x, y, transparent);
				core::rect<s32> &box = rects[static_cast<u32>(lowerRightPositions)];
				box.LowerRightCorner = core::vector2d<s32>(px, py);
				SGUISprite sprite;
				sprite.Frames.push_back(SGUISpriteFrame{0, static_cast<u32>(lowerRightPositions)});
				sprites.push_back(sprite);
				SFontArea area;
				area.width = px - box.UpperLeftCorner.X;
				area.spriteno = static_cast<u32>(lowerRightPositions);
				Areas.push_back(area);
				CharacterMap[static_cast<wchar_t>(32 + lowerRightPositions)] = lowerRightPositions;
				++lowerRightPositions;
			} else if (c == background) {
				image->setPixel(x, y, transparent);
			}
		}
	}
}

void CGUIFont::setMaxHeight()
{
	if (!SpriteBank)
		return;
	MaxHeight = 0;
	const core::array<core::rect<s32>> &rects = SpriteBank->getPositions();
	for (u32 i = 0; i < rects.size(); ++i)
		MaxHeight = std::max(MaxHeight, rects[i].getHeight());
}

void CGUIFont::updateDirectAreas()
{
	constexpr u32 k_direct_area_count = 512;
	DirectAreas.assign(k_direct_area_count, -1);
	for (const auto &[c, area] : CharacterMap)
		if (static_cast<u32>(c) < k_direct_area_count)
			DirectAreas[static_cast<u32>(c)] = area;
}

s32 CGUIFont::getAreaFromCharacter(wchar_t c) const
{
	if (static_cast<u32>(c) < DirectAreas.size()) {
		const s32 direct = DirectAreas[static_cast<u32>(c)];
		return direct >= 0 ? direct : static_cast<s32>(WrongCharacter);
	}
	const auto found = CharacterMap.find(c);
	return found != CharacterMap.end() ? found->second : static_cast<s32>(WrongCharacter);
}

const SFontArea &CGUIFont::areaOf(wchar_t c) const
{
	static const SFontArea k_no_font_area;
	const s32 index = getAreaFromCharacter(c);
	// A font that failed to load has no areas; it never reaches widgets,
	// but measuring it must not read past the end.
	if (index < 0 || static_cast<u32>(index) >= Areas.size())
		return k_no_font_area;
	return Areas[static_cast<u32>(index)];
}

s32 CGUIFont::advanceOf(wchar_t c) const
{
	const SFontArea &a = areaOf(c);
	return a.underhang + a.width + a.overhang + GlobalKerningWidth;
}

u32 CGUIFont::getSpriteNoFromChar(const wchar_t *c) const
{
	return c ? areaOf(*c).spriteno : 0;
}

core::vector2d<s32> CGUIFont::getKerning(wchar_t thisLetter, wchar_t previousLetter) const
{
	core::vector2d<s32> k(GlobalKerningWidth, GlobalKerningHeight);
	if (thisLetter) {
		k.X += areaOf(thisLetter).overhang;
		if (previousLetter)
			k.X += areaOf(previousLetter).underhang;
	}
	return k;
}

core::dimension2d<u32> CGUIFont::getDimension(const wchar_t *text) const
{
	core::dimension2d<u32> dim(0, 0);
	u32 lineWidth = 0;
	u32 lines = 1;
	if (text) {
		for (const wchar_t *p = text; *p; ++p) {
			if (isLineBreak(*p)) {
				if (*p == L'\r' && p[1] == L'\n')
					++p;
				dim.Width = std::max(dim.Width, lineWidth);
				lineWidth = 0;
				++lines;
				continue;
			}
			lineWidth += static_cast<u32>(advanceOf(*p));
		}
	}
	dim.Width = std::max(dim.Width, lineWidth);
	dim.Height = static_cast<u32>(MaxHeight) * lines;
	return dim;
}

void CGUIFont::draw(const core::string<wchar_t> &text, const core::rect<s32> &position, video::SColor color,
		bool hcenter, bool vcenter, const core::rect<s32> *clip)
{
	if (!Driver || !SpriteBank)
		return;
	core::vector2d<s32> pen = position.UpperLeftCorner;
	core::dimension2d<s32> textSize(0, 0);
	if (hcenter || vcenter || clip) {
		const core::dimension2d<u32> d = getDimension(text.c_str());
		textSize = core::dimension2d<s32>(static_cast<s32>(d.Width), static_cast<s32>(d.Height));
	}
	s32 centreOffset = 0;
	if (hcenter)
		centreOffset = (position.getWidth() - textSize.Width) >> 1;
	pen.X += centreOffset;
	if (vcenter)
		pen.Y += (position.getHeight() - textSize.Height) >> 1;
	if (clip) {
		const core::rect<s32> visible = clippedTo(core::rect<s32>(pen, textSize), *clip);
		if (visible.LowerRightCorner.X < visible.UpperLeftCorner.X ||
				visible.LowerRightCorner.Y < visible.UpperLeftCorner.Y)
			return;
	}

	core::array<u32> sprites;
	core::array<core::vector2d<s32>> offsets;
	sprites.reallocate(text.size());
	offsets.reallocate(text.size());
	for (u32 i = 0; i < text.size(); ++i) {
		const wchar_t c = text[i];
		if (isLineBreak(c)) {
			if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
				++i;
			pen.Y += MaxHeight;
			pen.X = position.UpperLeftCorner.X + centreOffset;
			continue;
		}
		const SFontArea &area = areaOf(c);
		pen.X += area.underhang;
		if (Invisible.findNext(c, 0) < 0) {
			sprites.push_back(area.spriteno);
			offsets.push_back(pen);
		}
		pen.X += area.width + area.overhang + GlobalKerningWidth;
	}
	SpriteBank->draw2DSpriteBatch(sprites, offsets, clip, color, 0, 0, true, false);
}

s32 CGUIFont::getCharacterFromPos(const wchar_t *text, s32 pixel_x) const
{
	if (!text)
		return -1;
	s32 x = 0;
	for (s32 i = 0; text[i]; ++i) {
		x += advanceOf(text[i]);
		if (x >= pixel_x)
			return i;
	}
	return -1;
}

} // namespace gui
} // namespace engine
