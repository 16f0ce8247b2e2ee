#include "engine/gui/CGUISkin.h"

#include <algorithm>

#include "engine/gui/IGUIElement.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISpriteBank.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace gui
{

namespace
{

using PaneRect = core::rect<s32>;

constexpr u32 k_default_skin_colors[EGDC_COUNT] = {0x65323232, 0x65828282, 0xB9555555, 0x65FFFFFF, 0x65D2D2D2,
		0x65100E73, 0xFFFFFFFF, 0x65646464, 0xF00A0A0A, 0xF0828282, 0x6508246B, 0xF0FFFFFF, 0x65A5A5A5,
		0xFF1E1E1E, 0xC8000000, 0xC8FFFFE1, 0x65E6E6E6, 0x65FFFFFF, 0xC80A0A0A, 0xC8FFFFFF, 0xC808246B,
		0xF0646464, 0xFFFFFFFF, 0xFF787878, 0xFFF0F0FF};
constexpr s32 k_default_skin_sizes[EGDS_COUNT] = {14, 30, 15, 18, 500, 200, 80, 30, 2, 0, 2, 0, 15, 0, 500, 0,
		99999, 1, 1, 0, 2, 0, 0};
// Not a plain sequence: the resize icon is 242 and two slots share 232.
constexpr u32 k_default_skin_icons[EGDI_COUNT] = {225, 226, 227, 228, 242, 229, 230, 231, 232, 232, 233, 234,
		235, 236, 237, 238, 239, 240, 241, 243, 244, 245, 246};
const wchar_t *const k_default_skin_texts[EGDT_COUNT] = {L"OK", L"Cancel", L"Yes", L"No", L"Close",
		L"Maximize", L"Minimize", L"Restore"};

bool isSkinIndexInRange(s32 index, s32 count)
{
	return index >= 0 && index < count;
}

} // namespace

CGUISkin::CGUISkin(video::IVideoDriver *driver) : Driver(driver)
{
	for (s32 i = 0; i < EGDC_COUNT; ++i)
		Colors[i] = video::SColor(k_default_skin_colors[i]);
	std::copy(std::begin(k_default_skin_sizes), std::end(k_default_skin_sizes), Sizes);
	std::copy(std::begin(k_default_skin_icons), std::end(k_default_skin_icons), Icons);
	for (s32 i = 0; i < EGDT_COUNT; ++i)
		Texts[i] = k_default_skin_texts[i];
}

CGUISkin::~CGUISkin()
{
	for (IGUIFont *font : Fonts)
		if (font)
			font->drop();
	if (SpriteBank)
		SpriteBank->drop();
}

video::SColor CGUISkin::getColor(EGUI_DEFAULT_COLOR color) const
{
	return isSkinIndexInRange(color, EGDC_COUNT) ? Colors[color] : video::SColor(0);
}

void CGUISkin::setColor(EGUI_DEFAULT_COLOR which, video::SColor newColor)
{
	if (isSkinIndexInRange(which, EGDC_COUNT))
		Colors[which] = newColor;
}

s32 CGUISkin::getSize(EGUI_DEFAULT_SIZE size) const
{
	return isSkinIndexInRange(size, EGDS_COUNT) ? Sizes[size] : 0;
}

void CGUISkin::setSize(EGUI_DEFAULT_SIZE which, s32 size)
{
	if (isSkinIndexInRange(which, EGDS_COUNT))
		Sizes[which] = size;
}

const wchar_t *CGUISkin::getDefaultText(EGUI_DEFAULT_TEXT text) const
{
	return isSkinIndexInRange(text, EGDT_COUNT) ? Texts[text].c_str() : Texts[0].c_str();
}

void CGUISkin::setDefaultText(EGUI_DEFAULT_TEXT which, const wchar_t *newText)
{
	if (isSkinIndexInRange(which, EGDT_COUNT))
		Texts[which] = newText ? newText : L"";
}

IGUIFont *CGUISkin::getFont(EGUI_DEFAULT_FONT which) const
{
	if (isSkinIndexInRange(which, EGDF_COUNT) && Fonts[which])
		return Fonts[which];
	return Fonts[EGDF_DEFAULT];
}

void CGUISkin::setFont(IGUIFont *font, EGUI_DEFAULT_FONT which)
{
	if (!isSkinIndexInRange(which, EGDF_COUNT) || !font)
		return;
	font->grab();
	if (Fonts[which])
		Fonts[which]->drop();
	Fonts[which] = font;
}

s32 CGUISkin::getBehavior(EGUI_DEFAULT_BEHAVIOR which) const
{
	return isSkinIndexInRange(which, EGDB_COUNT) ? Behaviors[which] : 0;
}

void CGUISkin::setBehavior(EGUI_DEFAULT_BEHAVIOR which, s32 value)
{
	if (isSkinIndexInRange(which, EGDB_COUNT))
		Behaviors[which] = value;
}

void CGUISkin::setSpriteBank(IGUISpriteBank *bank)
{
	if (bank)
		bank->grab();
	if (SpriteBank)
		SpriteBank->drop();
	SpriteBank = bank;
}

u32 CGUISkin::getIcon(EGUI_DEFAULT_ICON icon) const
{
	return isSkinIndexInRange(icon, EGDI_COUNT) ? Icons[icon] : 0;
}

void CGUISkin::setIcon(EGUI_DEFAULT_ICON icon, u32 index)
{
	if (isSkinIndexInRange(icon, EGDI_COUNT))
		Icons[icon] = index;
}

void CGUISkin::getColors(video::SColor *out) const
{
	std::copy(std::begin(Colors), std::end(Colors), out);
}

void CGUISkin::fill(const core::rect<s32> &r, video::SColor c, const core::rect<s32> *clip)
{
	Driver->draw2DRectangle(c, r, clip);
}

void CGUISkin::draw3DButtonPaneStandard(IGUIElement *element, const core::rect<s32> &rect,
		const core::rect<s32> *clip)
{
	drawColored3DButtonPaneStandard(element, rect, clip, nullptr);
}

void CGUISkin::drawColored3DButtonPaneStandard(IGUIElement *, const core::rect<s32> &r,
		const core::rect<s32> *clip, const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	fill(r, c[EGDC_3D_DARK_SHADOW], clip);
	fill(PaneRect(x1, y1, x2 - 1, y2 - 1), c[EGDC_3D_HIGH_LIGHT], clip);
	fill(PaneRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
	fill(PaneRect(x1 + 1, y1 + 1, x2 - 2, y2 - 2), c[EGDC_3D_FACE], clip);
}

void CGUISkin::draw3DButtonPanePressed(IGUIElement *element, const core::rect<s32> &rect,
		const core::rect<s32> *clip)
{
	drawColored3DButtonPanePressed(element, rect, clip, nullptr);
}

void CGUISkin::drawColored3DButtonPanePressed(IGUIElement *, const core::rect<s32> &r,
		const core::rect<s32> *clip, const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	fill(r, c[EGDC_3D_HIGH_LIGHT], clip);
	fill(PaneRect(x1, y1, x2 - 1, y2 - 1), c[EGDC_3D_DARK_SHADOW], clip);
	fill(PaneRect(x1 + 1, y1 + 1, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
	fill(PaneRect(x1 + 2, y1 + 2, x2 - 1, y2 - 1), c[EGDC_3D_FACE], clip);
}

void CGUISkin::draw3DSunkenPane(IGUIElement *element, video::SColor bgcolor, bool flat, bool fillBackGround,
		const core::rect<s32> &rect, const core::rect<s32> *clip)
{
	drawColored3DSunkenPane(element, bgcolor, flat, fillBackGround, rect, clip, nullptr);
}

void CGUISkin::drawColored3DSunkenPane(IGUIElement *, video::SColor bgcolor, bool flat, bool fillBackGround,
		const core::rect<s32> &r, const core::rect<s32> *clip, const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	if (fillBackGround)
		fill(r, bgcolor, clip);
	fill(PaneRect(x1, y1, x2, y1 + 1), c[EGDC_3D_SHADOW], clip);
	if (flat) {
		fill(PaneRect(x1, y1 + 1, x1 + 1, y2), c[EGDC_3D_SHADOW], clip);
		fill(PaneRect(x2 - 1, y1 + 1, x2, y2), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x1 + 1, y2 - 1, x2 - 1, y2), c[EGDC_3D_HIGH_LIGHT], clip);
		return;
	}
	fill(PaneRect(x1 + 1, y1 + 1, x2 - 1, y1 + 2), c[EGDC_3D_DARK_SHADOW], clip);
	fill(PaneRect(x1, y1 + 1, x1 + 1, y2), c[EGDC_3D_SHADOW], clip);
	fill(PaneRect(x1 + 1, y1 + 2, x1 + 2, y2 - 1), c[EGDC_3D_DARK_SHADOW], clip);
	fill(PaneRect(x2 - 1, y1 + 1, x2, y2), c[EGDC_3D_HIGH_LIGHT], clip);
	fill(PaneRect(x2 - 2, y1 + 2, x2 - 1, y2 - 1), c[EGDC_3D_LIGHT], clip);
	fill(PaneRect(x1 + 1, y2 - 1, x2 - 1, y2), c[EGDC_3D_HIGH_LIGHT], clip);
	fill(PaneRect(x1 + 2, y2 - 2, x2 - 2, y2 - 1), c[EGDC_3D_LIGHT], clip);
}

core::rect<s32> CGUISkin::draw3DWindowBackground(IGUIElement *element, bool drawTitleBar,
		video::SColor titleBarColor, const core::rect<s32> &rect, const core::rect<s32> *clip,
		core::rect<s32> *checkClientArea)
{
	return drawColored3DWindowBackground(element, drawTitleBar, titleBarColor, rect, clip, checkClientArea, nullptr);
}

core::rect<s32> CGUISkin::drawColored3DWindowBackground(IGUIElement *, bool drawTitleBar,
		video::SColor titleBarColor, const core::rect<s32> &r, const core::rect<s32> *clip,
		core::rect<s32> *checkClientArea, const video::SColor *colors)
{
	if (!Driver) {
		if (checkClientArea)
			*checkClientArea = r;
		return r;
	}
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	if (checkClientArea) {
		*checkClientArea = PaneRect(x1 + 1, y1 + 1, x2 - 2, y2 - 2);
	} else {
		fill(PaneRect(x1, y1, x2, y1 + 1), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x1, y1, x1 + 1, y2), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x2 - 1, y1, x2, y2), c[EGDC_3D_DARK_SHADOW], clip);
		fill(PaneRect(x2 - 2, y1 + 1, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
		fill(PaneRect(x1, y2 - 1, x2, y2), c[EGDC_3D_DARK_SHADOW], clip);
		fill(PaneRect(x1 + 1, y2 - 2, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
		fill(PaneRect(x1 + 1, y1 + 1, x2 - 2, y2 - 2), c[EGDC_3D_FACE], clip);
	}
	const PaneRect title(x1 + 2, y1 + 2, x2 - 2, y1 + Sizes[EGDS_WINDOW_BUTTON_WIDTH] + 4);
	if (drawTitleBar) {
		if (checkClientArea)
			checkClientArea->UpperLeftCorner.Y = title.LowerRightCorner.Y;
		else
			fill(title, titleBarColor, clip);
	}
	return title;
}

void CGUISkin::draw3DMenuPane(IGUIElement *element, const core::rect<s32> &rect, const core::rect<s32> *clip)
{
	drawColored3DMenuPane(element, rect, clip, nullptr);
}

void CGUISkin::drawColored3DMenuPane(IGUIElement *, const core::rect<s32> &r, const core::rect<s32> *clip,
		const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	fill(PaneRect(x1, y1, x2, y1 + 1), c[EGDC_3D_HIGH_LIGHT], clip);
	fill(PaneRect(x1, y1, x1 + 1, y2), c[EGDC_3D_HIGH_LIGHT], clip);
	fill(PaneRect(x2 - 1, y1, x2, y2), c[EGDC_3D_DARK_SHADOW], clip);
	fill(PaneRect(x2 - 2, y1 + 1, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
	fill(PaneRect(x1, y2 - 1, x2, y2), c[EGDC_3D_DARK_SHADOW], clip);
	fill(PaneRect(x1 + 1, y2 - 2, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
	fill(PaneRect(x1 + 1, y1 + 1, x2 - 2, y2 - 2), c[EGDC_3D_FACE], clip);
}

void CGUISkin::draw3DToolBar(IGUIElement *element, const core::rect<s32> &rect, const core::rect<s32> *clip)
{
	drawColored3DToolBar(element, rect, clip, nullptr);
}

void CGUISkin::drawColored3DToolBar(IGUIElement *, const core::rect<s32> &r, const core::rect<s32> *clip,
		const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	fill(PaneRect(x1, y2 - 1, x2, y2), c[EGDC_3D_SHADOW], clip);
	fill(PaneRect(x1, y1, x2, y2 - 1), c[EGDC_3D_FACE], clip);
}

void CGUISkin::draw3DTabButton(IGUIElement *element, bool active, const core::rect<s32> &rect,
		const core::rect<s32> *clip, EGUI_ALIGNMENT alignment)
{
	drawColored3DTabButton(element, active, rect, clip, alignment, nullptr);
}

void CGUISkin::drawColored3DTabButton(IGUIElement *, bool, const core::rect<s32> &r, const core::rect<s32> *clip,
		EGUI_ALIGNMENT alignment, const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	const s32 inner = x2 - 2;
	if (alignment == EGUIA_UPPERLEFT) {
		fill(PaneRect(x1 + 1, y1, inner, y1 + 1), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x1, y1 + 1, x1 + 1, y2), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x1 + 1, y1 + 1, inner, y2), c[EGDC_3D_FACE], clip);
		fill(PaneRect(x2 - 2, y1 + 1, x2 - 1, y2), c[EGDC_3D_SHADOW], clip);
		fill(PaneRect(x2 - 1, y1 + 2, x2, y2), c[EGDC_3D_DARK_SHADOW], clip);
	} else {
		fill(PaneRect(x1 + 1, y2 - 1, inner, y2), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x1, y1, x1 + 1, y2 - 1), c[EGDC_3D_HIGH_LIGHT], clip);
		fill(PaneRect(x1 + 1, y1 - 1, inner, y2 - 1), c[EGDC_3D_FACE], clip);
		fill(PaneRect(x2 - 2, y1 - 1, x2 - 1, y2 - 1), c[EGDC_3D_SHADOW], clip);
		fill(PaneRect(x2 - 1, y1 - 1, x2, y2 - 2), c[EGDC_3D_DARK_SHADOW], clip);
	}
}

void CGUISkin::draw3DTabBody(IGUIElement *element, bool border, bool background, const core::rect<s32> &rect,
		const core::rect<s32> *clip, s32 tabHeight, EGUI_ALIGNMENT alignment)
{
	drawColored3DTabBody(element, border, background, rect, clip, tabHeight, alignment, nullptr);
}

void CGUISkin::drawColored3DTabBody(IGUIElement *, bool border, bool background, const core::rect<s32> &r,
		const core::rect<s32> *clip, s32 tabHeight, EGUI_ALIGNMENT alignment, const video::SColor *colors)
{
	if (!Driver)
		return;
	const video::SColor *c = colors ? colors : Colors;
	if (tabHeight == -1)
		tabHeight = Sizes[EGDS_BUTTON_HEIGHT];
	const s32 h = tabHeight + 2;
	const s32 x1 = r.UpperLeftCorner.X, y1 = r.UpperLeftCorner.Y;
	const s32 x2 = r.LowerRightCorner.X, y2 = r.LowerRightCorner.Y;
	if (alignment == EGUIA_UPPERLEFT) {
		if (border) {
			fill(PaneRect(x1, y1 + h, x1 + 1, y2), c[EGDC_3D_HIGH_LIGHT], clip);
			fill(PaneRect(x2 - 1, y1 + h, x2, y2), c[EGDC_3D_SHADOW], clip);
			fill(PaneRect(x1, y2 - 1, x2, y2), c[EGDC_3D_SHADOW], clip);
		}
		if (background)
			fill(PaneRect(x1 + 1, y1 + h, x2 - 1, y2 - 1), c[EGDC_3D_FACE], clip);
	} else {
		if (border) {
			fill(PaneRect(x1, y1, x1 + 1, y2 - h), c[EGDC_3D_HIGH_LIGHT], clip);
			fill(PaneRect(x2 - 1, y1, x2, y2 - h), c[EGDC_3D_SHADOW], clip);
			fill(PaneRect(x1, y1, x2, y1 + 1), c[EGDC_3D_HIGH_LIGHT], clip);
		}
		if (background)
			fill(PaneRect(x1 + 1, y1 - 1, x2 - 1, y2 - h), c[EGDC_3D_FACE], clip);
	}
}

void CGUISkin::drawIcon(IGUIElement *element, EGUI_DEFAULT_ICON icon, const core::vector2d<s32> position,
		u32 starttime, u32 currenttime, bool loop, const core::rect<s32> *clip)
{
	drawColoredIcon(element, icon, position, starttime, currenttime, loop, clip, nullptr);
}

void CGUISkin::drawColoredIcon(IGUIElement *element, EGUI_DEFAULT_ICON icon, const core::vector2d<s32> position,
		u32 starttime, u32 currenttime, bool loop, const core::rect<s32> *clip, const video::SColor *colors)
{
	if (!SpriteBank || !isSkinIndexInRange(icon, EGDI_COUNT))
		return;
	const video::SColor *c = colors ? colors : Colors;
	const bool grey = element && !element->isEnabled();
	SpriteBank->draw2DSprite(Icons[icon], position, clip, c[grey ? EGDC_GRAY_WINDOW_SYMBOL : EGDC_WINDOW_SYMBOL],
			starttime, currenttime, loop, true);
}

void CGUISkin::draw2DRectangle(IGUIElement *, const video::SColor &color, const core::rect<s32> &pos,
		const core::rect<s32> *clip)
{
	if (Driver)
		Driver->draw2DRectangle(color, pos, clip);
}

} // namespace gui
} // namespace engine
