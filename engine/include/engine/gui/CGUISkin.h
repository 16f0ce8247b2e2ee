// The toolkit's skin: the default look, and the drawing of its panes.
#pragma once

#include "engine/core/string.h"
#include "engine/gui/IGUISkin.h"

namespace engine
{
namespace video
{
class IVideoDriver;
}
namespace gui
{

class CGUISkin : public IGUISkin
{
public:
	// Not held: the driver outlives every skin of its environment.
	explicit CGUISkin(video::IVideoDriver *driver);
	~CGUISkin() override;

	f32 getScale() const override { return Scale; }
	void setScale(f32 scale) override { Scale = scale; }
	video::SColor getColor(EGUI_DEFAULT_COLOR color) const override;
	void setColor(EGUI_DEFAULT_COLOR which, video::SColor newColor) override;
	s32 getSize(EGUI_DEFAULT_SIZE size) const override;
	const wchar_t *getDefaultText(EGUI_DEFAULT_TEXT text) const override;
	void setDefaultText(EGUI_DEFAULT_TEXT which, const wchar_t *newText) override;
	void setSize(EGUI_DEFAULT_SIZE which, s32 size) override;
	IGUIFont *getFont(EGUI_DEFAULT_FONT which = EGDF_DEFAULT) const override;
	void setFont(IGUIFont *font, EGUI_DEFAULT_FONT which = EGDF_DEFAULT) override;
	s32 getBehavior(EGUI_DEFAULT_BEHAVIOR which) const override;
	void setBehavior(EGUI_DEFAULT_BEHAVIOR which, s32 value) override;
	IGUISpriteBank *getSpriteBank() const override { return SpriteBank; }
	void setSpriteBank(IGUISpriteBank *bank) override;
	u32 getIcon(EGUI_DEFAULT_ICON icon) const override;
	void setIcon(EGUI_DEFAULT_ICON icon, u32 index) override;

	void draw3DButtonPaneStandard(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) override;
	void drawColored3DButtonPaneStandard(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, const video::SColor *colors = nullptr) override;
	void draw3DButtonPanePressed(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) override;
	void drawColored3DButtonPanePressed(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, const video::SColor *colors = nullptr) override;
	void draw3DSunkenPane(IGUIElement *element, video::SColor bgcolor, bool flat, bool fillBackGround,
			const core::rect<s32> &rect, const core::rect<s32> *clip = nullptr) override;
	core::rect<s32> draw3DWindowBackground(IGUIElement *element, bool drawTitleBar, video::SColor titleBarColor,
			const core::rect<s32> &rect, const core::rect<s32> *clip = nullptr,
			core::rect<s32> *checkClientArea = nullptr) override;
	void draw3DMenuPane(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) override;
	void draw3DToolBar(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr) override;
	void draw3DTabButton(IGUIElement *element, bool active, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT) override;
	void draw3DTabBody(IGUIElement *element, bool border, bool background, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, s32 tabHeight = -1,
			EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT) override;
	void drawIcon(IGUIElement *element, EGUI_DEFAULT_ICON icon, const core::vector2d<s32> position,
			u32 starttime = 0, u32 currenttime = 0, bool loop = false,
			const core::rect<s32> *clip = nullptr) override;
	void draw2DRectangle(IGUIElement *element, const video::SColor &color, const core::rect<s32> &pos,
			const core::rect<s32> *clip = nullptr) override;

	void drawColored3DSunkenPane(IGUIElement *element, video::SColor bgcolor, bool flat, bool fillBackGround,
			const core::rect<s32> &rect, const core::rect<s32> *clip = nullptr,
			const video::SColor *colors = nullptr);
	core::rect<s32> drawColored3DWindowBackground(IGUIElement *element, bool drawTitleBar,
			video::SColor titleBarColor, const core::rect<s32> &rect, const core::rect<s32> *clip = nullptr,
			core::rect<s32> *checkClientArea = nullptr, const video::SColor *colors = nullptr);
	void drawColored3DMenuPane(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, const video::SColor *colors = nullptr);
	void drawColored3DToolBar(IGUIElement *element, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, const video::SColor *colors = nullptr);
	void drawColored3DTabButton(IGUIElement *element, bool active, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT,
			const video::SColor *colors = nullptr);
	void drawColored3DTabBody(IGUIElement *element, bool border, bool background, const core::rect<s32> &rect,
			const core::rect<s32> *clip = nullptr, s32 tabHeight = -1,
			EGUI_ALIGNMENT alignment = EGUIA_UPPERLEFT, const video::SColor *colors = nullptr);
	void drawColoredIcon(IGUIElement *element, EGUI_DEFAULT_ICON icon, const core::vector2d<s32> position,
			u32 starttime = 0, u32 currenttime = 0, bool loop = false, const core::rect<s32> *clip = nullptr,
			const video::SColor *colors = nullptr);
	// out must hold EGDC_COUNT colours.
	void getColors(video::SColor *out) const;

private:
	void fill(const core::rect<s32> &r, video::SColor c, const core::rect<s32> *clip);

	f32 Scale = 1.0f;
	video::SColor Colors[EGDC_COUNT];
	s32 Sizes[EGDS_COUNT];
	u32 Icons[EGDI_COUNT];
	IGUIFont *Fonts[EGDF_COUNT] = {};
	s32 Behaviors[EGDB_COUNT] = {};
	IGUISpriteBank *SpriteBank = nullptr;
	core::string<wchar_t> Texts[EGDT_COUNT];
	video::IVideoDriver *Driver;
};

} // namespace gui
} // namespace engine
