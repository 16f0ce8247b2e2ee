// The edit box's text model, line breaking, layout, scrolling and drawing.
// Its input handling (keys, mouse, typed text, clipboard) is in
// gui_edit_box_input.cpp.
#include "engine/gui/CGUIEditBox.h"

#include <algorithm>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUISkin.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/os/IOSOperator.h"
#include "engine/os/timer.h"

namespace engine
{
namespace gui
{

namespace
{

// Room kept free at the right of word-wrapped lines, in pixels.
constexpr s32 k_edit_box_wrap_margin = 10;

s32 editTextWidth(IGUIFont *font, const core::string<wchar_t> &s)
{
	return static_cast<s32>(font->getDimension(s.c_str()).Width);
}

// The length of the longest piece of word from `from` on that is at most
// limit pixels wide, and at least one character. The search starts at a
// guess (the last piece's length: pieces of one word are alike) and
// brackets the answer from there, so cutting a word costs a few measures
// of a line's worth per piece, about what measuring the word once does.
u32 editFittingPiece(IGUIFont *font, const core::string<wchar_t> &word, u32 from, s32 limit, u32 guess)
{
	const u32 left = word.size() - from;
	const auto fits = [&](u32 n) {
		return editTextWidth(font, word.subString(from, static_cast<s32>(n))) <= limit;
	};
	// low fits (or is the one character a piece has at least); high + 1
	// does not fit (or is past the word).
	u32 low = 1, high = left;
	const u32 start = std::clamp<u32>(guess, 1, left);
	u32 step = std::max<u32>(1, start / 8);
	if (fits(start)) {
		low = start;
		while (low < left) {
			const u32 next = std::min(left, low + step);
			if (!fits(next)) {
				high = next - 1;
				break;
			}
			low = next;
			step *= 2;
		}
	} else {
		high = start - 1;
		while (high > 1) {
			const u32 next = high > step ? high - step : 1;
			if (fits(next)) {
				low = next;
				break;
			}
			high = next - 1;
			step *= 2;
		}
	}
	while (low < high) {
		const u32 mid = low + (high - low + 1) / 2;
		if (fits(mid))
			low = mid;
		else
			high = mid - 1;
	}
	return low;
}

bool editRectsOverlap(const core::rect<s32> &a, const core::rect<s32> &b)
{
	return a.LowerRightCorner.X > b.UpperLeftCorner.X && a.UpperLeftCorner.X < b.LowerRightCorner.X &&
			a.LowerRightCorner.Y > b.UpperLeftCorner.Y && a.UpperLeftCorner.Y < b.LowerRightCorner.Y;
}

// Lines longer than this are drawn from their first visible character to
// their last: a box may hold megabytes on one line, of which a frame shows
// a few dozen characters.
constexpr u32 k_edit_box_slice_min_length = 256;

void drawVisibleText(IGUIFont *font, const core::string<wchar_t> &text, const core::rect<s32> &place,
		video::SColor color, const core::rect<s32> &clip)
{
	const std::wstring &s = text.str();
	if (text.size() < k_edit_box_slice_min_length || s.find_first_of(L"\r\n") != std::wstring::npos) {
		font->draw(text, place, color, false, true, &clip);
		return;
	}
	s32 first = font->getCharacterFromPos(text.c_str(), clip.UpperLeftCorner.X - place.UpperLeftCorner.X);
	if (first < 0)
		return;
	s32 last = font->getCharacterFromPos(text.c_str(), clip.LowerRightCorner.X - place.UpperLeftCorner.X);
	if (last < 0)
		last = static_cast<s32>(text.size()) - 1;
	// A character of margin on each side keeps glyphs that overhang
	// their neighbours.
	first = std::max(first - 1, 0);
	last = std::min(last + 1, static_cast<s32>(text.size()) - 1);
	core::rect<s32> slicePlace = place;
	slicePlace.UpperLeftCorner.X += editTextWidth(font, text.subString(0, first));
	font->draw(text.subString(static_cast<u32>(first), last - first + 1), slicePlace, color, false, true, &clip);
}

} // namespace

CGUIEditBox::CGUIEditBox(const wchar_t *text, bool border, IGUIEnvironment *environment, IGUIElement *parent,
		s32 id, const core::rect<s32> &rectangle) :
	IGUIEditBox(environment, parent, id, rectangle),
	Border(border),
	FrameRect(rectangle)
{
	Text = text;
	if (Environment) {
		Operator = Environment->getOSOperator();
		if (Operator)
			Operator->grab();
	}
	setTabStop(true);
	setTabOrder(-1);
	calculateFrameRect();
	breakText();
	calculateScrollPos();
}

CGUIEditBox::~CGUIEditBox()
{
	if (VScrollBar)
		VScrollBar->drop();
	if (OverrideFont)
		OverrideFont->drop();
	if (Operator)
		Operator->drop();
}

void CGUIEditBox::setText(const wchar_t *text)
{
	Text = text;
	clampPositions();
	HScrollPos = 0;
	breakText();
}

bool CGUIEditBox::acceptsIME()
{
	return isEnabled() && Writable;
}

void CGUIEditBox::setOverrideFont(IGUIFont *font)
{
	if (OverrideFont == font)
		return;
	if (OverrideFont)
		OverrideFont->drop();
	OverrideFont = font;
	if (OverrideFont)
		OverrideFont->grab();
	breakText();
}

IGUIFont *CGUIEditBox::getActiveFont() const
{
	if (OverrideFont)
		return OverrideFont;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	return skin ? skin->getFont() : nullptr;
}

void CGUIEditBox::setOverrideColor(video::SColor color)
{
	OverrideColor = color;
	OverrideColorEnabled = true;
}

void CGUIEditBox::setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical)
{
	HAlign = horizontal;
	VAlign = vertical;
}

void CGUIEditBox::setWordWrap(bool enable)
{
	WordWrap = enable;
	breakText();
}

void CGUIEditBox::setMultiLine(bool enable)
{
	MultiLine = enable;
	breakText();
}

void CGUIEditBox::setPasswordBox(bool passwordBox, wchar_t passwordChar)
{
	PasswordBox = passwordBox;
	if (PasswordBox) {
		PasswordChar = passwordChar;
		setMultiLine(false);
		setWordWrap(false);
		BrokenText.clear();
		BrokenTextPositions.clear();
	} else {
		// Lines left behind by the password mode would name text that is
		// no longer shown that way.
		breakText();
	}
}

void CGUIEditBox::setWritable(bool writable)
{
	Writable = writable;
	setTabStop(writable);
}

void CGUIEditBox::setMax(u32 max)
{
	Max = max;
	if (Max != 0 && Text.size() > Max) {
		Text = Text.subString(0, static_cast<s32>(Max));
		// The cursor and the selection must not point past the shortened
		// text, nor the display lines show what was cut.
		clampPositions();
		breakText();
	}
}

void CGUIEditBox::setCursorChar(const wchar_t cursorChar)
{
	CursorChar = core::string<wchar_t>(&cursorChar, 1);
}

wchar_t CGUIEditBox::getCursorChar() const
{
	return CursorChar.empty() ? 0 : CursorChar[0];
}

void CGUIEditBox::updateAbsolutePosition()
{
	const core::rect<s32> before = AbsoluteRect;
	IGUIElement::updateAbsolutePosition();
	if (before != AbsoluteRect) {
		calculateFrameRect();
		breakText();
		calculateScrollPos();
	}
}

void CGUIEditBox::sendGuiEvent(EGUI_EVENT_TYPE type)
{
	if (!Parent)
		return;
	SEvent e(EET_GUI_EVENT);
	e.GUIEvent.Caller = this;
	e.GUIEvent.Element = nullptr;
	e.GUIEvent.EventType = type;
	Parent->OnEvent(e);
}

void CGUIEditBox::clampPositions()
{
	const s32 size = static_cast<s32>(Text.size());
	CursorPos = std::clamp(CursorPos, 0, size);
	MarkBegin = std::clamp(MarkBegin, 0, size);
	MarkEnd = std::clamp(MarkEnd, 0, size);
}

core::string<wchar_t> CGUIEditBox::selectedText() const
{
	const s32 size = static_cast<s32>(Text.size());
	const s32 lo = std::clamp(std::min(MarkBegin, MarkEnd), 0, size);
	const s32 hi = std::clamp(std::max(MarkBegin, MarkEnd), 0, size);
	return Text.subString(static_cast<u32>(lo), hi - lo);
}

s32 CGUIEditBox::fontLineHeight(IGUIFont *font) const
{
	const s32 h = static_cast<s32>(font->getDimension(L"A").Height) + font->getKerning(L'A', 0).Y;
	// An empty font must not turn page sizes into divisions by zero.
	return std::max(h, 1);
}

s32 CGUIEditBox::displayLineCount() const
{
	if (hasLineMode() && !BrokenText.empty())
		return static_cast<s32>(BrokenText.size());
	return 1;
}

s32 CGUIEditBox::displayLineStart(s32 line) const
{
	if (!hasLineMode() || BrokenTextPositions.empty())
		return 0;
	line = std::clamp(line, 0, static_cast<s32>(BrokenTextPositions.size()) - 1);
	return BrokenTextPositions[static_cast<size_t>(line)];
}

const core::string<wchar_t> &CGUIEditBox::displayLineText(s32 line)
{
	if (PasswordBox) {
		if (MaskedText.size() != Text.size())
			MaskedText = core::string<wchar_t>(std::wstring(Text.size(), PasswordChar));
		return MaskedText;
	}
	if (!hasLineMode() || BrokenText.empty())
		return Text;
	line = std::clamp(line, 0, static_cast<s32>(BrokenText.size()) - 1);
	return BrokenText[static_cast<size_t>(line)];
}

s32 CGUIEditBox::getLineFromPos(s32 pos)
{
	if (!hasLineMode() || BrokenTextPositions.empty())
		return 0;
	const auto after = std::upper_bound(BrokenTextPositions.begin(), BrokenTextPositions.end(), pos);
	return std::max(static_cast<s32>(after - BrokenTextPositions.begin()) - 1, 0);
}

void CGUIEditBox::calculateFrameRect()
{
	FrameRect = AbsoluteRect;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (skin && Border) {
		const s32 dx = skin->getSize(EGDS_TEXT_DISTANCE_X) + 1;
		const s32 dy = skin->getSize(EGDS_TEXT_DISTANCE_Y) + 1;
		FrameRect.UpperLeftCorner.X += dx;
		FrameRect.LowerRightCorner.X -= dx;
		FrameRect.UpperLeftCorner.Y += dy;
		FrameRect.LowerRightCorner.Y -= dy;
	}
	updateVScrollBar();
}

void CGUIEditBox::breakText()
{
	if (!hasLineMode() || PasswordBox)
		return;
	BrokenText.clear();
	BrokenTextPositions.clear();
	IGUIFont *font = getActiveFont();
	if (!font)
		return;
	LastBreakFont = font;

	// A CR LF pair becomes its LF, in one pass so that pasted texts of
	// many lines stay linear; positions after a removed CR move back.
	if (Text.findFirst(L'\r') >= 0) {
		const std::wstring &old = Text.str();
		std::wstring joined;
		joined.reserve(old.size());
		s32 cursorShift = 0, beginShift = 0, endShift = 0;
		for (size_t i = 0; i < old.size(); ++i) {
			if (old[i] == L'\r' && i + 1 < old.size() && old[i + 1] == L'\n') {
				const s32 at = static_cast<s32>(i);
				cursorShift += CursorPos > at;
				beginShift += MarkBegin > at;
				endShift += MarkEnd > at;
				continue;
			}
			joined.push_back(old[i]);
		}
		if (joined.size() != old.size()) {
			Text = std::move(joined);
			CursorPos -= cursorShift;
			MarkBegin -= beginShift;
			MarkEnd -= endShift;
		}
	}

	const s32 limit = RelativeRect.getWidth() - (VScrollBar ? ScrollBarWidth : 0) - k_edit_box_wrap_margin;
	core::string<wchar_t> line, word, whitespace;
	s32 length = 0;
	s32 lineStart = 0;
	const u32 size = Text.size();
	// The index one past the end stands for the terminator, so the last
	// word is measured whole like every other.
	for (u32 i = 0; i <= size; ++i) {
		wchar_t c = i < size ? Text[i] : 0;
		bool lineBreak = false;
		if (c == L'\r' || c == L'\n') {
			if (MultiLine) {
				lineBreak = true;
				c = 0;
			}
			// Without multi-line a line end only ends a word; it stays in
			// the line's text so that columns keep matching the text.
		}
		if (c != L' ' && c != 0 && c != L'\r' && c != L'\n') {
			word += c;
			continue;
		}
		const s32 ws = editTextWidth(font, whitespace);
		const s32 ww = editTextWidth(font, word);
		const bool atEnd = i == size;
		if (WordWrap && limit > 0 && ww > limit) {
			// A word wider than a whole line (a long path, say) would run
			// past the edge and out of sight: it starts a line and is cut
			// into pieces as wide as a line. The text stays as it is.
			if (!line.empty()) {
				BrokenText.push_back(line);
				BrokenTextPositions.push_back(lineStart);
			}
			lineStart = static_cast<s32>(i - word.size());
			u32 from = 0;
			u32 piece = std::max<u32>(1, static_cast<u32>(u64(limit) * word.size() / u64(ww)));
			for (;;) {
				piece = editFittingPiece(font, word, from, limit, piece);
				if (from + piece >= word.size())
					break;
				BrokenText.push_back(word.subString(from, static_cast<s32>(piece)));
				BrokenTextPositions.push_back(lineStart);
				lineStart += static_cast<s32>(piece);
				from += piece;
			}
			line = word.subString(from, static_cast<s32>(word.size() - from));
			length = editTextWidth(font, line);
		} else if (WordWrap && length + ws + ww > limit && !line.empty() && !(atEnd && word.empty())) {
			BrokenText.push_back(line);
			BrokenTextPositions.push_back(lineStart);
			lineStart = static_cast<s32>(i - word.size());
			line = word;
			length = ww;
		} else {
			line += whitespace;
			line += word;
			length += ws + ww;
		}
		word.clear();
		whitespace.clear();
		if (lineBreak) {
			BrokenText.push_back(line);
			BrokenTextPositions.push_back(lineStart);
			lineStart = static_cast<s32>(i + 1);
			line.clear();
			length = 0;
		} else if (c != 0) {
			whitespace = core::string<wchar_t>(&c, 1);
		}
	}
	BrokenText.push_back(line);
	BrokenTextPositions.push_back(lineStart);
}

void CGUIEditBox::setTextRect(s32 line)
{
	if (line < 0)
		return;
	IGUIFont *font = getActiveFont();
	if (!font)
		return;
	const core::dimension2d<u32> d = font->getDimension(displayLineText(line).c_str());
	const s32 width = static_cast<s32>(d.Width);
	const s32 lineCount = displayLineCount();
	const s32 height = hasLineMode() ? static_cast<s32>(d.Height) : AbsoluteRect.getHeight();
	const s32 pitch = height + font->getKerning(L'A', 0).Y;
	const s32 frameWidth = FrameRect.getWidth();
	const s32 frameHeight = FrameRect.getHeight();

	s32 left = 0, right = width;
	if (HAlign == EGUIA_LOWERRIGHT) {
		left = frameWidth - width;
		right = frameWidth;
	} else if (HAlign == EGUIA_CENTER) {
		left = frameWidth / 2 - width / 2;
		right = frameWidth / 2 + width / 2;
	}
	s32 y = line * pitch;
	if (VAlign == EGUIA_LOWERRIGHT)
		y = (line - lineCount) * pitch + frameHeight;
	else if (VAlign == EGUIA_CENTER)
		y = line * pitch - (lineCount * pitch) / 2 + frameHeight / 2;

	CurrentTextRect.UpperLeftCorner.X = FrameRect.UpperLeftCorner.X + left - HScrollPos;
	CurrentTextRect.UpperLeftCorner.Y = FrameRect.UpperLeftCorner.Y + y - VScrollPos;
	CurrentTextRect.LowerRightCorner.X = FrameRect.UpperLeftCorner.X + right - HScrollPos;
	CurrentTextRect.LowerRightCorner.Y = CurrentTextRect.UpperLeftCorner.Y + pitch;
}

core::dimension2d<u32> CGUIEditBox::getTextDimension()
{
	if (!getActiveFont())
		return core::dimension2d<u32>(0, 0);
	setTextRect(0);
	core::rect<s32> all = CurrentTextRect;
	const s32 lines = displayLineCount();
	for (s32 i = 1; i < lines; ++i) {
		setTextRect(i);
		all.UpperLeftCorner.X = std::min(all.UpperLeftCorner.X, CurrentTextRect.UpperLeftCorner.X);
		all.UpperLeftCorner.Y = std::min(all.UpperLeftCorner.Y, CurrentTextRect.UpperLeftCorner.Y);
		all.LowerRightCorner.X = std::max(all.LowerRightCorner.X, CurrentTextRect.LowerRightCorner.X);
		all.LowerRightCorner.Y = std::max(all.LowerRightCorner.Y, CurrentTextRect.LowerRightCorner.Y);
	}
	return core::dimension2d<u32>(static_cast<u32>(std::max(all.getWidth(), 0)),
			static_cast<u32>(std::max(all.getHeight(), 0)));
}

void CGUIEditBox::updateVScrollBar()
{
	if (!VScrollBar)
		return;

	// The user moved the bar: follow it.
	if (VScrollBar->getPos() != VScrollPos) {
		const s32 delta = VScrollBar->getPos() - VScrollPos;
		CurrentTextRect.UpperLeftCorner.Y -= delta;
		CurrentTextRect.LowerRightCorner.Y -= delta;
		const s32 textHeight = static_cast<s32>(getTextDimension().Height);
		const s32 scrollMax = FrameRect.UpperLeftCorner.Y - FrameRect.LowerRightCorner.Y + textHeight;
		if (scrollMax == VScrollBar->getMax()) {
			VScrollPos = VScrollBar->getPos();
		} else {
			VScrollBar->setMax(scrollMax);
			VScrollBar->setPageSize(textHeight);
			calculateScrollPos();
		}
	}

	const s32 textHeight = static_cast<s32>(getTextDimension().Height);
	if (FrameRect.getHeight() < textHeight) {
		FrameRect.LowerRightCorner.X -= ScrollBarWidth;
		const s32 scrollMax = FrameRect.UpperLeftCorner.Y - FrameRect.LowerRightCorner.Y + textHeight;
		if (scrollMax != VScrollBar->getMax()) {
			VScrollBar->setMax(scrollMax);
			VScrollBar->setPageSize(textHeight);
		}
		if (!VScrollBar->isVisible())
			VScrollBar->setVisible(true);
	} else if (VScrollBar->isVisible()) {
		VScrollBar->setVisible(false);
		VScrollPos = 0;
		VScrollBar->setPos(0);
		VScrollBar->setMax(1);
		VScrollBar->setPageSize(textHeight);
	}
}

void CGUIEditBox::calculateScrollPos()
{
	if (!AutoScroll)
		return;
	IGUIFont *font = getActiveFont();
	if (!font)
		return;

	const s32 cursorLine = getLineFromPos(CursorPos);
	setTextRect(cursorLine);

	const core::string<wchar_t> &lineText = displayLineText(cursorLine);
	const s32 column = std::clamp(CursorPos - displayLineStart(cursorLine), 0, static_cast<s32>(lineText.size()));
	const s32 cursorWidth = editTextWidth(font, CursorChar);
	const s32 cursorStart = editTextWidth(font, lineText.subString(0, column));
	const s32 lineWidth = editTextWidth(font, lineText);

	if (lineWidth < FrameRect.getWidth()) {
		HScrollPos = 0;
		setTextRect(cursorLine);
	}
	if (CurrentTextRect.UpperLeftCorner.X + cursorStart < FrameRect.UpperLeftCorner.X) {
		HScrollPos += CurrentTextRect.UpperLeftCorner.X + cursorStart - FrameRect.UpperLeftCorner.X;
		setTextRect(cursorLine);
	} else {
		const s32 cursorEnd = CurrentTextRect.UpperLeftCorner.X + cursorStart + cursorWidth;
		if (cursorEnd > FrameRect.LowerRightCorner.X) {
			HScrollPos += cursorEnd - FrameRect.LowerRightCorner.X;
			setTextRect(cursorLine);
		}
	}

	if (hasLineMode()) {
		const s32 lineHeight = fontLineHeight(font);
		if (lineHeight < FrameRect.getHeight()) {
			setTextRect(0);
			if (VAlign == EGUIA_LOWERRIGHT || CurrentTextRect.UpperLeftCorner.Y <= FrameRect.UpperLeftCorner.Y) {
				if (VAlign != EGUIA_UPPERLEFT) {
					setTextRect(displayLineCount() - 1);
					if (CurrentTextRect.LowerRightCorner.Y < FrameRect.LowerRightCorner.Y)
						VScrollPos += CurrentTextRect.LowerRightCorner.Y - FrameRect.LowerRightCorner.Y;
				}
			} else {
				VScrollPos = 0;
			}
			setTextRect(cursorLine);
			if (CurrentTextRect.UpperLeftCorner.Y < FrameRect.UpperLeftCorner.Y) {
				VScrollPos += CurrentTextRect.UpperLeftCorner.Y - FrameRect.UpperLeftCorner.Y;
				setTextRect(cursorLine);
			} else if (CurrentTextRect.LowerRightCorner.Y > FrameRect.LowerRightCorner.Y) {
				VScrollPos += CurrentTextRect.LowerRightCorner.Y - FrameRect.LowerRightCorner.Y;
				setTextRect(cursorLine);
			}
		} else {
			VScrollPos = 0;
			setTextRect(cursorLine);
			const s32 top = CurrentTextRect.UpperLeftCorner.Y;
			if (VAlign == EGUIA_LOWERRIGHT)
				VScrollPos = top + lineHeight - FrameRect.LowerRightCorner.Y;
			else if (VAlign == EGUIA_CENTER)
				VScrollPos = top + lineHeight / 2 - (FrameRect.UpperLeftCorner.Y + FrameRect.getHeight() / 2);
			else
				VScrollPos = top - FrameRect.UpperLeftCorner.Y;
			setTextRect(cursorLine);
		}
	}

	if (VScrollBar)
		VScrollBar->setPos(VScrollPos);
}

s32 CGUIEditBox::getCursorPos(s32 x, s32 y)
{
	IGUIFont *font = getActiveFont();
	if (!font)
		return 0;
	const s32 lines = displayLineCount();
	s32 found = -1;
	for (s32 i = 0; i < lines; ++i) {
		setTextRect(i);
		if (i == 0 && y < CurrentTextRect.UpperLeftCorner.Y)
			y = CurrentTextRect.UpperLeftCorner.Y;
		if (i == lines - 1 && y > CurrentTextRect.LowerRightCorner.Y)
			y = CurrentTextRect.LowerRightCorner.Y;
		if (y >= CurrentTextRect.UpperLeftCorner.Y && y <= CurrentTextRect.LowerRightCorner.Y) {
			found = i;
			break;
		}
	}
	if (found < 0)
		return 0;

	const core::string<wchar_t> &lineText = displayLineText(found);
	const s32 left = CurrentTextRect.UpperLeftCorner.X;
	// Clicks count a little to the right of the pointer, so that a click
	// on a glyph's right half lands after it.
	constexpr s32 k_click_offset = 3;
	s32 index = font->getCharacterFromPos(lineText.c_str(), std::max(x + k_click_offset, left) - left);
	if (index < 0)
		index = static_cast<s32>(lineText.size());
	return std::clamp(displayLineStart(found) + index, 0, static_cast<s32>(Text.size()));
}

bool CGUIEditBox::isCursorBlinkOn() const
{
	if (CursorBlinkTime == 0)
		return true;
	const u64 elapsed = static_cast<u32>(os::Timer::getTime() - BlinkStartTime);
	return elapsed % (2 * static_cast<u64>(CursorBlinkTime)) < CursorBlinkTime;
}

void CGUIEditBox::draw()
{
	if (!IsVisible)
		return;
	const bool focused = Environment && Environment->hasFocus(this, false);
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;

	video::SColor background = BgColor;
	if (background.color == 0)
		background = skin->getColor(!isEnabled() ? EGDC_GRAY_EDITABLE
						: focused	      ? EGDC_FOCUSED_EDITABLE
									      : EGDC_EDITABLE);
	if (!Border && Background)
		skin->draw2DRectangle(this, background, AbsoluteRect, &AbsoluteClippingRect);
	if (Border)
		skin->draw3DSunkenPane(this, background, false, Background, AbsoluteRect, &AbsoluteClippingRect);

	calculateFrameRect();
	const core::rect<s32> textClip = clippedTo(FrameRect, AbsoluteClippingRect);

	IGUIFont *font = getActiveFont();
	if (!font) {
		IGUIElement::draw();
		return;
	}
	if (LastBreakFont != font)
		breakText();

	const s32 size = static_cast<s32>(Text.size());
	const s32 markLo = std::clamp(std::min(MarkBegin, MarkEnd), 0, size);
	const s32 markHi = std::clamp(std::max(MarkBegin, MarkEnd), 0, size);
	const s32 firstMarkedLine = getLineFromPos(markLo);
	const s32 lastMarkedLine = getLineFromPos(markHi);

	if (!Text.empty()) {
		const bool savedOverrideEnabled = OverrideColorEnabled;
		const video::SColor savedOverride = OverrideColor;
		if (!isEnabled() && !OverrideColorEnabled) {
			OverrideColorEnabled = true;
			OverrideColor = skin->getColor(EGDC_GRAY_TEXT);
		}
		const video::SColor textColor = OverrideColorEnabled ? OverrideColor : skin->getColor(EGDC_BUTTON_TEXT);
		const video::SColor markedColor =
				OverrideColorEnabled ? OverrideColor : skin->getColor(EGDC_HIGH_LIGHT_TEXT);

		const s32 lines = displayLineCount();
		for (s32 i = 0; i < lines; ++i) {
			setTextRect(i);
			if (!editRectsOverlap(CurrentTextRect, textClip))
				continue;
			const core::string<wchar_t> &lineText = displayLineText(i);
			drawVisibleText(font, lineText, CurrentTextRect, textColor, textClip);

			if (!focused || markLo == markHi || i < firstMarkedLine || i > lastMarkedLine)
				continue;
			const s32 lineStart = displayLineStart(i);
			const s32 lineLength = static_cast<s32>(lineText.size());
			const s32 fromColumn = i == firstMarkedLine ? std::clamp(markLo - lineStart, 0, lineLength) : 0;
			const s32 toColumn = i == lastMarkedLine ? std::clamp(markHi - lineStart, 0, lineLength) : lineLength;
			s32 highlightStart = 0;
			if (i == firstMarkedLine) {
				highlightStart = editTextWidth(font, lineText.subString(0, fromColumn));
				if (fromColumn < lineLength)
					highlightStart += font->getKerning(lineText[static_cast<u32>(fromColumn)],
							fromColumn > 0 ? lineText[static_cast<u32>(fromColumn - 1)] : 0).X;
			}
			const s32 highlightEnd = editTextWidth(font, lineText.subString(0, toColumn));
			core::rect<s32> marked = CurrentTextRect;
			marked.UpperLeftCorner.X += highlightStart;
			marked.LowerRightCorner.X = CurrentTextRect.UpperLeftCorner.X + highlightEnd;
			skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), marked, &textClip);
			const core::string<wchar_t> markedText =
					lineText.subString(static_cast<u32>(fromColumn), toColumn - fromColumn);
			if (!markedText.empty())
				drawVisibleText(font, markedText, marked, markedColor, textClip);
		}
		OverrideColorEnabled = savedOverrideEnabled;
		OverrideColor = savedOverride;
	}

	if (isEnabled() && Writable && focused && isCursorBlinkOn()) {
		const s32 cursorLine = getLineFromPos(CursorPos);
		const core::string<wchar_t> &lineText = displayLineText(cursorLine);
		const s32 lineLength = static_cast<s32>(lineText.size());
		const s32 column = std::clamp(CursorPos - displayLineStart(cursorLine), 0, lineLength);
		const wchar_t before = column > 0 ? lineText[static_cast<u32>(column - 1)] : 0;
		const s32 x = editTextWidth(font, lineText.subString(0, column)) +
				font->getKerning(getCursorChar(), before).X;
		setTextRect(cursorLine);
		CurrentTextRect.UpperLeftCorner.X += x;
		CurrentTextRect.LowerRightCorner.X += x;
		if (OverwriteMode) {
			const core::string<wchar_t> under = lineText.subString(static_cast<u32>(column), 1);
			s32 width = editTextWidth(font, under);
			if (width < 1)
				width = editTextWidth(font, CursorChar);
			core::rect<s32> block = CurrentTextRect;
			block.LowerRightCorner.X = block.UpperLeftCorner.X + width;
			skin->draw2DRectangle(this, skin->getColor(EGDC_HIGH_LIGHT), block, &textClip);
			if (!under.empty())
				font->draw(under, block,
						OverrideColorEnabled ? OverrideColor : skin->getColor(EGDC_HIGH_LIGHT_TEXT), false, true,
						&textClip);
		} else {
			font->draw(CursorChar, CurrentTextRect,
					OverrideColorEnabled ? OverrideColor : skin->getColor(EGDC_BUTTON_TEXT), false, true,
					&textClip);
		}
	}

	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
