// The toolkit's static text.
#pragma once

#include <vector>

#include "engine/gui/IGUIStaticText.h"

namespace engine
{
namespace gui
{

class CGUIStaticText : public IGUIStaticText
{
public:
	CGUIStaticText(const wchar_t *text, bool border, IGUIEnvironment *environment, IGUIElement *parent, s32 id,
			const core::rect<s32> &rectangle, bool background = false);
	~CGUIStaticText() override;

	void updateAbsolutePosition() override;
	void draw() override;
	void setText(const wchar_t *text) override;

	void setOverrideFont(IGUIFont *font = nullptr) override;
	IGUIFont *getOverrideFont() const override { return OverrideFont; }
	IGUIFont *getActiveFont() const override;
	void setOverrideColor(video::SColor color) override;
	video::SColor getOverrideColor() const override { return OverrideColor; }
	video::SColor getActiveColor() const override;
	void enableOverrideColor(bool enable) override { OverrideColorEnabled = enable; }
	bool isOverrideColorEnabled() const override { return OverrideColorEnabled; }
	void setBackgroundColor(video::SColor color) override;
	void setDrawBackground(bool draw) override { Background = draw; }
	bool isDrawBackgroundEnabled() const override { return Background; }
	video::SColor getBackgroundColor() const override { return BGColor; }
	void setDrawBorder(bool draw) override { Border = draw; }
	bool isDrawBorderEnabled() const override { return Border; }
	void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) override;
	void setWordWrap(bool enable) override;
	bool isWordWrapEnabled() const override { return WordWrap; }
	s32 getTextHeight() const override;
	s32 getTextWidth() const override;
	void setTextRestrainedInside(bool restrainedInside) override { RestrainTextInside = restrainedInside; }
	bool isTextRestrainedInside() const override { return RestrainTextInside; }
	void setRightToLeft(bool rtl) override;
	bool isRightToLeft() const override { return RightToLeft; }

	// Rebuilds the display lines for the current width and font.
	void breakText();
	const std::vector<core::string<wchar_t>> &getBrokenText() const { return BrokenText; }

private:
	void breakLeftToRight(IGUIFont *font, s32 limit);
	void breakRightToLeft(IGUIFont *font, s32 limit);
	s32 lineHeight(IGUIFont *font) const;

	EGUI_ALIGNMENT HAlign = EGUIA_UPPERLEFT;
	EGUI_ALIGNMENT VAlign = EGUIA_UPPERLEFT;
	bool Border;
	bool OverrideColorEnabled = false;
	bool OverrideBGColorEnabled = false;
	bool WordWrap = false;
	bool Background;
	bool RestrainTextInside = true;
	bool RightToLeft = false;
	video::SColor OverrideColor{0x65FFFFFF};
	video::SColor BGColor{0x65D2D2D2};
	IGUIFont *OverrideFont = nullptr;
	IGUIFont *LastBreakFont = nullptr;
	std::vector<core::string<wchar_t>> BrokenText;
};

} // namespace gui
} // namespace engine
