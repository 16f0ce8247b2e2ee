// The toolkit's scroll bar. The program's own scroll bar derives from it,
// replaces the arrow buttons with its own and calls refreshControls.
#pragma once

#include "engine/gui/IGUIScrollBar.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace gui
{

class IGUIButton;

class CGUIScrollBar : public IGUIScrollBar
{
public:
	enum ArrowVisibility : s32
	{
		// No arrows and no room kept for them.
		HIDE = 0,
		// Arrows even on a short bar.
		SHOW = 1,
		// Arrows unless the bar is shorter than four times its thickness.
		DEFAULT = 2,
	};

	CGUIScrollBar(IGUIEnvironment *environment, IGUIElement *parent, s32 id, core::rect<s32> rectangle,
			bool horizontal, bool noclip = false);
	~CGUIScrollBar() override;

	bool OnEvent(const SEvent &event) override;
	void updateAbsolutePosition() override;
	void draw() override;
	void OnPostRender(u32 timeMs) override;

	void setMax(s32 max) override;
	s32 getMax() const override { return Max; }
	void setMin(s32 min) override;
	s32 getMin() const override { return Min; }
	s32 getSmallStep() const override { return SmallStep; }
	void setSmallStep(s32 step) override;
	s32 getLargeStep() const override { return LargeStep; }
	void setLargeStep(s32 step) override;
	s32 getPos() const override { return Pos; }
	void setPos(s32 pos) override;
	s32 getTargetPos() const override;
	void setPosInterpolated(s32 pos) override;
	void setPageSize(s32 size) override;
	s32 getPageSize() const { return PageSize; }

	void setArrowsVisible(ArrowVisibility visible);
	ArrowVisibility getArrowsVisible() const { return ArrowsVisible; }
	// Thumb geometry for tests and the program's subclass.
	s32 getDrawPos() const { return DrawPos; }
	s32 getDrawHeight() const { return DrawHeight; }
	s32 getButtonSize() const { return ButtonSize; }
	IGUIButton *getUpButton() const { return UpButton; }
	IGUIButton *getDownButton() const { return DownButton; }

protected:
	// Makes missing arrow buttons and lays both out; any IGUIButton works.
	void refreshControls();
	s32 getPosFromMousePos(const core::vector2d<s32> &p) const;
	// setPos, and the change event when the position moved.
	void setPosAndSend(s32 pos);
	void setPosRaw(s32 pos);
	void updatePos();
	void interpolatePos(u32 elapsed);
	void handleAutoScroll(u32 elapsed);
	void sendChanged();
	s32 barLength() const;
	s32 barThickness() const;

	IGUIButton *UpButton = nullptr;
	IGUIButton *DownButton = nullptr;
	ArrowVisibility ArrowsVisible = DEFAULT;
	core::rect<s32> SliderRect;
	bool Dragging = false;
	bool Horizontal;
	bool DraggedBySlider = false;
	s32 Pos = 0;
	s32 DrawPos = 0;
	s32 DrawHeight = 0;
	s32 ButtonSize = 0;
	s32 DragOffset = 0;
	s32 Min = 0;
	s32 Max = 100;
	s32 SmallStep = 10;
	s32 LargeStep = 50;
	s32 PageSize = -1;
	s32 DesiredPos = 0;
	u32 LastChange = 0;
	video::SColor CurrentIconColor{0};
	s32 TargetPos = 0;
	bool Interpolating = false;
	u32 LastTime = 0;
	u32 AutoScrollTime = 0;
};

} // namespace gui
} // namespace engine
