// The edit box's input: key bindings, mouse selection, typed text, the
// clipboard and the primary selection, and the events it sends its parent.
#include <algorithm>
#include <cmath>
#include <cwctype>

#include "engine/gui/CGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/key_codes.h"
#include "engine/os/IOSOperator.h"
#include "engine/os/timer.h"

namespace engine
{
namespace gui
{

namespace
{

// Word jumps do not stop within this many characters of their start, so
// that a jump from a word's edge reaches the next one.
constexpr s32 k_word_jump_min_steps = 3;

bool isEditBoxLineEnd(wchar_t c)
{
	return c == L'\n' || c == L'\r';
}

// Typed and pasted text never carries NULs into the box: the text is
// handed out as a terminated string.
core::string<wchar_t> withoutNuls(const core::string<wchar_t> &s)
{
	if (s.str().find(L'\0') == std::wstring::npos)
		return s;
	std::wstring kept;
	kept.reserve(s.size());
	for (wchar_t c : s.str())
		if (c != 0)
			kept.push_back(c);
	return core::string<wchar_t>(std::move(kept));
}

std::string editBoxUtf8(const core::string<wchar_t> &s)
{
	core::string<char> out;
	core::wStringToUTF8(out, s.c_str());
	return out.str();
}

} // namespace

bool CGUIEditBox::OnEvent(const SEvent &event)
{
	if (isEnabled()) {
		switch (event.EventType) {
		case EET_GUI_EVENT:
			if (event.GUIEvent.EventType == EGET_ELEMENT_FOCUS_LOST && event.GUIEvent.Caller == this) {
				MouseMarking = false;
				if (MarkBegin != 0 || MarkEnd != 0) {
					MarkBegin = MarkEnd = 0;
					sendGuiEvent(EGET_EDITBOX_MARKING_CHANGED);
				}
			}
			break;
		case EET_KEY_INPUT_EVENT:
			if (processKey(event))
				return true;
			break;
		case EET_MOUSE_INPUT_EVENT:
			if (processMouse(event))
				return true;
			break;
		case EET_STRING_INPUT_EVENT:
			if (event.StringInput.Str)
				inputString(*event.StringInput.Str);
			return true;
		default:
			break;
		}
	}
	return IGUIElement::OnEvent(event);
}

void CGUIEditBox::inputChar(wchar_t c)
{
	if (c == 0)
		return;
	inputString(core::string<wchar_t>(&c, 1));
}

void CGUIEditBox::inputString(const core::string<wchar_t> &typed)
{
	if (!isEnabled() || !Writable)
		return;
	clampPositions();
	core::string<wchar_t> input = withoutNuls(typed);
	const s64 size = Text.size();
	const s64 cursor = CursorPos;
	// How many of the typed characters fit when the result would hold
	// `others` characters besides them. Every branch cuts to this, so the
	// text never grows past Max (a selection replaced included).
	auto fitting = [&](s64 others) -> s64 {
		const s64 len = input.size();
		if (Max == 0)
			return len;
		return std::clamp<s64>(static_cast<s64>(Max) - others, 0, len);
	};
	const std::wstring &text = Text.str();

	if (MarkBegin != MarkEnd) {
		const s64 lo = std::min(MarkBegin, MarkEnd);
		const s64 hi = std::max(MarkBegin, MarkEnd);
		const s64 len = fitting(size - (hi - lo));
		std::wstring result = text.substr(0, lo);
		result.append(input.str(), 0, len);
		result.append(text, hi);
		Text = std::move(result);
		CursorPos = static_cast<s32>(lo + len);
	} else if (OverwriteMode) {
		const s64 typedLen = input.size();
		if (cursor + typedLen < size) {
			s64 spanEnd = cursor + typedLen;
			if (Max != 0)
				spanEnd = std::min<s64>(spanEnd, Max);
			s64 lineEnd = -1;
			for (s64 j = cursor; j < spanEnd; ++j) {
				if (isEditBoxLineEnd(text[j])) {
					lineEnd = j;
					break;
				}
			}
			std::wstring result = text.substr(0, cursor);
			s64 len = typedLen;
			if (lineEnd >= 0) {
				// The line end and what follows stay; only the characters
				// before it are replaced.
				len = fitting(cursor + (size - lineEnd));
				result.append(input.str(), 0, len);
				result.append(text, lineEnd);
			} else {
				result.append(input.str());
				result.append(text, cursor + typedLen);
			}
			Text = std::move(result);
			CursorPos = static_cast<s32>(cursor + len);
		} else {
			const s64 len = fitting(cursor);
			std::wstring result = text.substr(0, cursor);
			result.append(input.str(), 0, len);
			Text = std::move(result);
			CursorPos = static_cast<s32>(cursor + len);
		}
	} else {
		const s64 len = fitting(size);
		std::wstring result;
		result.reserve(size + len);
		result.append(text, 0, cursor);
		result.append(input.str(), 0, len);
		result.append(text, cursor);
		Text = std::move(result);
		CursorPos = static_cast<s32>(cursor + len);
	}

	BlinkStartTime = os::Timer::getTime();
	if (MarkBegin != 0 || MarkEnd != 0) {
		MarkBegin = MarkEnd = 0;
		sendGuiEvent(EGET_EDITBOX_MARKING_CHANGED);
	}
	breakText();
	calculateScrollPos();
	sendGuiEvent(EGET_EDITBOX_CHANGED);
}

void CGUIEditBox::setTextMarkers(s32 begin, s32 end)
{
	const s32 size = static_cast<s32>(Text.size());
	begin = std::clamp(begin, 0, size);
	end = std::clamp(end, 0, size);
	if (begin == MarkBegin && end == MarkEnd)
		return;
	MarkBegin = begin;
	MarkEnd = end;
	if (!PasswordBox && Operator && begin != end)
		Operator->copyToPrimarySelection(editBoxUtf8(selectedText()).c_str());
	sendGuiEvent(EGET_EDITBOX_MARKING_CHANGED);
}

s32 CGUIEditBox::getCtrlKeyWord(s32 pos, s32 direction) const
{
	const s32 size = static_cast<s32>(Text.size());
	if (pos < 0 || pos > size)
		return pos + ((direction < 0 && pos > 0) ? 1 : 0);
	s32 i = pos;
	wchar_t previous = 0;
	for (s32 steps = 0;; ++steps) {
		const wchar_t c = i < size ? Text[static_cast<u32>(i)] : 0;
		if (steps >= k_word_jump_min_steps) {
			if (!std::iswspace(previous) && std::iswspace(c))
				break;
			if (std::iswpunct(previous) && !std::iswpunct(c))
				break;
		}
		if (i + direction < 0 || i + direction > size)
			break;
		previous = c;
		i += direction;
	}
	return i + ((direction < 0 && i > 0) ? 1 : 0);
}

void CGUIEditBox::onKeyControlC(const SEvent &)
{
	if (PasswordBox || !Operator || MarkBegin == MarkEnd)
		return;
	Operator->copyToClipboard(editBoxUtf8(selectedText()).c_str());
}

bool CGUIEditBox::onKeyControlX(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd)
{
	onKeyControlC(event);
	if (!Writable || PasswordBox || !Operator || MarkBegin == MarkEnd || !isEnabled())
		return false;
	const s32 size = static_cast<s32>(Text.size());
	const s32 lo = std::clamp(std::min(MarkBegin, MarkEnd), 0, size);
	const s32 hi = std::clamp(std::max(MarkBegin, MarkEnd), 0, size);
	std::wstring result = Text.str().substr(0, lo);
	result.append(Text.str(), hi);
	Text = std::move(result);
	CursorPos = lo;
	newMarkBegin = newMarkEnd = 0;
	return true;
}

bool CGUIEditBox::onKeyControlV(const SEvent &, s32 &newMarkBegin, s32 &newMarkEnd)
{
	if (!isEnabled() || !Writable || !Operator)
		return false;
	const c8 *clipboard = Operator->getTextFromClipboard();
	if (clipboard) {
		core::string<wchar_t> pasted;
		core::utf8ToWString(pasted, clipboard);
		pasted = withoutNuls(pasted);
		const std::wstring &text = Text.str();
		const s32 size = static_cast<s32>(text.size());
		const bool selection = MarkBegin != MarkEnd;
		const s32 lo = selection ? std::clamp(std::min(MarkBegin, MarkEnd), 0, size) : CursorPos;
		const s32 hi = selection ? std::clamp(std::max(MarkBegin, MarkEnd), 0, size) : CursorPos;
		const size_t resultSize = text.size() - (hi - lo) + pasted.size();
		if (Max == 0 || resultSize <= Max) {
			std::wstring result;
			result.reserve(resultSize);
			result.append(text, 0, lo);
			result.append(pasted.str());
			result.append(text, hi);
			Text = std::move(result);
			CursorPos = lo + static_cast<s32>(pasted.size());
		}
	}
	newMarkBegin = newMarkEnd = 0;
	return true;
}

bool CGUIEditBox::onKeyUpDown(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd, s32 steps)
{
	if (!MultiLine && (!WordWrap || BrokenText.size() < 2))
		return false;
	const s32 size = static_cast<s32>(Text.size());
	const s32 lines = displayLineCount();
	const s32 direction = (event.KeyInput.Key == KEY_DOWN || event.KeyInput.Key == KEY_NEXT) ? 1 : -1;
	s32 p = CursorPos;
	for (s32 step = 0; step < steps; ++step) {
		const s32 line = getLineFromPos(p);
		if (direction > 0 && line >= lines - 1) {
			if (step == 0)
				p = size;
			break;
		}
		if (direction < 0 && line <= 0) {
			if (step == 0)
				p = 0;
			break;
		}
		const s32 target = line + direction;
		const s32 column = std::max(p - displayLineStart(line), 0);
		p = displayLineStart(target) + std::min(column, static_cast<s32>(displayLineText(target).size()));
	}
	if (!event.KeyInput.Shift)
		newMarkBegin = newMarkEnd = 0;
	if (p >= 0 && p <= size) {
		if (event.KeyInput.Shift) {
			if (MarkBegin == MarkEnd)
				newMarkBegin = CursorPos;
			newMarkEnd = p;
		}
		CursorPos = p;
	}
	return true;
}

bool CGUIEditBox::onKeyBackDelete(const SEvent &event, s32 &, s32 &)
{
	if (!isEnabled() || Text.empty() || !Writable)
		return false;
	const s32 size = static_cast<s32>(Text.size());
	const std::wstring &text = Text.str();
	s32 lo, hi;
	if (MarkBegin != MarkEnd) {
		lo = std::clamp(std::min(MarkBegin, MarkEnd), 0, size);
		hi = std::clamp(std::max(MarkBegin, MarkEnd), 0, size);
		CursorPos = lo;
	} else {
		const s32 direction = event.KeyInput.Key == KEY_BACK ? -1 : 1;
		s32 p = event.KeyInput.Control ? getCtrlKeyWord(CursorPos, direction) : CursorPos + direction;
		p = std::clamp(p, 0, size);
		lo = std::min(p, CursorPos);
		hi = std::max(p, CursorPos);
		if (p < CursorPos)
			CursorPos = p;
	}
	std::wstring result = text.substr(0, lo);
	result.append(text, hi);
	Text = std::move(result);
	CursorPos = std::min(CursorPos, static_cast<s32>(Text.size()));
	return true;
}

void CGUIEditBox::processKeyLR(const SEvent &event, s32 &newMarkBegin, s32 &newMarkEnd)
{
	const s32 direction = event.KeyInput.Key == KEY_LEFT ? -1 : 1;
	const s32 p = event.KeyInput.Control ? getCtrlKeyWord(CursorPos, direction) : CursorPos + direction;
	if (!event.KeyInput.Shift)
		newMarkBegin = newMarkEnd = 0;
	if (p >= 0 && p <= static_cast<s32>(Text.size())) {
		if (event.KeyInput.Shift) {
			if (MarkBegin == MarkEnd)
				newMarkBegin = CursorPos;
			newMarkEnd = p;
		}
		CursorPos = p;
	}
	BlinkStartTime = os::Timer::getTime();
}

bool CGUIEditBox::processKey(const SEvent &event)
{
	if (!event.KeyInput.PressedDown)
		return false;
	clampPositions();
	const EKEY_CODE key = event.KeyInput.Key;
	const bool shift = event.KeyInput.Shift;
	const s32 size = static_cast<s32>(Text.size());
	s32 newMarkBegin = MarkBegin;
	s32 newMarkEnd = MarkEnd;
	bool textChanged = false;
	// Shift+movement extends the selection from where the cursor was.
	auto selectTo = [&](s32 p) {
		if (shift) {
			if (MarkBegin == MarkEnd)
				newMarkBegin = CursorPos;
			newMarkEnd = p;
		} else {
			newMarkBegin = newMarkEnd = 0;
		}
	};

	if (key == KEY_BACK || key == KEY_DELETE) {
		if (onKeyBackDelete(event, newMarkBegin, newMarkEnd)) {
			BlinkStartTime = os::Timer::getTime();
			setTextMarkers(0, 0);
			breakText();
			calculateScrollPos();
			sendGuiEvent(EGET_EDITBOX_CHANGED);
		} else {
			setTextMarkers(newMarkBegin, newMarkEnd);
			calculateScrollPos();
		}
		return true;
	}

	if (event.KeyInput.Control) {
		if (event.KeyInput.Char == L'\\') {
			inputChar(L'\\');
			return true;
		}
		switch (key) {
		case KEY_KEY_A:
			newMarkBegin = 0;
			newMarkEnd = size;
			break;
		case KEY_KEY_C:
			onKeyControlC(event);
			break;
		case KEY_KEY_X:
			textChanged = onKeyControlX(event, newMarkBegin, newMarkEnd);
			break;
		case KEY_KEY_V:
			textChanged = onKeyControlV(event, newMarkBegin, newMarkEnd);
			break;
		case KEY_HOME:
			if (shift) {
				newMarkBegin = 0;
				newMarkEnd = CursorPos;
			} else {
				newMarkBegin = newMarkEnd = 0;
			}
			CursorPos = 0;
			break;
		case KEY_END:
			if (shift) {
				newMarkBegin = CursorPos;
				newMarkEnd = size;
			} else {
				newMarkBegin = newMarkEnd = 0;
			}
			CursorPos = size;
			break;
		case KEY_LEFT:
		case KEY_RIGHT:
			processKeyLR(event, newMarkBegin, newMarkEnd);
			break;
		default:
			return false;
		}
	} else {
		if (key == KEY_TAB || key == KEY_SHIFT || key == KEY_ESCAPE || (key >= KEY_F1 && key <= KEY_F24))
			return false;
		switch (key) {
		case KEY_RETURN:
			if (MultiLine) {
				inputChar(L'\n');
			} else {
				calculateScrollPos();
				sendGuiEvent(EGET_EDITBOX_ENTER);
			}
			return true;
		case KEY_PRIOR:
		case KEY_NEXT:
			if (IGUIFont *font = getActiveFont()) {
				const s32 lineHeight = fontLineHeight(font);
				const s32 lines = static_cast<s32>(
						std::lround(0.75 * AbsoluteClippingRect.getHeight() / static_cast<double>(lineHeight)));
				if (!onKeyUpDown(event, newMarkBegin, newMarkEnd, lines))
					return false;
			}
			BlinkStartTime = os::Timer::getTime();
			break;
		case KEY_UP:
		case KEY_DOWN:
			if (!onKeyUpDown(event, newMarkBegin, newMarkEnd, 1))
				return false;
			BlinkStartTime = os::Timer::getTime();
			break;
		case KEY_HOME: {
			const s32 p = hasLineMode() ? displayLineStart(getLineFromPos(CursorPos)) : 0;
			selectTo(p);
			CursorPos = p;
			BlinkStartTime = os::Timer::getTime();
			break;
		}
		case KEY_END: {
			s32 p = size;
			if (hasLineMode()) {
				const s32 line = getLineFromPos(CursorPos);
				const s32 start = displayLineStart(line);
				p = std::min(start + static_cast<s32>(displayLineText(line).size()), size);
				// A line that ends in its line break keeps the cursor
				// before it; an empty line's start is never left.
				if (p > start && isEditBoxLineEnd(Text[static_cast<u32>(p - 1)]))
					--p;
			}
			selectTo(p);
			CursorPos = p;
			BlinkStartTime = os::Timer::getTime();
			break;
		}
		case KEY_INSERT:
			if (isEnabled() && Writable)
				OverwriteMode = !OverwriteMode;
			break;
		case KEY_LEFT:
		case KEY_RIGHT:
			processKeyLR(event, newMarkBegin, newMarkEnd);
			break;
		default:
			inputChar(event.KeyInput.Char);
			return true;
		}
	}

	setTextMarkers(newMarkBegin, newMarkEnd);
	if (textChanged) {
		breakText();
		calculateScrollPos();
		sendGuiEvent(EGET_EDITBOX_CHANGED);
	} else {
		calculateScrollPos();
	}
	return true;
}

bool CGUIEditBox::processMouse(const SEvent &event)
{
	const s32 x = event.MouseInput.X;
	const s32 y = event.MouseInput.Y;
	const bool focused = Environment && Environment->hasFocus(this, false);
	const bool inside = containsPoint(AbsoluteClippingRect, core::vector2d<s32>(x, y));
	const s32 size = static_cast<s32>(Text.size());
	clampPositions();

	switch (event.MouseInput.EventKind) {
	case EMIE_LMOUSE_PRESSED_DOWN:
		if (!focused) {
			BlinkStartTime = os::Timer::getTime();
			MouseMarking = true;
			CursorPos = getCursorPos(x, y);
			setTextMarkers(CursorPos, CursorPos);
			calculateScrollPos();
			return true;
		}
		if (!inside)
			return false;
		CursorPos = getCursorPos(x, y);
		setTextMarkers(MouseMarking ? MarkBegin : CursorPos, CursorPos);
		MouseMarking = true;
		calculateScrollPos();
		return true;
	case EMIE_MMOUSE_PRESSED_DOWN: {
		if (!inside)
			return false;
		if (!focused)
			BlinkStartTime = os::Timer::getTime();
		CursorPos = getCursorPos(x, y);
		MouseMarking = false;
		setTextMarkers(CursorPos, CursorPos);
		const c8 *primary = Operator ? Operator->getTextFromPrimarySelection() : nullptr;
		core::string<wchar_t> pasted;
		if (primary)
			core::utf8ToWString(pasted, primary);
		inputString(pasted);
		return true;
	}
	case EMIE_LMOUSE_LEFT_UP:
		if (IgnoreNextMouseUp) {
			IgnoreNextMouseUp = false;
			return false;
		}
		if (!focused)
			return false;
		CursorPos = getCursorPos(x, y);
		if (MouseMarking)
			setTextMarkers(MarkBegin, CursorPos);
		MouseMarking = false;
		calculateScrollPos();
		return true;
	case EMIE_MOUSE_MOVED:
		if (!MouseMarking)
			return false;
		CursorPos = getCursorPos(x, y);
		setTextMarkers(MarkBegin, CursorPos);
		calculateScrollPos();
		return true;
	case EMIE_MOUSE_WHEEL:
		if (!VScrollBar || !VScrollBar->isVisible())
			return false;
		VScrollBar->setPosInterpolated(VScrollBar->getTargetPos() -
				static_cast<s32>(std::trunc(static_cast<f32>(VScrollBar->getSmallStep()) * event.MouseInput.Wheel)));
		return true;
	case EMIE_LMOUSE_DOUBLE_CLICK: {
		if (Text.empty())
			return false;
		const auto alnum = [&](s32 i) { return std::iswalnum(Text[static_cast<u32>(i)]) != 0; };
		const bool wordClass = alnum(std::min(CursorPos, size - 1));
		s32 end = CursorPos;
		while (end < size && alnum(end) == wordClass)
			++end;
		s32 begin = CursorPos;
		while (begin > 0 && alnum(begin - 1) == wordClass)
			--begin;
		setTextMarkers(begin, end);
		IgnoreNextMouseUp = true;
		MouseMarking = false;
		return true;
	}
	case EMIE_LMOUSE_TRIPLE_CLICK: {
		if (Text.empty())
			return false;
		s32 begin = 0;
		s32 end = size;
		if (MultiLine) {
			const std::wstring &text = Text.str();
			const size_t before = CursorPos > 0 ? text.find_last_of(L"\r\n", CursorPos - 1) : std::wstring::npos;
			begin = before == std::wstring::npos ? 0 : static_cast<s32>(before) + 1;
			const size_t after = text.find_first_of(L"\r\n", CursorPos);
			end = after == std::wstring::npos ? size : static_cast<s32>(after);
		}
		setTextMarkers(begin, end);
		IgnoreNextMouseUp = true;
		MouseMarking = false;
		return true;
	}
	default:
		return false;
	}
}

} // namespace gui
} // namespace engine
