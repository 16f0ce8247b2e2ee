// Drawing a form window: new text picked up, backgrounds, the elements,
// which tooltip shows where and when, the cursor shape, and the element
// reached with Tab scrolled into view and outlined.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/system/porting.h"
#include "base/text/enriched_string.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "client/render/rendering_engine.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/gui_rect_helpers.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IVideoDriver.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_hypertext.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"
#include "gui/widgets/modal_menu.h"
#include "gui/widgets/static_text.h"

namespace
{
// A tooltip is read, not scrolled: a server's megabyte of text is cut
// before the font lays it out every frame.
constexpr size_t k_tooltip_max_chars = 8192;
constexpr size_t k_tooltip_max_lines = 60;

std::wstring boundedTooltip(const std::wstring &text)
{
	size_t end = std::min(text.size(), k_tooltip_max_chars);
	size_t lines = 1;
	for (size_t i = 0; i < end; ++i) {
		if (text[i] == L'\n' && ++lines > k_tooltip_max_lines) {
			end = i;
			break;
		}
	}
	return end == text.size() ? text : text.substr(0, end);
}

gui::ICursorControl *cursorControl()
{
	if (!RenderingEngine::exists())
		return nullptr;
	EngineDevice *device = RenderingEngine::get_raw_device();
	return device ? device->getCursorControl() : nullptr;
}
} // namespace

u64 GUIFormSpecMenu::clockMs() const
{
	return PointerAction::now();
}

core::rect<s32> GUIFormSpecMenu::heldItemRect(v2s32 pointer, v2s32 slot_size, const core::rect<s32> &viewport)
{
	core::rect<s32> rect(pointer.X - slot_size.X / 2, pointer.Y - slot_size.Y / 2, 0, 0);
	rect.LowerRightCorner = rect.UpperLeftCorner + slot_size;
	if (viewport.getWidth() >= slot_size.X && viewport.getHeight() >= slot_size.Y) {
		v2s32 shift(0, 0);
		shift.X = std::min(0, viewport.LowerRightCorner.X - rect.LowerRightCorner.X);
		shift.Y = std::min(0, viewport.LowerRightCorner.Y - rect.LowerRightCorner.Y);
		rect.UpperLeftCorner += shift;
		rect.LowerRightCorner += shift;
		shift.X = std::max(0, viewport.UpperLeftCorner.X - rect.UpperLeftCorner.X);
		shift.Y = std::max(0, viewport.UpperLeftCorner.Y - rect.UpperLeftCorner.Y);
		rect.UpperLeftCorner += shift;
		rect.LowerRightCorner += shift;
	}
	return rect;
}

core::rect<s32> GUIFormSpecMenu::tooltipRect(v2s32 pointer, v2s32 size, s32 btn_height, bool touch, v2u32 screen)
{
	s32 offset_x = btn_height;
	s32 offset_y = btn_height;
	if (touch) {
		offset_x = 3 * btn_height;
		offset_y = 0;
		if (pointer.X > static_cast<s32>(screen.X / 2))
			offset_x = -(3 * btn_height + size.X);
	}
	s32 x = pointer.X + offset_x;
	s32 y = pointer.Y + offset_y;
	const s32 max_x = static_cast<s32>(screen.X) - size.X - btn_height;
	const s32 max_y = static_cast<s32>(screen.Y) - size.Y - btn_height;
	const bool x_over = x > max_x;
	const bool y_over = y > max_y;
	if (x_over && y_over) {
		// Over the pointer it would hide what it describes: a full
		// tooltip height higher.
		x = max_x;
		y = static_cast<s32>(screen.Y) - btn_height - 2 * size.Y;
	} else if (x_over) {
		x = max_x;
	} else if (y_over) {
		y = max_y;
	}
	// A tip wider or taller than the room left for it, or one put left of
	// a touch on the right half, would start outside the window, where its
	// first words cannot be read: it starts at the window's edge instead.
	x = std::max(x, 0);
	y = std::max(y, 0);
	return core::rect<s32>(x, y, x + size.X, y + size.Y);
}

void GUIFormSpecMenu::showTooltip(const std::wstring &text, const video::SColor &color, const video::SColor &bgcolor)
{
	if (!m_tooltip_element)
		return;
	EnrichedString ntext(boundedTooltip(text), color);
	ntext.setDefaultColor(color);
	if (auto *static_text = dynamic_cast<widgets::StaticText *>(m_tooltip_element))
		static_text->setText(ntext);
	else
		m_tooltip_element->setText(ntext.getString().c_str());
	// After the text: taking a text also takes its background, and one
	// without its own would leave the tip with none at all.
	m_tooltip_element->setBackgroundColor(ntext.hasBackground() ? ntext.getBackground() : bgcolor);

	const v2s32 size(m_tooltip_element->getTextWidth() + m_btn_height, m_tooltip_element->getTextHeight() + 5);
	const core::dimension2d<u32> screen = Environment->getVideoDriver()->getScreenSize();
	m_tooltip_element->setRelativePosition(
			tooltipRect(m_pointer, size, m_btn_height, m_last_pointer_touch, v2u32(screen.Width, screen.Height)));
	m_tooltip_element->setVisible(true);
}

void GUIFormSpecMenu::scrollFocusedIntoView()
{
	gui::IGUIElement *focused = Environment->getFocus();
	gui::IGUIElement *previous = m_last_focus_scrolled;
	m_last_focus_scrolled = focused;

	GUIScrollContainer *container = nullptr;
	const std::string *bar_name = nullptr;
	for (auto &[name, candidate] : m_scroll_containers) {
		for (gui::IGUIElement *e = focused->getParent(); e; e = e->getParent()) {
			if (e == candidate) {
				container = candidate;
				bar_name = &name;
				break;
			}
		}
		if (container)
			break;
	}
	if (!container || !container->getParent())
		return;
	const core::rect<s32> view = container->getParent()->getAbsoluteClippingRect();
	const core::rect<s32> shown = focused->getAbsolutePosition();

	GUIScrollBar *horizontal = nullptr;
	GUIScrollBar *vertical = nullptr;
	for (auto &[spec, bar] : m_scrollbars) {
		if (spec.name != *bar_name || !bar)
			continue;
		(bar->isHorizontal() ? horizontal : vertical) = bar;
	}
	const f32 factor = container->getScrollFactor();
	if (factor == 0.0f)
		return;

	// Centres the element along one axis, unless a focus change without
	// Tab finds it inside the view already; one taller than the view stays.
	auto scroll = [&](GUIScrollBar *bar, s32 view_lo, s32 view_hi, s32 lo, s32 hi) {
		if (!bar)
			return;
		if (previous && view_lo <= lo && hi <= view_hi)
			return;
		const s32 view_size = view_hi - view_lo;
		const s32 size = hi - lo;
		const s32 d = view_size > size ? view_lo - lo + (view_size - size) / 2 : 0;
		const s32 pos = std::clamp(bar->getPos() + static_cast<s32>(std::round(d / factor)), bar->getMin(),
				bar->getMax());
		if (pos != bar->getPos()) {
			bar->setPos(pos);
			container->updateScrolling();
		}
	};
	scroll(vertical, view.UpperLeftCorner.Y, view.LowerRightCorner.Y, shown.UpperLeftCorner.Y,
			shown.LowerRightCorner.Y);
	scroll(horizontal, view.UpperLeftCorner.X, view.LowerRightCorner.X, shown.UpperLeftCorner.X,
			shown.LowerRightCorner.X);
}

void GUIFormSpecMenu::showNamedHyperTip(const FieldSpec &field, s32 id)
{
	auto tip = m_hypertips.find(field.name);
	if (tip == m_hypertips.end())
		return;
	if (tip->second.created) {
		for (const auto &[element, spec] : m_hypertip_elements) {
			if (spec.element_name == field.name) {
				showHyperTip(element, spec);
				break;
			}
		}
		return;
	}
	// Made on the first hover that lasts, shown from the next pass on.
	tip->second.created = true;
	gui::IGUIElement *target = getElementFromId(id, true);
	// The hovered id may belong to another window: no tip then.
	if (!target || !target->getParent())
		return;
	const std::wstring text = translate_string(utf8_to_wide(unescape_string(tip->second.text)));
	auto *e = new GUIHyperText(text, Environment, target->getParent(), id, tip->second.rect, itemMeshClient(), m_tsrc,
			m_default_tooltip_bgcolor, m_default_tooltip_color, false);
	e->setStyles(getStyleForElement("hypertip", tip->second.name));
	m_hypertip_elements.emplace_back(e, tip->second);
	e->setVisible(false);
	e->drop();
}

void GUIFormSpecMenu::drawMenu()
{
	// New text from the source is a new form: built now, before anything
	// is drawn, its form name recorded by that first build.
	if (m_form_src) {
		const std::string &newform = m_form_src->getForm();
		if (newform != m_formspec_string) {
			m_formspec_string = newform;
			m_is_form_regenerated = false;
			regenerateGui(m_screensize_old);
		}
	}

	showMadeImages();

	gui::IGUISkin *skin = Environment->getSkin();
	FATAL_ERROR_IF(!skin, "skin != 0");
	gui::IGUIFont *old_font = skin->getFont();
	if (old_font)
		old_font->grab();
	m_font = old_font;
	// The form's own text size (see layoutWindow) for everything drawn
	// under it; looked up each frame, as a font reload empties the cache.
	if (m_form_font_size != FONT_SIZE_UNSPECIFIED && g_fontengine) {
		if (gui::IGUIFont *font = g_fontengine->getFont(FontSpec(m_form_font_size), true)) {
			m_font = font;
			skin->setFont(font);
		}
	}
	m_tooltips_to_show.clear();
	updateSelectedItem();

	gui::IGUIElement *focused = Environment->getFocus();
	if (focused && m_tab_navigation && focused != m_last_focus_scrolled)
		scrollFocusedIntoView();

	video::IVideoDriver *driver = Environment->getVideoDriver();
	const core::dimension2d<u32> screen = driver->getScreenSize();
	if (m_bg_fullscreen)
		driver->draw2DRectangle(m_fullscreen_bgcolor,
				core::rect<s32>(0, 0, static_cast<s32>(screen.Width), static_cast<s32>(screen.Height)));
	if (m_bg_nonfullscreen)
		driver->draw2DRectangle(m_bgcolor, AbsoluteRect, &AbsoluteClippingRect);

	if (m_tooltip_element)
		m_tooltip_element->setVisible(false);

	for (const auto &[element, tooltip] : m_tooltip_rects) {
		const core::rect<s32> &area = element->getAbsoluteClippingRect();
		if (area.getWidth() > 0 && area.getHeight() > 0 && gui::containsPoint(area, m_pointer) &&
				!tooltip.tooltip.empty()) {
			showTooltip(tooltip.tooltip, tooltip.color, tooltip.bgcolor);
			break;
		}
	}

	// Area tips show at once, the first under the pointer only; named tips
	// keep their elements in this list too, and are not area tips.
	for (const auto &[element, tip] : m_hypertip_elements) {
		if (m_hypertips.count(tip.element_name))
			continue;
		if (tip.rect.getWidth() > 0 && tip.rect.getHeight() > 0 && gui::containsPoint(tip.rect, m_pointer)) {
			showHyperTip(element, tip);
			break;
		}
	}

	// Labels, images and the like are visible only while they draw, so
	// they never take pointer input.
	for (gui::IGUIElement *e : m_pass_through_elements)
		e->setVisible(true);
	for (gui::IGUIElement *child : getChildren()) {
		const core::rect<s32> &r = child->getAbsolutePosition();
		const core::rect<s32> &clip = AbsoluteClippingRect;
		const bool overlaps = r.UpperLeftCorner.X < clip.LowerRightCorner.X &&
				r.LowerRightCorner.X > clip.UpperLeftCorner.X && r.UpperLeftCorner.Y < clip.LowerRightCorner.Y &&
				r.LowerRightCorner.Y > clip.UpperLeftCorner.Y;
		if (child->isNotClipped() || overlaps)
			child->draw();
	}
	for (gui::IGUIElement *e : m_pass_through_elements)
		e->setVisible(false);

	for (const std::string &text : m_tooltips_to_show)
		showTooltip(utf8_to_wide(text), m_default_tooltip_color, m_default_tooltip_bgcolor);
	// No slot hovered: an item pointed at again starts turning from rest.
	if (m_tooltips_to_show.empty())
		drawItemStack(driver, m_font, ItemStack(), core::rect<s32>(0, 0, 0, 0), nullptr, itemMeshClient(),
				ROTATE_HOVERED, v3s16(0, 0, 0), v3s16(0, 100, 0));

	// A tip is drawn only in the passes that show it, and never takes
	// pointer input between them.
	for (const auto &entry : m_hypertip_elements) {
		if (entry.first->isVisible())
			entry.first->setVisible(false);
	}

	gui::IGUIElement *hovered = Environment->getRootGUIElement()->getElementFromPoint(m_pointer);
	if (hovered && m_show_debug)
		driver->draw2DRectangle(video::SColor(0x22FFFF00), hovered->getAbsoluteClippingRect());

	const FieldSpec *field = nullptr;
	if (hovered) {
		gui::IGUIElement *with_id = hovered;
		while (with_id && with_id->getID() == -1)
			with_id = with_id->getParent();
		if (!with_id) {
			m_old_tooltip_id = -1;
		} else {
			const s32 id = with_id->getID();
			const u64 now = clockMs();
			u64 elapsed = 0;
			if (id == m_old_tooltip_id) {
				elapsed = now > m_hovered_time ? now - m_hovered_time : m_hovered_time - now;
			} else {
				m_hovered_time = now;
				m_old_tooltip_id = id;
			}
			field = getSpecByID(id);
			if (field && elapsed >= m_tooltip_show_delay) {
				auto it = m_tooltips.find(field->name);
				if (it != m_tooltips.end() && !it->second.tooltip.empty())
					showTooltip(it->second.tooltip, it->second.color, it->second.bgcolor);
				else
					showNamedHyperTip(*field, id);
			}
		}
	}

	if (gui::ICursorControl *cursor = cursorControl()) {
		const gui::ECURSOR_ICON wanted = field ? field->cursor_icon : gui::ECI_NORMAL;
		// Hypertext sets its own shape as the pointer moves over links.
		if ((!field || field->kind != FormspecFieldKind::HyperText) && cursor->getActiveIcon() != wanted)
			cursor->setActiveIcon(wanted);
	}

	if (focused && m_tab_navigation && focused->isTabStop()) {
		const core::rect<s32> r = focused->getAbsoluteClippingRect();
		const video::SColor white(0xFFFFFFFF);
		const s32 l = r.UpperLeftCorner.X, t = r.UpperLeftCorner.Y;
		const s32 rr = r.LowerRightCorner.X, b = r.LowerRightCorner.Y;
		driver->draw2DRectangle(white, core::rect<s32>(l, t, rr, t + 2));
		driver->draw2DRectangle(white, core::rect<s32>(l, b - 2, rr, b));
		driver->draw2DRectangle(white, core::rect<s32>(l, t, l + 2, b));
		driver->draw2DRectangle(white, core::rect<s32>(rr - 2, t, rr, b));
	}

	if (m_tooltip_element)
		m_tooltip_element->draw();
	drawSelectedItem();

	skin->setFont(old_font);
	if (old_font)
		old_font->drop();
}
