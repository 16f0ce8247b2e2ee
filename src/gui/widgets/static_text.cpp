#include "gui/widgets/static_text.h"

#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/freetype_font.h"

namespace widgets
{

namespace
{
constexpr wchar_t k_soft_hyphen = 0x00AD;
// The enriched static text's element type.
constexpr gui::EGUI_ELEMENT_TYPE k_enriched_static_text_type = static_cast<gui::EGUI_ELEMENT_TYPE>(14);

bool isLineBreak(wchar_t c)
{
	return c == L'\n' || c == L'\r';
}
} // namespace

StaticText *StaticText::add(gui::IGUIEnvironment *env, std::wstring_view text, const core::rect<s32> &rectangle,
		bool border, bool wordWrap, gui::IGUIElement *parent, s32 id, bool fillBackground)
{
	if (!parent)
		parent = env->getRootGUIElement();
	auto *element = new StaticText(EnrichedString(text, video::SColor(255, 255, 255, 255)), border, env, parent,
			id, rectangle, fillBackground);
	element->setWordWrap(wordWrap);
	element->drop();
	return element;
}

StaticText::StaticText(const EnrichedString &text, bool border, gui::IGUIEnvironment *environment,
		gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle, bool background) :
		gui::IGUIStaticText(environment, parent, id, rectangle), m_border(border), m_background(background)
{
	setText(text);
}

StaticText::~StaticText()
{
	if (m_override_font)
		m_override_font->drop();
}

bool StaticText::hasType(gui::EGUI_ELEMENT_TYPE type) const
{
	return type == gui::EGUIET_STATIC_TEXT || type == k_enriched_static_text_type;
}

bool StaticText::isPointInside(const core::vector2d<s32> &point) const
{
	return !m_pointer_transparent && gui::IGUIStaticText::isPointInside(point);
}

void StaticText::setText(const wchar_t *text)
{
	setText(EnrichedString(text ? std::wstring_view(text) : std::wstring_view(), getOverrideColor()));
}

void StaticText::setText(const EnrichedString &text)
{
	m_text = text;
	m_has_background_color = text.hasBackground();
	m_background_color = text.getBackground();
	Text = core::string<wchar_t>(m_text.getString());
	updateText();
}

void StaticText::setOverrideFont(gui::IGUIFont *font)
{
	if (font == m_override_font)
		return;
	if (m_override_font)
		m_override_font->drop();
	m_override_font = font;
	if (m_override_font)
		m_override_font->grab();
	updateText();
}

gui::IGUIFont *StaticText::getActiveFont() const
{
	if (m_override_font)
		return m_override_font;
	if (gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr)
		return skin->getFont(gui::EGDF_DEFAULT);
	return nullptr;
}

void StaticText::setOverrideColor(video::SColor color)
{
	m_text.setDefaultColor(color);
	m_text.updateDefaultColor();
	updateText();
}

void StaticText::setBackgroundColor(video::SColor color)
{
	m_background_color = color;
	m_has_background_color = true;
	m_background = true;
}

video::SColor StaticText::getBackgroundColor() const
{
	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (m_has_background_color || !skin)
		return m_background_color;
	return skin->getColor(gui::EGDC_3D_FACE);
}

void StaticText::setTextAlignment(gui::EGUI_ALIGNMENT horizontal, gui::EGUI_ALIGNMENT vertical)
{
	m_halign = horizontal;
	m_valign = vertical;
}

void StaticText::setWordWrap(bool enable)
{
	m_word_wrap = enable;
	updateText();
}

void StaticText::setRightToLeft(bool rtl)
{
	if (m_right_to_left == rtl)
		return;
	m_right_to_left = rtl;
	updateText();
}

void StaticText::updateAbsolutePosition()
{
	recalculateAbsolutePosition(false);
	for (gui::IGUIElement *child : Children)
		child->updateAbsolutePosition();
	updateText();
}

s32 StaticText::getTextHeight() const
{
	gui::IGUIFont *font = getActiveFont();
	if (!font)
		return 0;
	return static_cast<s32>(font->getDimension(m_broken_text.getString().c_str()).Height);
}

s32 StaticText::getTextWidth() const
{
	gui::IGUIFont *font = getActiveFont();
	if (!font)
		return 0;
	return static_cast<s32>(font->getDimension(m_broken_text.getString().c_str()).Width);
}

s32 StaticText::partWidth(gui::IGUIFont *font, const EnrichedString &part) const
{
	return static_cast<s32>(font->getDimension(part.getString().c_str()).Width);
}

void StaticText::finishLine(const EnrichedString &line)
{
	if (!m_broken_text.empty())
		m_broken_text.addCharNoColor(L'\n');
	m_broken_text += line;
}

void StaticText::updateText()
{
	m_broken_text.clear();
	// A background switched on by hand lasts until this point unless the
	// text carries a colour for it.
	m_background = m_has_background_color;
	if (!m_word_wrap) {
		m_broken_text = m_text;
		return;
	}
	gui::IGUIFont *font = getActiveFont();
	if (!font)
		return;
	m_last_break_font = font;
	s32 width = RelativeRect.getWidth();
	if (m_border) {
		if (gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr)
			width -= 2 * skin->getSize(gui::EGDS_TEXT_DISTANCE_X);
	}
	if (m_right_to_left)
		breakRightToLeft(font, width);
	else
		breakLeftToRight(font, width);
}

void StaticText::breakLeftToRight(gui::IGUIFont *font, s32 width)
{
	EnrichedString line, word, whitespace;
	s32 length = 0;
	const std::wstring &s = m_text.getString();
	const size_t size = s.size();
	for (size_t i = 0; i < size; ++i) {
		wchar_t c = s[i];
		bool line_break = false;
		if (isLineBreak(c)) {
			line_break = true;
			c = 0;
		}
		if (c != L' ' && c != 0) {
			word.addChar(m_text, i);
			if (i + 1 < size)
				continue;
		}
		if (!word.empty()) {
			const s32 ws = partWidth(font, whitespace);
			const s32 ww = partWidth(font, word);
			if (ww > width) {
				const size_t hyphen = word.getString().find(k_soft_hyphen);
				if (hyphen != std::wstring::npos) {
					EnrichedString first = word.substr(0, hyphen);
					EnrichedString second = word.substr(hyphen);
					first.addCharNoColor(L'-');
					finishLine(line + first);
					line = second;
					length = partWidth(font, second);
				} else {
					if (length != 0)
						finishLine(line);
					line = word;
					length = ww;
				}
			} else if (length != 0 && length + ww + ws > width) {
				finishLine(line);
				line = word;
				length = ww;
			} else {
				line += whitespace;
				line += word;
				length += ws + ww;
			}
			word.clear();
			whitespace.clear();
		}
		if (c == L' ')
			whitespace.addChar(m_text, i);
		if (line_break) {
			line += whitespace;
			line += word;
			finishLine(line);
			line.clear();
			word.clear();
			whitespace.clear();
			length = 0;
		}
	}
	line += whitespace;
	line += word;
	finishLine(line);
}

namespace
{
// A run of the text by its indices. Going from the end of the text to its
// start, word, whitespace and line each grow at the front and always lie
// next to each other, so ranges stand in for copies: prepending a
// character to a copy would make long words quadratic.
struct TextRange
{
	size_t start = 0;
	size_t end = 0;

	bool empty() const { return start == end; }
	void prependChar(size_t i)
	{
		if (empty())
			end = i + 1;
		start = i;
	}
	// part lies directly before this range.
	void prepend(const TextRange &part)
	{
		if (part.empty())
			return;
		if (empty())
			*this = part;
		else
			start = part.start;
	}
};
} // namespace

void StaticText::breakRightToLeft(gui::IGUIFont *font, s32 width)
{
	TextRange line, word, whitespace;
	s32 length = 0;
	const std::wstring &s = m_text.getString();
	auto text_of = [this](const TextRange &r) { return m_text.substr(r.start, r.end - r.start); };
	for (size_t i = s.size() + 1; i-- > 0;) {
		// Index size reads the terminator.
		wchar_t c = i < s.size() ? s[i] : 0;
		bool line_break = false;
		if (isLineBreak(c)) {
			line_break = true;
			c = 0;
		}
		if (c == L' ' || c == 0 || i == 0) {
			if (!word.empty()) {
				const s32 ws = partWidth(font, text_of(whitespace));
				const s32 ww = partWidth(font, text_of(word));
				if (length != 0 && length + ws + ww > width) {
					finishLine(text_of(line));
					line = word;
					length = ww;
				} else {
					line.prepend(whitespace);
					line.prepend(word);
					length += ws + ww;
				}
				word = TextRange();
				whitespace = TextRange();
			}
			if (c != 0)
				whitespace.prependChar(i);
			if (line_break) {
				line.prepend(whitespace);
				line.prepend(word);
				finishLine(text_of(line));
				line = word = whitespace = TextRange();
				length = 0;
			}
		} else {
			word.prependChar(i);
		}
	}
	line.prepend(whitespace);
	line.prepend(word);
	finishLine(text_of(line));
}

core::rect<s32> StaticText::alignedTextFrame(gui::IGUIFont *font) const
{
	core::rect<s32> frame = AbsoluteRect;
	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (m_border && skin)
		frame.UpperLeftCorner.X += skin->getSize(gui::EGDS_TEXT_DISTANCE_X);
	const core::dimension2d<u32> d = font->getDimension(m_broken_text.getString().c_str());
	const s32 h = static_cast<s32>(d.Height);
	const s32 w = static_cast<s32>(d.Width);
	if (m_valign == gui::EGUIA_LOWERRIGHT)
		frame.UpperLeftCorner.Y = frame.LowerRightCorner.Y - h;
	else if (m_valign == gui::EGUIA_CENTER)
		frame.UpperLeftCorner.Y = (frame.LowerRightCorner.Y + frame.UpperLeftCorner.Y) / 2 - h / 2;
	if (m_halign == gui::EGUIA_LOWERRIGHT)
		frame.UpperLeftCorner.X = frame.LowerRightCorner.X - w;
	else if (m_halign == gui::EGUIA_CENTER)
		frame.UpperLeftCorner.X = (frame.LowerRightCorner.X + frame.UpperLeftCorner.X) / 2 - w / 2;
	return frame;
}

core::rect<s32> StaticText::drawnTextRect() const
{
	gui::IGUIFont *font = getActiveFont();
	if (!font || m_broken_text.empty())
		return core::rect<s32>(AbsoluteRect.UpperLeftCorner, AbsoluteRect.UpperLeftCorner);
	const core::dimension2d<u32> d = font->getDimension(m_broken_text.getString().c_str());
	const core::rect<s32> frame = alignedTextFrame(font);
	return core::rect<s32>(frame.UpperLeftCorner,
			frame.UpperLeftCorner + core::vector2d<s32>(static_cast<s32>(d.Width), static_cast<s32>(d.Height)));
}

void StaticText::draw()
{
	if (!IsVisible)
		return;
	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	if (!skin)
		return;
	video::IVideoDriver *driver = Environment->getVideoDriver();
	core::rect<s32> frame = AbsoluteRect;

	if (m_background && driver)
		driver->draw2DRectangle(getBackgroundColor(), frame, &AbsoluteClippingRect);

	if (m_border)
		skin->draw3DSunkenPane(this, video::SColor(0), true, false, frame, &AbsoluteClippingRect);

	if (gui::IGUIFont *font = getActiveFont(); font && !m_broken_text.empty()) {
		if (font != m_last_break_font)
			updateText();
		frame = alignedTextFrame(font);
		const core::rect<s32> *clip = m_restrain_text_inside ? &AbsoluteClippingRect : nullptr;
		if (auto *tt = dynamic_cast<fonts::FreeTypeFont *>(font)) {
			tt->draw(m_broken_text, frame, false, false, clip);
		} else {
			// Another font (the engine's bitmap font) draws the plain
			// text in the override colour.
			font->draw(core::string<wchar_t>(m_broken_text.getString()), frame, getOverrideColor(), false,
					false, clip);
		}
	}
	gui::IGUIElement::draw();
}

} // namespace widgets
