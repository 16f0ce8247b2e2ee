#include "gui/widgets/gui_hypertext.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <optional>
#include <unordered_map>

#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/game/menu_manager.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "client/textures/extrusion_mesh.h"
#include "client/textures/gui_scaling.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/ITexture.h"
#include "engine/video/IVideoDriver.h"
#include "gui/fonts/font_engine.h"
#include "gui/fonts/freetype_font.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "world/items/inventory.h"

namespace
{
// An image or item without a usable size of its own.
constexpr u32 k_natural_item_size = 80;
constexpr s32 k_default_scrollbar_width = 16;
constexpr f32 k_small_step_fraction = 0.1f;
constexpr f32 k_large_step_fraction = 0.5f;

// Sizes scaled from one given side: 64-bit on the way, clamped like the
// given ones.
u32 scaleSide(u32 given, u32 natural_this, u32 natural_other)
{
	if (natural_other == 0)
		return given;
	const u64 v = (u64)given * natural_this / natural_other;
	return (u32)std::min<u64>(v, ParsedText::k_max_element_size);
}

bool overlaps(const core::rect<s32> &a, const core::rect<s32> &b)
{
	return a.LowerRightCorner.X > b.UpperLeftCorner.X && a.UpperLeftCorner.X < b.LowerRightCorner.X &&
	       a.LowerRightCorner.Y > b.UpperLeftCorner.Y && a.UpperLeftCorner.Y < b.LowerRightCorner.Y;
}

// Edges included.
bool containsPoint(const core::rect<s32> &r, core::vector2d<s32> p)
{
	return r.UpperLeftCorner.X <= p.X && p.X <= r.LowerRightCorner.X && r.UpperLeftCorner.Y <= p.Y &&
	       p.Y <= r.LowerRightCorner.Y;
}

bool isOpenableUrl(const std::string &url)
{
	if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
		return false;
	return std::none_of(url.begin(), url.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

} // namespace

struct TextDrawer::ItemCache
{
	// Empty for an item string that was refused.
	std::unordered_map<const ParsedText::Element *, std::optional<ItemStack>> stacks;
};

TextDrawer::TextDrawer(std::wstring_view text, IItemMeshClient *client, gui::IGUIEnvironment *environment,
		ISimpleTextureSource *tsrc, video::SColor background_color, video::SColor text_color) :
		m_text(text, text_color),
		m_client(client), m_tsrc(tsrc), m_guienv(environment), m_defaultbgcolor(background_color),
		m_items(std::make_unique<ItemCache>())
{
	measure();
}

TextDrawer::~TextDrawer() = default;

void TextDrawer::measure()
{
	for (ParsedText::Paragraph &p : m_text.m_paragraphs) {
		for (ParsedText::Element &e : p.elements) {
			switch (e.type) {
			case ParsedText::ELEMENT_IMAGE:
			case ParsedText::ELEMENT_ITEM: {
				if (e.dim.Width != 0 && e.dim.Height != 0)
					break;
				core::dimension2d<u32> natural(k_natural_item_size, k_natural_item_size);
				if (e.type == ParsedText::ELEMENT_IMAGE && m_tsrc) {
					if (video::ITexture *t = m_tsrc->getTexture(wide_to_utf8(e.text)))
						natural = t->getOriginalSize();
				}
				if (e.dim.Height != 0)
					e.dim.Width = scaleSide(e.dim.Height, natural.Width, natural.Height);
				else if (e.dim.Width != 0)
					e.dim.Height = scaleSide(e.dim.Width, natural.Height, natural.Width);
				else
					e.dim = core::dimension2d<u32>(
							std::min<u32>(natural.Width, ParsedText::k_max_element_size),
							std::min<u32>(natural.Height, ParsedText::k_max_element_size));
				break;
			}
			case ParsedText::ELEMENT_TEXT:
			case ParsedText::ELEMENT_SEPARATOR:
				if (!e.font) {
					e.dim = core::dimension2d<u32>(0, 0);
					break;
				}
				e.dim.Width = e.font->getDimension(e.text.c_str()).Width;
				e.dim.Height = e.font->getDimension(L"Yy").Height;
				if (auto *ft = dynamic_cast<fonts::FreeTypeFont *>(e.font))
					e.baseline = (s32)e.dim.Height - ft->getAscender() / 64 - 1;
				break;
			}
		}
	}
}

void TextDrawer::place(const core::rect<s32> &dest_rect)
{
	m_floating.clear();
	const s32 width = dest_rect.getWidth();
	const s32 height = dest_rect.getHeight();
	const s32 margin = m_text.m_margin;
	s32 y = 0;
	s32 prev_margin = margin;
	bool first = true;

	for (ParsedText::Paragraph &p : m_text.m_paragraphs) {
		// Floating elements first: text lines flow around them.
		for (ParsedText::Element &e : p.elements) {
			e.drawwidth = 0;
			if (e.floating == ParsedText::FLOAT_NONE)
				continue;
			e.pos.Y = first ? margin : y + std::max(e.margin, prev_margin);
			e.pos.X = e.floating == ParsedText::FLOAT_RIGHT ? width - (s32)e.dim.Width - margin : margin;
			e.drawwidth = (s32)e.dim.Width;
			m_floating.push_back({core::rect<s32>(e.pos.X, e.pos.Y, e.pos.X + (s32)e.dim.Width,
										 e.pos.Y + (s32)e.dim.Height),
					e.margin});
		}

		y += first ? margin : std::max(p.margin, prev_margin);
		prev_margin = p.margin;
		first = false;

		// The last word of the paragraph: its line is never justified.
		size_t last_paragraph_word = SIZE_MAX;
		for (size_t k = p.elements.size(); k-- > 0;) {
			const ParsedText::Element &e = p.elements[k];
			if (e.type != ParsedText::ELEMENT_SEPARATOR && e.floating == ParsedText::FLOAT_NONE) {
				last_paragraph_word = k;
				break;
			}
		}

		size_t i = 0;
		const size_t n = p.elements.size();
		while (i < n) {
			// The band between the margins left free by floating elements.
			s32 left, right;
			while (true) {
				left = margin;
				right = width - margin;
				s32 next_y = INT_MAX;
				for (const RectWithMargin &f : m_floating) {
					if (f.rect.UpperLeftCorner.Y - f.margin > y || y > f.rect.LowerRightCorner.Y + f.margin)
						continue;
					const s32 m = std::max(f.margin, p.margin);
					if (f.rect.UpperLeftCorner.X - f.margin > left) {
						if (f.rect.LowerRightCorner.X + f.margin >= right)
							right = std::min(right, f.rect.UpperLeftCorner.X - m);
					} else if (f.rect.LowerRightCorner.X + f.margin >= right) {
						left = right;
					} else {
						left = std::max(left, f.rect.LowerRightCorner.X + m);
					}
					next_y = std::min(next_y, f.rect.LowerRightCorner.Y + m + 1);
				}
				if (right <= left && next_y != INT_MAX) {
					y = next_y;
					continue;
				}
				break;
			}

			s32 line_height = 0;
			while (i < n && p.elements[i].type == ParsedText::ELEMENT_SEPARATOR) {
				p.elements[i].drawwidth = 0;
				line_height = std::max(line_height, (s32)p.elements[i].dim.Height);
				++i;
			}
			if (i >= n) {
				y += line_height;
				break;
			}

			const size_t start = i;
			s32 collected = 0;
			size_t last_word = SIZE_MAX;
			s32 words = 0;
			for (; i < n; ++i) {
				const ParsedText::Element &e = p.elements[i];
				if (i != start && (s64)collected + e.dim.Width > right - left)
					break;
				if (e.floating != ParsedText::FLOAT_NONE)
					continue;
				collected += (s32)e.dim.Width;
				line_height = std::max(line_height, (s32)e.dim.Height);
				if (e.type != ParsedText::ELEMENT_SEPARATOR) {
					last_word = i;
					++words;
				}
			}

			if (last_word != SIZE_MAX) {
				s32 total = 0;
				s32 ascent = 0;
				for (size_t k = start; k <= last_word; ++k) {
					const ParsedText::Element &e = p.elements[k];
					if (e.floating != ParsedText::FLOAT_NONE)
						continue;
					total += (s32)e.dim.Width;
					ascent = std::max(ascent, (s32)e.dim.Height - e.baseline);
				}
				const s32 room = right - left - total;
				f32 x = (f32)left;
				f32 extra = 0.0f;
				switch (p.halign) {
				case ParsedText::HALIGN_CENTER:
					x += room / 2;
					break;
				case ParsedText::HALIGN_RIGHT:
					x += room;
					break;
				case ParsedText::HALIGN_JUSTIFY:
					if (last_word != last_paragraph_word && words >= 2)
						extra = (f32)room / (f32)(words - 1);
					break;
				default:
					break;
				}
				for (size_t k = start; k <= last_word; ++k) {
					ParsedText::Element &e = p.elements[k];
					if (e.floating != ParsedText::FLOAT_NONE)
						continue;
					e.pos.X = (s32)x;
					if (e.type == ParsedText::ELEMENT_IMAGE || e.type == ParsedText::ELEMENT_ITEM)
						e.pos.Y = y;
					else
						e.pos.Y = y + ascent - ((s32)e.dim.Height - e.baseline);
					x += (f32)e.dim.Width;
					if (e.type == ParsedText::ELEMENT_SEPARATOR)
						x += extra;
					e.drawwidth = (s32)x - e.pos.X;
				}
			}
			y += line_height;
		}
	}

	for (const RectWithMargin &f : m_floating)
		y = std::max(y, f.rect.LowerRightCorner.Y);
	m_height = y + margin;

	m_voffset = 0;
	if (m_height < height) {
		if (m_text.m_valign == ParsedText::VALIGN_MIDDLE)
			m_voffset = (height - m_height) / 2;
		else if (m_text.m_valign == ParsedText::VALIGN_BOTTOM)
			m_voffset = height - m_height;
	}
}

void TextDrawer::drawItem(const ParsedText::Element &e, const core::rect<s32> &rect, const core::rect<s32> &clip)
{
	auto [it, added] = m_items->stacks.try_emplace(&e);
	if (added) {
		// A server's item string may be refused: that item is skipped,
		// with one warning, instead of ending the client on every frame.
		try {
			ItemStack stack;
			stack.deSerialize(wide_to_utf8(e.text), m_client->getItemDefManager());
			it->second = std::move(stack);
		} catch (const std::exception &ex) {
			warningstream << "Hypertext: item \"" << wide_to_utf8(e.text) << "\" not shown: " << ex.what()
					<< std::endl;
		}
	}
	if (!it->second)
		return;
	gui::IGUIFont *font = g_fontengine ? g_fontengine->getFont(FontSpec(), true) : nullptr;
	drawItemStack(m_guienv->getVideoDriver(), font, *it->second, rect, &clip, m_client, ROTATE_SHARED, e.angle,
			e.rotation);
}

void TextDrawer::draw(const core::rect<s32> &clip_rect, const core::vector2d<s32> &dest_offset)
{
	video::IVideoDriver *driver = m_guienv->getVideoDriver();
	if (!driver)
		return;

	if (m_text.m_background_type == ParsedText::BACKGROUND_COLOR)
		driver->draw2DRectangle(m_text.m_background_color, clip_rect);

	if (m_border) {
		const video::SColor black(0xFF000000);
		const core::vector2d<s32> tl = clip_rect.UpperLeftCorner;
		const core::vector2d<s32> br = clip_rect.LowerRightCorner;
		driver->draw2DLine(tl, core::vector2d<s32>(br.X, tl.Y), black);
		driver->draw2DLine(core::vector2d<s32>(br.X, tl.Y), br, black);
		driver->draw2DLine(br, core::vector2d<s32>(tl.X, br.Y), black);
		driver->draw2DLine(core::vector2d<s32>(tl.X, br.Y), tl, black);
	}

	if (m_background_image) {
		const core::rect<s32> source(core::vector2d<s32>(0, 0),
				core::dimension2d<s32>(m_background_image->getOriginalSize()));
		if (m_background_middle.getWidth() == 0 || m_background_middle.getHeight() == 0) {
			video::ITexture *scaled = guiScalingResizeCached(driver, m_background_image, source, clip_rect);
			if (scaled) {
				const video::SColor white[] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
				driver->draw2DImage(scaled, clip_rect,
						core::rect<s32>(core::vector2d<s32>(0, 0),
								core::dimension2d<s32>(scaled->getOriginalSize())),
						nullptr, white, true);
			}
		} else {
			draw2DImage9Slice(driver, m_background_image, clip_rect, source, m_background_middle);
		}
	}

	for (const ParsedText::Paragraph &p : m_text.m_paragraphs) {
		for (const ParsedText::Element &e : p.elements) {
			core::vector2d<s32> pos = dest_offset + e.pos;
			pos.Y += m_voffset;
			const core::rect<s32> rect(pos, core::dimension2d<s32>((s32)e.dim.Width, (s32)e.dim.Height));
			if (!overlaps(rect, clip_rect))
				continue;

			switch (e.type) {
			case ParsedText::ELEMENT_SEPARATOR:
			case ParsedText::ELEMENT_TEXT: {
				const video::SColor color = e.hasTag(m_hovertag) ? e.hovercolor : e.color;
				if (e.type == ParsedText::ELEMENT_TEXT && e.font)
					e.font->draw(e.text.c_str(), rect, color, false, true, &clip_rect);
				if (e.underline && e.drawwidth != 0) {
					const s32 bottom = rect.LowerRightCorner.Y;
					const core::rect<s32> bar(rect.UpperLeftCorner.X,
							bottom - e.baseline / 2 - e.baseline / 8 - 1,
							rect.UpperLeftCorner.X + e.drawwidth, bottom - e.baseline / 2 + e.baseline / 8);
					driver->draw2DRectangle(color, bar, &clip_rect);
				}
				break;
			}
			case ParsedText::ELEMENT_IMAGE: {
				video::ITexture *texture = m_tsrc ? m_tsrc->getTexture(wide_to_utf8(e.text)) : nullptr;
				if (texture) {
					driver->draw2DImage(texture, rect,
							core::rect<s32>(core::vector2d<s32>(0, 0),
									core::dimension2d<s32>(texture->getOriginalSize())),
							&clip_rect, nullptr, true);
				}
				break;
			}
			case ParsedText::ELEMENT_ITEM:
				if (m_client)
					drawItem(e, rect, clip_rect);
				break;
			}
		}
	}
}

void TextDrawer::applyStyleSpecToText(const StyleSpec &style)
{
	m_background_middle = core::rect<s32>();
	if (style.isNotDefault(StyleSpec::BGIMG_MIDDLE)) {
		core::rect<s32> middle;
		if (StyleSpec::parseRect(style.get(StyleSpec::BGIMG_MIDDLE, ""), middle))
			m_background_middle = middle;
	}
	m_border = style.isNotDefault(StyleSpec::BORDER) ? is_yes(style.get(StyleSpec::BORDER, "")) : true;
	if (m_text.m_background_type != ParsedText::BACKGROUND_COLOR) {
		m_text.m_background_type = ParsedText::BACKGROUND_COLOR;
		video::SColor color = m_defaultbgcolor;
		if (style.isNotDefault(StyleSpec::BGCOLOR))
			parseColorString(style.get(StyleSpec::BGCOLOR, ""), color, false, 0xff);
		m_text.m_background_color = color;
	}
	if (style.isNotDefault(StyleSpec::BGIMG) && m_tsrc)
		m_background_image = m_tsrc->getTexture(style.get(StyleSpec::BGIMG, ""));
}

const ParsedText::Element *TextDrawer::getElementAt(core::vector2d<s32> pos) const
{
	pos.Y -= m_voffset;
	for (const ParsedText::Paragraph &p : m_text.m_paragraphs) {
		for (const ParsedText::Element &e : p.elements) {
			const core::rect<s32> rect(e.pos, core::dimension2d<s32>((s32)e.dim.Width, (s32)e.dim.Height));
			if (containsPoint(rect, pos))
				return &e;
		}
	}
	return nullptr;
}

const ParsedText::Tag *TextDrawer::getActionTag(core::vector2d<s32> pos) const
{
	const ParsedText::Element *e = getElementAt(pos);
	return e ? e->newestTag("action") : nullptr;
}

GUIHyperText::GUIHyperText(std::wstring_view text, gui::IGUIEnvironment *environment, gui::IGUIElement *parent,
		s32 id, const core::rect<s32> &rectangle, IItemMeshClient *client, ISimpleTextureSource *tsrc,
		video::SColor background_color, video::SColor text_color, bool delayed) :
		gui::IGUIElement(k_element_type, environment, parent, id, rectangle),
		m_tsrc(tsrc), m_drawer(text, client, environment, tsrc, background_color, text_color),
		m_drawing_counter(delayed ? 0 : 2), m_default_bgcolor(background_color),
		m_default_textcolor(text_color)
{
	gui::IGUISkin *skin = Environment ? Environment->getSkin() : nullptr;
	m_scrollbar_width = skin ? skin->getSize(gui::EGDS_SCROLLBAR_SIZE) : k_default_scrollbar_width;
	const s32 w = RelativeRect.getWidth();
	const s32 h = RelativeRect.getHeight();
	m_vscrollbar = new GUIScrollBar(Environment, this, -1, core::rect<s32>(w - m_scrollbar_width, 0, w, h), false,
			tsrc);
	m_vscrollbar->setVisible(false);
}

GUIHyperText::~GUIHyperText()
{
	if (m_vscrollbar) {
		m_vscrollbar->remove();
		m_vscrollbar->drop();
	}
}

void GUIHyperText::setStyles(const std::array<StyleSpec, StyleSpec::NUM_STATES> &styles)
{
	const StyleSpec &style = styles[StyleSpec::STATE_DEFAULT];
	setNotClipped(style.isNotDefault(StyleSpec::NOCLIP) ? is_yes(style.get(StyleSpec::NOCLIP, "")) : true);
	updateAbsolutePosition();
	m_drawer.applyStyleSpecToText(style);
	m_layout_valid = false;
}

core::vector2d<s32> GUIHyperText::toTextPoint(s32 x, s32 y) const
{
	return core::vector2d<s32>(x, y) - m_display_text_rect.UpperLeftCorner - m_text_scrollpos;
}

void GUIHyperText::setCursor(gui::ECURSOR_ICON icon)
{
	// Without the program's window (a form laid out for a test) there is
	// no pointer to change.
	if (!RenderingEngine::exists())
		return;
	EngineDevice *device = RenderingEngine::get_raw_device();
	if (gui::ICursorControl *cursor = device->getCursorControl())
		cursor->setActiveIcon(icon);
}

void GUIHyperText::checkHover(s32 x, s32 y)
{
	m_drawer.setHoverTag(nullptr);
	if (containsPoint(AbsoluteRect, core::vector2d<s32>(x, y)))
		m_drawer.setHoverTag(m_drawer.getActionTag(toTextPoint(x, y)));
	setCursor(m_drawer.getHoverTag() ? gui::ECI_HAND : gui::ECI_NORMAL);
}

bool GUIHyperText::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_GUI_EVENT) {
		if (event.GUIEvent.EventType == gui::EGET_SCROLL_BAR_CHANGED && event.GUIEvent.Caller == m_vscrollbar)
			m_text_scrollpos.Y = -m_vscrollbar->getPos();
		if (event.GUIEvent.EventType == gui::EGET_ELEMENT_LEFT) {
			m_drawer.setHoverTag(nullptr);
			if (RenderingEngine::exists()) {
				gui::ICursorControl *cursor = RenderingEngine::get_raw_device()->getCursorControl();
				if (cursor && cursor->isVisible())
					cursor->setActiveIcon(gui::ECI_NORMAL);
			}
		}
	}

	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		const s32 x = event.MouseInput.X;
		const s32 y = event.MouseInput.Y;
		if (event.MouseInput.EventKind == EMIE_MOUSE_MOVED)
			checkHover(x, y);

		if (event.MouseInput.EventKind == EMIE_LMOUSE_PRESSED_DOWN) {
			if (const ParsedText::Tag *tag = m_drawer.getActionTag(toTextPoint(x, y))) {
				auto name = tag->attrs.find("name");
				Text = L"action:" + utf8_to_wide(name != tag->attrs.end() ? name->second : std::string());
				if (Parent) {
					SEvent clicked{};
					clicked.EventType = EET_GUI_EVENT;
					clicked.GUIEvent.Caller = this;
					clicked.GUIEvent.Element = nullptr;
					clicked.GUIEvent.EventType = gui::EGET_BUTTON_CLICKED;
					Parent->OnEvent(clicked);
				}
				if (auto url = tag->attrs.find("url"); url != tag->attrs.end()) {
					// A server's link: only web addresses leave the
					// program, and never through a shell.
					if (!isOpenableUrl(url->second)) {
						warningstream << "Hypertext: link not opened, not an http or https address: "
								<< url->second << std::endl;
					} else if (g_gamecallback) {
						g_gamecallback->showOpenURLDialog(url->second);
					} else {
						porting::open_url(url->second);
					}
				}
				return true;
			}
		}

		if (event.MouseInput.EventKind == EMIE_MOUSE_WHEEL && m_vscrollbar->isVisible()) {
			m_vscrollbar->setPosInterpolated(m_vscrollbar->getTargetPos() -
					(s32)(event.MouseInput.Wheel * m_vscrollbar->getSmallStep()));
			m_text_scrollpos.Y = -m_vscrollbar->getPos();
			checkHover(x, y);
			return true;
		}
	}
	return Parent ? Parent->OnEvent(event) : false;
}

void GUIHyperText::layout()
{
	m_drawer.place(m_display_text_rect);
	const s32 display_height = m_display_text_rect.getHeight();
	const s32 text_height = m_drawer.getHeight();
	if (display_height < text_height) {
		core::rect<s32> narrower = m_display_text_rect;
		narrower.LowerRightCorner.X -= m_scrollbar_width;
		m_drawer.place(narrower);
		const s32 new_height = m_drawer.getHeight();
		m_vscrollbar->setSmallStep((s32)(display_height * k_small_step_fraction));
		m_vscrollbar->setLargeStep((s32)(display_height * k_large_step_fraction));
		m_vscrollbar->setMax(new_height - display_height);
		m_vscrollbar->setPageSize(new_height);
		m_vscrollbar->setVisible(true);
	} else {
		m_vscrollbar->setMax(0);
		m_vscrollbar->setPos(0);
		m_vscrollbar->setVisible(false);
	}
	m_text_scrollpos.Y = -m_vscrollbar->getPos();
	++m_layout_count;
}

void GUIHyperText::draw()
{
	if (!IsVisible)
		return;

	m_display_text_rect = AbsoluteRect;
	// The document only moves when its room or its style changes: laying
	// it out on every frame would cost far more than drawing it.
	const core::dimension2d<s32> size(m_display_text_rect.getWidth(), m_display_text_rect.getHeight());
	if (!m_layout_valid || size != m_layout_size) {
		layout();
		m_layout_size = size;
		m_layout_valid = true;
	}

	if (m_vscrollbar->isVisible())
		m_text_scrollpos.Y = -m_vscrollbar->getPos();

	if (m_drawing_counter > 1) {
		m_drawer.draw(AbsoluteClippingRect, m_display_text_rect.UpperLeftCorner + m_text_scrollpos);
	} else {
		++m_drawing_counter;
	}

	gui::IGUIElement::draw();
}
