// The toolkit's edit box. The program's own edit box derives from it: its
// constructor sets VScrollBar and ScrollBarWidth and then calls
// calculateFrameRect, breakText and calculateScrollPos; its draw stores a
// background colour in BgColor and calls ours. Every layout routine below
// honours a scroll bar set that way.
#pragma once

#include <vector>

#include "engine/gui/IGUIEditBox.h"

namespace engine
{
class IOSOperator;
namespace gui
{

class IGUIScrollBar;

class CGUIEditBox : public IGUIEditBox
{
public:
	CGUIEditBox(const wchar_t *text, bool border, IGUIEnvironment *environment, IGUIElement *parent, s32 id,
			const core::rect<s32> &rectangle);
	~CGUIEditBox() override;

	bool OnEvent(const SEvent &event) override;
	void updateAbsolutePosition() override;
	void draw() override;
	// Keeps the cursor inside the new text; no event and no length limit.
	void setText(const wchar_t *text) override;
	bool acceptsIME() override;

	void setOverrideFont(IGUIFont *font = nullptr) override;
	IGUIFont *getOverrideFont() const override { return OverrideFont; }
	IGUIFont *getActiveFont() const override;
	void setOverrideColor(video::SColor color) override;
	video::SColor getOverrideColor() const override { return OverrideColor; }
	void enableOverrideColor(bool enable) override { OverrideColorEnabled = enable; }
	bool isOverrideColorEnabled() const override { return OverrideColorEnabled; }
	void setDrawBackground(bool draw) override { Background = draw; }
	bool isDrawBackgroundEnabled() const override { return Background; }
	void setDrawBorder(bool border) override { Border = border; }
	bool isDrawBorderEnabled() const override { return Border; }
	void setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical) override;
	void setWordWrap(bool enable) override;
	bool isWordWrapEnabled() const override { return WordWrap; }
	void setMultiLine(bool enable) override;
	bool isMultiLineEnabled() const override { return MultiLine; }
	void setAutoScroll(bool enable) override { AutoScroll = enable; }
	bool isAutoScrollEnabled() const override { return AutoScroll; }
	void setPasswordBox(bool passwordBox, wchar_t passwordChar = L'*') override;
	bool isPasswordBox() const override { return PasswordBox; }
	bool isWritable() const override { return Writable; }
	void setWritable(bool writable) override;
	core::dimension2d<u32> getTextDimension() override;
	void setMax(u32 max) override;
	u32 getMax() const override { return Max; }
	void setCursorChar(const wchar_t cursorChar) override;
	wchar_t getCursorChar() const override;
	void setCursorBlinkTime(u32 timeMs) override { CursorBlinkTime = timeMs; }
	u32 getCursorBlinkTime() const override { return CursorBlinkTime; }

	// The editing state as the user left it, for callers that restore a
	// box and for tests.
	s32 getCursorIndex() const { return CursorPos; }
	s32 getMarkBegin() const { return MarkBegin; }
	s32 getMarkEnd() const { return MarkEnd; }
	bool isOverwriteMode() const { return OverwriteMode; }
	const std::vector<core::string<wchar_t>> &getBrokenText() const { return BrokenText; }
	const std::vector<s32> &getBrokenTextPositions() const { return BrokenTextPositions; }
	const core::rect<s32> &getFrameRect() const { return FrameRect; }
	s32 getHScrollPos() const { return HScrollPos; }
	s32 getVScrollPos() const { return VScrollPos; }
	// Whether draw() would show the cursor now, by the engine clock.
	bool isCursorBlinkOn() const;

protected:
	// Rebuilds the display lines for the current width and font; also
	// turns each CR LF pair into a single LF.
	void breakText();
	// The text area inside the border, in screen pixels.
	void calculateFrameRect();
	// Scrolls so that the cursor's line and column are inside the frame.
	void calculateScrollPos();
	// Places display line `line` in CurrentTextRect.
	void setTextRect(s32 line);
	void updateVScrollBar();
	// The text index nearest to a screen point.
	s32 getCursorPos(s32 x, s32 y);
	// The display line holding text index pos; 0 when there are none.
	s32 getLineFromPos(s32 pos);
	void setTextMarkers(s32 begin, s32 end);
	void sendGuiEvent(EGUI_EVENT_TYPE type);
	bool processKey(const SEvent &event);
	bool processMouse(const SEvent &event);
	void inputChar(wchar_t c);
	void inputString(const core::string<wchar_t> &str);
	s32 getCtrlKeyWord(s32 pos, s32 direction) const;
	void onKeyControlC(const SEvent &event);
	bool onKeyControlX(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd);
	bool onKeyControlV(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd);
	bool onKeyUpDown(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd, s32 steps);
	bool onKeyBackDelete(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd);
	void processKeyLR(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd);

	// Display lines are read through these, so that a box switched to
	// line mode without lines (no font, or after the password mode)
	// counts as one line holding the whole text from index 0.
	bool hasLineMode() const { return WordWrap || MultiLine; }
	s32 displayLineCount() const;
	s32 displayLineStart(s32 line) const;
	// The text as drawn on that line: masked in a password box.
	const core::string<wchar_t> &displayLineText(s32 line);
	// The line height: "A" with its vertical kerning, at least 1.
	s32 fontLineHeight(IGUIFont *font) const;
	void clampPositions();
	bool hasSelection() const { return MarkBegin != MarkEnd; }
	core::string<wchar_t> selectedText() const;

	bool OverwriteMode = false;
	bool MouseMarking = false;
	bool Border;
	bool Background = true;
	bool OverrideColorEnabled = false;
	bool IgnoreNextMouseUp = false;
	s32 MarkBegin = 0;
	s32 MarkEnd = 0;
	// 0: the skin's colour for the box's state at each draw.
	video::SColor BgColor{0};
	video::SColor OverrideColor{0x65FFFFFF};
	IGUIFont *OverrideFont = nullptr;
	// Not held: only compared, to notice a changed font.
	IGUIFont *LastBreakFont = nullptr;
	IOSOperator *Operator = nullptr;
	u32 BlinkStartTime = 0;
	u32 CursorBlinkTime = 350;
	core::string<wchar_t> CursorChar{L"_"};
	s32 CursorPos = 0;
	s32 HScrollPos = 0;
	s32 VScrollPos = 0;
	u32 Max = 0;
	s32 ScrollBarWidth = 0;
	// Held; set by subclasses.
	IGUIScrollBar *VScrollBar = nullptr;
	bool WordWrap = false;
	bool MultiLine = false;
	bool AutoScroll = true;
	bool PasswordBox = false;
	bool Writable = true;
	wchar_t PasswordChar = L'*';
	EGUI_ALIGNMENT HAlign = EGUIA_UPPERLEFT;
	EGUI_ALIGNMENT VAlign = EGUIA_CENTER;
	std::vector<core::string<wchar_t>> BrokenText;
	std::vector<s32> BrokenTextPositions;
	core::rect<s32> CurrentTextRect{0, 0, 1, 1};
	core::rect<s32> FrameRect;
	// The password box's one masked line, rebuilt when the length changes.
	core::string<wchar_t> MaskedText;
};

} // namespace gui
} // namespace engine
