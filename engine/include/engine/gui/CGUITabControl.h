// The toolkit's tab pages and tab control. Pages are children of the
// control and also held in its list, so each page carries two references
// while it belongs to the control.
#pragma once

#include <vector>

#include "engine/gui/IGUITabControl.h"

namespace engine
{
namespace gui
{

class IGUIButton;
class IGUIFont;

class CGUITab : public IGUITab
{
public:
	CGUITab(IGUIEnvironment *environment, IGUIElement *parent, const core::rect<s32> &rectangle, s32 id);

	void draw() override;
	void setDrawBackground(bool draw = true) override { DrawBackground = draw; }
	void setBackgroundColor(video::SColor c) override { BackgroundColor = c; }
	bool isDrawingBackground() const override { return DrawBackground; }
	video::SColor getBackgroundColor() const override { return BackgroundColor; }
	void setTextColor(video::SColor c) override;
	video::SColor getTextColor() const override;

private:
	video::SColor BackgroundColor{0};
	bool TextColorSet = false;
	video::SColor TextColor{0};
	bool DrawBackground = false;
};

class CGUITabControl : public IGUITabControl
{
public:
	CGUITabControl(IGUIEnvironment *environment, IGUIElement *parent, const core::rect<s32> &rectangle,
			bool fillBackground = true, bool border = true, s32 id = -1);
	~CGUITabControl() override;

	bool OnEvent(const SEvent &event) override;
	void draw() override;
	void removeChild(IGUIElement *child) override;
	void updateAbsolutePosition() override;

	IGUITab *addTab(const wchar_t *caption, s32 id = -1) override;
	s32 addTab(IGUITab *tab) override;
	IGUITab *insertTab(s32 index, const wchar_t *caption, s32 id = -1) override;
	s32 insertTab(s32 index, IGUITab *tab, bool serializationMode = false) override;
	void removeTab(s32 index) override;
	void clear() override;
	s32 getTabCount() const override { return static_cast<s32>(Tabs.size()); }
	IGUITab *getTab(s32 index) const override;
	s32 getTabIndex(const IGUIElement *tab) const override;
	bool setActiveTab(s32 index) override;
	bool setActiveTab(IGUITab *tab) override;
	s32 getActiveTab() const override { return ActiveTab; }
	s32 getTabAt(s32 xpos, s32 ypos) const override;
	void setTabHeight(s32 height) override;
	s32 getTabHeight() const override { return TabHeight; }
	void setTabMaxWidth(s32 width) override { TabMaxWidth = width; }
	s32 getTabMaxWidth() const override { return TabMaxWidth; }
	void setTabVerticalAlignment(EGUI_ALIGNMENT alignment) override;
	EGUI_ALIGNMENT getTabVerticalAlignment() const override { return TabVerticalAlignment; }
	void setTabExtraWidth(s32 extraWidth) override;
	s32 getTabExtraWidth() const override { return TabExtraWidth; }

	// The arrow buttons and the first tab of the row, for tests.
	IGUIButton *getScrollLeftButton() const { return ScrollLeftButton; }
	IGUIButton *getScrollRightButton() const { return ScrollRightButton; }
	bool areScrollButtonsShown() const { return ScrollButtonsShown; }
	s32 getFirstVisibleTab() const { return FirstVisibleTab; }

private:
	void refreshSprites();
	core::rect<s32> calcTabPos() const;
	void recalculateScrollBar();
	void recalculateScrollButtonPlacement();
	void setVisibleTab(s32 index);
	void removeTabButNotChild(s32 index);
	void scrollLeft();
	void scrollRight();
	bool needScrollControl(s32 startIndex = 0, bool withScrollControl = false, s32 *pos_rightmost = nullptr) const;
	s32 calcTabWidth(IGUIFont *font, const wchar_t *text) const;
	s32 calculateScrollIndexFromActive();
	IGUIFont *rowFont() const;
	// A new page with the control's page rectangle and alignments.
	IGUITab *makeTab(const wchar_t *caption, s32 id);
	void sendTabChanged();

	std::vector<IGUITab *> Tabs;
	s32 ActiveTab = -1;
	bool HasBorder;
	bool FillBody;
	bool ScrollButtonsShown = false;
	s32 TabHeight = 0;
	EGUI_ALIGNMENT TabVerticalAlignment = EGUIA_UPPERLEFT;
	IGUIButton *ScrollLeftButton = nullptr;
	IGUIButton *ScrollRightButton = nullptr;
	s32 TabMaxWidth = 0;
	s32 FirstVisibleTab = 0;
	s32 TabExtraWidth = 20;
};

} // namespace gui
} // namespace engine
