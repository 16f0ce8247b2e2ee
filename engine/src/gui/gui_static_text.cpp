#include "engine/gui/CGUIStaticText.h"

#include <algorithm>

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace gui
{

namespace
{

constexpr wchar_t k_soft_hyphen = 0x00AD;

s32 textWidthOf(IGUIFont *font, const core::string<wchar_t> &s)
{
	return static_cast<s32>(font->getDimension(s.c_str()).Width);
}

} // namespace

CGUIStaticText::CGUIStaticText(const wchar_t *text, bool border, IGUIEnvironment *environment, IGUIElement *parent,
		s32 id, const core::rect<s32> &rectangle, bool background) :
	IGUIStaticText(environment, parent, id, rectangle),
	Border(border),
	Background(background)
{
	Text = text;
	if (Environment && Environment->getSkin())
		BGColor = Environment->getSkin()->getColor(EGDC_3D_FACE);
}

CGUIStaticText::~CGUIStaticText()
{
	if (OverrideFont)
		OverrideFont->drop();
}

void CGUIStaticText::setText(const wchar_t *text)
{
	IGUIElement::setText(text);
	breakText();
}

void CGUIStaticText::updateAbsolutePosition()
{
	IGUIElement::updateAbsolutePosition();
	breakText();
}

void CGUIStaticText::setOverrideFont(IGUIFont *font)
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

IGUIFont *CGUIStaticText::getActiveFont() const
{
	if (OverrideFont)
		return OverrideFont;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	return skin ? skin->getFont() : nullptr;
}

void CGUIStaticText::setOverrideColor(video::SColor color)
{
	OverrideColor = color;
	OverrideColorEnabled = true;
}

video::SColor CGUIStaticText::getActiveColor() const
{
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (OverrideColorEnabled || !skin)
		return OverrideColor;
	return skin->getColor(isEnabled() ? EGDC_BUTTON_TEXT : EGDC_GRAY_TEXT);
}

void CGUIStaticText::setBackgroundColor(video::SColor color)
{
	BGColor = color;
	OverrideBGColorEnabled = true;
	Background = true;
}

void CGUIStaticText::setTextAlignment(EGUI_ALIGNMENT horizontal, EGUI_ALIGNMENT vertical)
{
	HAlign = horizontal;
	VAlign = vertical;
}

void CGUIStaticText::setWordWrap(bool enable)
{
	WordWrap = enable;
	breakText();
}

void CGUIStaticText::setRightToLeft(bool rtl)
{
	if (RightToLeft == rtl)
		return;
	RightToLeft = rtl;
	breakText();
}

s32 CGUIStaticText::lineHeight(IGUIFont *font) const
{
	return static_cast<s32>(font->getDimension(L"A").Height) + font->getKerning(L'A', 0).Y;
}

s32 CGUIStaticText::getTextHeight() const
{
	IGUIFont *font = getActiveFont();
	if (!font)
		return 0;
	if (WordWrap)
		return static_cast<s32>(BrokenText.size()) * lineHeight(font);
	return static_cast<s32>(font->getDimension(Text.c_str()).Height);
}

s32 CGUIStaticText::getTextWidth() const
{
	IGUIFont *font = getActiveFont();
	if (!font)
		return 0;
	if (!WordWrap)
		return static_cast<s32>(font->getDimension(Text.c_str()).Width);
	s32 widest = 0;
	for (const core::string<wchar_t> &line : BrokenText)
		widest = std::max(widest, textWidthOf(font, line));
	return widest;
}

void CGUIStaticText::breakText()
{
	if (!WordWrap)
		return;
	BrokenText.clear();
	IGUIFont *font = getActiveFont();
	if (!font)
		return;
	LastBreakFont = font;
	s32 limit = RelativeRect.getWidth();
	if (Border) {
		IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
		if (skin)
			limit -= 2 * skin->getSize(EGDS_TEXT_DISTANCE_X);
	}
	// A CR LF pair is one line break: the LF leaves the text, in one pass
	// so that long texts of many lines stay linear.
	if (Text.findFirst(L'\n') >= 0) {
		std::wstring joined;
		joined.reserve(Text.size());
		for (u32 i = 0; i < Text.size(); ++i)
			if (!(Text[i] == L'\n' && i > 0 && Text[i - 1] == L'\r'))
				joined.push_back(Text[i]);
		if (joined.size() != Text.size())
			Text = joined;
	}
	if (RightToLeft)
		breakRightToLeft(font, limit);
	else
		breakLeftToRight(font, limit);
}

void CGUIStaticText::breakLeftToRight(IGUIFont *font, s32 limit)
{
	core::string<wchar_t> line, word, whitespace;
	s32 length = 0;
	for (u32 i = 0; i < Text.size(); ++i) {
		wchar_t c = Text[i];
		bool lineBreak = false;
		if (c == L'\r' || c == L'\n')
			lineBreak = true;
		const bool white = lineBreak || c == L' ' || c == 0;
		if (!white) {
			word += c;
			if (i + 1 < Text.size())
				continue;
		}

		if (!word.empty()) {
			const s32 ws = textWidthOf(font, whitespace);
			const s32 ww = textWidthOf(font, word);
			if (ww > limit) {
				const s32 hyphen = word.findFirst(k_soft_hyphen);
				if (hyphen >= 0) {
					BrokenText.push_back(line + word.subString(0, hyphen) + core::string<wchar_t>(L"-"));
					line = word.subString(static_cast<u32>(hyphen), static_cast<s32>(word.size()) - hyphen);
					length = textWidthOf(font, line);
				} else {
					if (length != 0)
						BrokenText.push_back(line);
					line = word;
					length = ww;
				}
			} else if (length == 0 || length + ws + ww <= limit) {
				line += whitespace;
				line += word;
				length += ws + ww;
			} else {
				BrokenText.push_back(line);
				line = word;
				length = ww;
			}
			word.clear();
			whitespace.clear();
		}

		if (white && !lineBreak)
			whitespace += L' ';
		if (lineBreak) {
			line += whitespace;
			line += word;
			BrokenText.push_back(line);
			line.clear();
			word.clear();
			whitespace.clear();
			length = 0;
		}
	}
	line += whitespace;
	line += word;
	BrokenText.push_back(line);
}

// The mirror of the left-to-right pass: words are gathered from the end
// and a line is filled towards its start, so the short line is the first.
// Lines are kept in reading order.
void CGUIStaticText::breakRightToLeft(IGUIFont *font, s32 limit)
{
	std::vector<core::string<wchar_t>> lines;
	core::string<wchar_t> line, whitespace;
	// Gathered back to front, turned round when the word is complete.
	std::wstring reversedWord;
	s32 length = 0;
	auto takeWord = [&]() {
		core::string<wchar_t> word(std::wstring(reversedWord.rbegin(), reversedWord.rend()));
		reversedWord.clear();
		return word;
	};
	auto flushWord = [&]() {
		if (reversedWord.empty())
			return;
		const core::string<wchar_t> word = takeWord();
		const s32 ws = textWidthOf(font, whitespace);
		const s32 ww = textWidthOf(font, word);
		if (ww > limit) {
			if (length != 0)
				lines.push_back(line);
			line = word;
			length = ww;
		} else if (length == 0 || length + ws + ww <= limit) {
			line = word + whitespace + line;
			length += ws + ww;
		} else {
			lines.push_back(line);
			line = word;
			length = ww;
		}
		whitespace.clear();
	};
	for (s32 i = static_cast<s32>(Text.size()) - 1; i >= 0; --i) {
		const wchar_t c = Text[static_cast<u32>(i)];
		if (c == L'\n' || c == L'\r') {
			flushWord();
			lines.push_back(whitespace + line);
			line.clear();
			whitespace.clear();
			length = 0;
		} else if (c == L' ' || c == 0) {
			flushWord();
			whitespace += L' ';
		} else {
			reversedWord.push_back(c);
		}
	}
	flushWord();
	lines.push_back(whitespace + line);
	BrokenText.assign(lines.rbegin(), lines.rend());
}

void CGUIStaticText::draw()
{
	if (!IsVisible)
		return;
	IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;
	video::IVideoDriver *driver = Environment->getVideoDriver();
	core::rect<s32> r = AbsoluteRect;

	if (Background) {
		if (!OverrideBGColorEnabled)
			BGColor = skin->getColor(EGDC_3D_FACE);
		if (driver)
			driver->draw2DRectangle(BGColor, r, &AbsoluteClippingRect);
	}
	if (Border) {
		skin->draw3DSunkenPane(this, video::SColor(0), true, false, r, &AbsoluteClippingRect);
		r.UpperLeftCorner.X += skin->getSize(EGDS_TEXT_DISTANCE_X);
	}

	IGUIFont *font = getActiveFont();
	if (!Text.empty() && font) {
		const core::rect<s32> *clip = RestrainTextInside ? &AbsoluteClippingRect : nullptr;
		const video::SColor colour = getActiveColor();
		const s32 h = lineHeight(font);
		if (WordWrap) {
			if (font != LastBreakFont)
				breakText();
			const s32 n = static_cast<s32>(BrokenText.size());
			core::rect<s32> lineRect = r;
			if (VAlign == EGUIA_LOWERRIGHT)
				lineRect.UpperLeftCorner.Y = r.LowerRightCorner.Y - n * h;
			else if (VAlign == EGUIA_CENTER)
				lineRect.UpperLeftCorner.Y = (r.UpperLeftCorner.Y + r.LowerRightCorner.Y) / 2 - n * h / 2;
			lineRect.LowerRightCorner.Y = lineRect.UpperLeftCorner.Y + h;
			for (const core::string<wchar_t> &line : BrokenText) {
				if (HAlign == EGUIA_LOWERRIGHT)
					lineRect.UpperLeftCorner.X = r.LowerRightCorner.X - textWidthOf(font, line);
				font->draw(line, lineRect, colour, HAlign == EGUIA_CENTER, false, clip);
				lineRect.UpperLeftCorner.Y += h;
				lineRect.LowerRightCorner.Y += h;
			}
		} else {
			if (VAlign == EGUIA_LOWERRIGHT)
				r.UpperLeftCorner.Y = r.LowerRightCorner.Y - h;
			if (HAlign == EGUIA_LOWERRIGHT)
				r.UpperLeftCorner.X = r.LowerRightCorner.X - textWidthOf(font, Text);
			font->draw(Text, r, colour, HAlign == EGUIA_CENTER, VAlign == EGUIA_CENTER, clip);
		}
	}
	IGUIElement::draw();
}

} // namespace gui
} // namespace engine
