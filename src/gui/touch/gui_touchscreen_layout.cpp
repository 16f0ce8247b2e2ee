#include "gui/touch/gui_touchscreen_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/debug.h"
#include "base/text/gettext.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "engine/event.h"
#include "engine/gui/IGUIButton.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIFont.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/IVideoDriver.h"
#include "gui/touch/touch_controls.h"

namespace
{
core::rect<s32> shifted_rect(const core::rect<s32> &r, s64 dx, s64 dy)
{
	return {clamp_to_s32(r.UpperLeftCorner.X + dx), clamp_to_s32(r.UpperLeftCorner.Y + dy),
			clamp_to_s32(r.LowerRightCorner.X + dx), clamp_to_s32(r.LowerRightCorner.Y + dy)};
}

bool rects_overlap(const core::rect<s32> &a, const core::rect<s32> &b)
{
	return a.UpperLeftCorner.Y < b.LowerRightCorner.Y && b.UpperLeftCorner.Y < a.LowerRightCorner.Y &&
			a.UpperLeftCorner.X < b.LowerRightCorner.X && b.UpperLeftCorner.X < a.LowerRightCorner.X;
}
} // namespace

void layout_menu_row(core::vector2d<u32> screensize, const std::vector<gui::IGUIButton *> &buttons,
		const std::vector<gui::IGUIButton *> &all, bool bottom)
{
	s32 height = 0, width = 0;
	for (gui::IGUIButton *button : all) {
		gui::IGUIFont *font = button->getActiveFont();
		sanity_check(font);
		const core::dimension2d<u32> dim = font->getDimension(button->getText());
		height = std::max(height, s32(dim.Height * 2.5f));
		width = std::max(width, s32(dim.Width * 1.5f));
	}
	const s32 gap = s32(RenderingEngine::getDisplayDensity() * 4.0f);
	const s32 y = bottom ? s32(screensize.Y) - height - gap : gap;
	const s32 n = s32(buttons.size());
	s32 x = s32(screensize.X / 2) - (n * (width + gap) - gap) / 2;
	for (gui::IGUIButton *button : buttons) {
		button->setRelativePosition(core::rect<s32>(x, y, x + width, y + height));
		x += width + gap;
	}
}

GUITouchscreenLayout::GUITouchscreenLayout(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		IMenuManager *menumgr, ISimpleTextureSource *tsrc) :
		GUIModalMenu(env, parent, id, menumgr, true), m_tsrc(tsrc), m_layout(ButtonLayout::loadFromSettings())
{
	m_gui_help_text = hold_gui_element(
			env->addStaticText(L"", core::rect<s32>(0, 0, 0, 0), false, false, this, -1, false));
	m_gui_help_text->setTextAlignment(gui::EGUIA_CENTER, gui::EGUIA_CENTER);

	auto command = [&](const char *caption) {
		const std::wstring text = wstrgettext(caption);
		return hold_gui_element(env->addButton(core::rect<s32>(0, 0, 0, 0), this, -1, text.c_str(), nullptr));
	};
	m_gui_add_btn = command("Add button");
	m_gui_reset_btn = command("Reset");
	m_gui_done_btn = command("Done");
	m_gui_remove_btn = command("Remove");
}

GUITouchscreenLayout::~GUITouchscreenLayout() = default;

gui::IGUIImage *GUITouchscreenLayout::imageOf(touch_gui_button_id id) const
{
	auto it = m_gui_images.find(id);
	return it == m_gui_images.end() ? nullptr : it->second.get();
}

core::vector2d<u32> GUITouchscreenLayout::screenSize() const
{
	const core::dimension2d<u32> size = Environment->getVideoDriver()->getScreenSize();
	return {size.Width, size.Height};
}

void GUITouchscreenLayout::clearGUIImages()
{
	m_gui_images.clear();
	m_gui_images_target_pos.clear();
	m_add_layout.layout.clear();
	m_add_button_titles.clear();
}

gui::IGUIImage *GUITouchscreenLayout::makeButtonImage(touch_gui_button_id id, const core::rect<s32> &rect)
{
	auto image = hold_gui_element(Environment->addImage(rect, this, -1, nullptr, true));
	image->setImage(ButtonLayout::getTexture(id, m_tsrc));
	image->setScaleImage(true);
	m_gui_images[id] = image;
	return image.get();
}

void GUITouchscreenLayout::regenerateGui(core::vector2d<u32> screensize)
{
	DesiredRect = core::rect<s32>(0, 0, clamp_to_s32(screensize.X), clamp_to_s32(screensize.Y));
	recalculateAbsolutePosition(false);

	const s32 button_size = ButtonLayout::getButtonSize(screensize);
	if (screensize != m_last_screensize || button_size != m_button_size) {
		m_last_screensize = screensize;
		m_button_size = button_size;
		clearGUIImages();
	}

	if (m_selected_btn != touch_gui_button_id_END && m_layout.layout.count(m_selected_btn) == 0)
		m_selected_btn = touch_gui_button_id_END;

	if (m_mode == Add)
		regenerateGUIImagesAddMode(screensize);
	else
		regenerateGUIImagesRegular(screensize);
	regenerateMenu(screensize);

	// A press gives the focus to the image under it; when that image has
	// just left the screen, keys (Escape) would go to an element nobody
	// sees. The menu takes them instead.
	gui::IGUIElement *focus = Environment->getFocus();
	gui::IGUIElement *e = focus;
	while (e && e != this)
		e = e->getParent();
	if (focus && !e)
		Environment->setFocus(this);
}

void GUITouchscreenLayout::regenerateGUIImagesAddMode(core::vector2d<u32> screensize)
{
	clearGUIImages();
	layout_button_grid(screensize, m_tsrc, m_layout.getMissingButtons(),
			[&](touch_gui_button_id id, core::vector2d<s32> pos, core::rect<s32> rect) {
				makeButtonImage(id, rect);
				ButtonMeta meta;
				meta.setPos(pos, screensize, m_button_size);
				m_add_layout.layout[id] = meta;
				auto title = hold_gui_element(Environment->addStaticText(
						L"", core::rect<s32>(0, 0, 0, 0), false, false, this, -1, false));
				make_button_grid_title(title.get(), id, pos, rect);
				m_add_button_titles.push_back(std::move(title));
			});
}

void GUITouchscreenLayout::regenerateGUIImagesRegular(core::vector2d<u32> screensize)
{
	// Images still on screen are reused so that they glide from where they
	// are to their new places instead of jumping.
	auto old_images = m_gui_images;
	clearGUIImages();
	for (const auto &[id, meta] : m_layout.layout) {
		const core::rect<s32> rect = m_layout.getRect(id, screensize, m_button_size, m_tsrc);
		auto old = old_images.find(id);
		if (old != old_images.end()) {
			const core::vector2d<s32> corner = old->second->getRelativePosition().UpperLeftCorner;
			old->second->setRelativePosition(core::rect<s32>(corner.X, corner.Y,
					clamp_to_s32(s64(corner.X) + rect.getWidth()), clamp_to_s32(s64(corner.Y) + rect.getHeight())));
			m_gui_images[id] = old->second;
		} else {
			makeButtonImage(id, rect);
		}
		m_gui_images_target_pos[id] = rect.UpperLeftCorner;
	}
}

void GUITouchscreenLayout::regenerateMenu(core::vector2d<u32> screensize)
{
	const bool nothing_selected = m_selected_btn == touch_gui_button_id_END;
	const char *help;
	if (m_mode == Add)
		help = "Start dragging a button to add. Tap outside to cancel.";
	else if (nothing_selected)
		help = "Tap a button to select it. Drag a button to move it.";
	else
		help = "Tap outside to deselect.";
	m_gui_help_text->setText(wstrgettext(help).c_str());

	gui::IGUIFont *font = m_gui_help_text->getActiveFont();
	sanity_check(font);
	const s32 help_height = s32(font->getDimension(m_gui_help_text->getText()).Height * 2.5f);
	const s32 help_y = m_mode != Add && nothing_selected ? clamp_to_s32(s64(screensize.Y) - help_height) : 0;
	m_gui_help_text->setRelativePosition(
			core::rect<s32>(0, help_y, clamp_to_s32(screensize.X), clamp_to_s32(s64(help_y) + help_height)));
	m_gui_help_text->updateAbsolutePosition();

	const bool shown = m_mode != Add && nothing_selected;
	m_gui_add_btn->setVisible(shown && !m_layout.getMissingButtons().empty());
	m_gui_reset_btn->setVisible(shown);
	m_gui_done_btn->setVisible(shown);
	if (shown) {
		std::vector<gui::IGUIButton *> visible;
		for (gui::IGUIButton *b : {m_gui_add_btn.get(), m_gui_reset_btn.get(), m_gui_done_btn.get()})
			if (b->isVisible())
				visible.push_back(b);
		layout_menu_row(screensize, visible, {m_gui_add_btn.get(), m_gui_reset_btn.get(), m_gui_done_btn.get()},
				false);
	}

	const bool remove_shown =
			m_mode != Add && !nothing_selected && !ButtonLayout::isButtonRequired(m_selected_btn);
	m_gui_remove_btn->setVisible(remove_shown);
	if (remove_shown)
		layout_menu_row(screensize, {m_gui_remove_btn.get()}, {m_gui_remove_btn.get()}, true);
}

void GUITouchscreenLayout::drawMenu()
{
	video::IVideoDriver *driver = Environment->getVideoDriver();
	driver->draw2DRectangle(video::SColor(0x8C000000), AbsoluteRect, &AbsoluteClippingRect);

	if (m_mode != Add) {
		for (const auto &[id, image] : m_gui_images) {
			const core::vector2d<s32> target = m_gui_images_target_pos.at(id);
			const core::rect<s32> current = image->getRelativePosition();
			const core::vector2d<s32> p = current.UpperLeftCorner;
			const s64 dx = s64(target.X) - p.X;
			const s64 dy = s64(target.Y) - p.Y;
			core::vector2d<s32> next;
			if ((m_mode == Dragging && id == m_selected_btn) || dx * dx + dy * dy <= 4) {
				next = target;
			} else {
				// Half of the remaining way each frame, rounded half up.
				auto half_way = [](s32 from, s32 to) {
					return clamp_to_s32(s64(std::floor(0.5 * double(from) + 0.5 * double(to) + 0.5)));
				};
				next = {half_way(p.X, target.X), half_way(p.Y, target.Y)};
			}
			image->setRelativePosition(core::rect<s32>(next.X, next.Y,
					clamp_to_s32(s64(next.X) + current.getWidth()), clamp_to_s32(s64(next.Y) + current.getHeight())));
			image->updateAbsolutePosition();
		}
	}

	if (gui::IGUIImage *selected = imageOf(m_selected_btn))
		driver->draw2DRectangle(video::SColor(0xFF808080), selected->getAbsolutePosition(), &AbsoluteClippingRect);

	if (m_mode == Dragging) {
		for (const core::rect<s32> &r : m_error_rects)
			driver->draw2DRectangle(video::SColor(0xFFFF0000), r, &AbsoluteClippingRect);
	}

	if (IsVisible)
		gui::IGUIElement::draw();
}

void GUITouchscreenLayout::updateDragState(core::vector2d<u32> screensize, core::vector2d<s32> dir)
{
	core::rect<s32> r = shifted_rect(m_layout.getRect(m_selected_btn, screensize, m_button_size, m_tsrc), dir.X, dir.Y);

	const s64 w = s64(r.LowerRightCorner.X) - r.UpperLeftCorner.X;
	const s64 h = s64(r.LowerRightCorner.Y) - r.UpperLeftCorner.Y;
	if (s64(screensize.X) >= w && s64(screensize.Y) >= h) {
		if (r.LowerRightCorner.X > s64(screensize.X))
			r = shifted_rect(r, s64(screensize.X) - r.LowerRightCorner.X, 0);
		if (r.LowerRightCorner.Y > s64(screensize.Y))
			r = shifted_rect(r, 0, s64(screensize.Y) - r.LowerRightCorner.Y);
		if (r.UpperLeftCorner.X < 0)
			r = shifted_rect(r, -s64(r.UpperLeftCorner.X), 0);
		if (r.UpperLeftCorner.Y < 0)
			r = shifted_rect(r, 0, -s64(r.UpperLeftCorner.Y));
	}

	const core::vector2d<s32> centre(clamp_to_s32((s64(r.UpperLeftCorner.X) + r.LowerRightCorner.X) / 2),
			clamp_to_s32((s64(r.UpperLeftCorner.Y) + r.LowerRightCorner.Y) / 2));
	m_layout.layout[m_selected_btn].setPos(centre, screensize, m_button_size);
	r = m_layout.getRect(m_selected_btn, screensize, m_button_size, m_tsrc);

	m_error_rects.clear();
	for (const auto &[id, meta] : m_layout.layout) {
		if (id == m_selected_btn)
			continue;
		const core::rect<s32> other = m_layout.getRect(id, screensize, m_button_size, m_tsrc);
		if (rects_overlap(r, other))
			m_error_rects.push_back(other);
	}
	if (m_error_rects.empty())
		m_last_good_layout = m_layout;
}

void GUITouchscreenLayout::finishDrag()
{
	m_mode = Default;
	if (!m_error_rects.empty())
		m_layout = m_last_good_layout;
	m_error_rects.clear();
}

bool GUITouchscreenLayout::passOn(const SEvent &event)
{
	return Parent ? Parent->OnEvent(event) : false;
}

bool GUITouchscreenLayout::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_KEY_INPUT_EVENT && event.KeyInput.Key == KEY_ESCAPE &&
			event.KeyInput.PressedDown) {
		// Nothing is saved; the menu may be gone after this.
		quitMenu();
		return true;
	}

	const core::vector2d<u32> screensize = screenSize();

	if (event.EventType == EET_GUI_EVENT) {
		if (event.GUIEvent.EventType != gui::EGET_BUTTON_CLICKED)
			return passOn(event);
		const gui::IGUIElement *caller = event.GUIEvent.Caller;
		if (caller == m_gui_add_btn.get()) {
			m_mode = Add;
		} else if (caller == m_gui_reset_btn.get()) {
			m_layout = ButtonLayout::loadDefault();
		} else if (caller == m_gui_done_btn.get()) {
			// The change callbacks let running touch controls take the
			// new layout at once.
			std::ostringstream os;
			m_layout.serializeJson(os);
			g_settings->set("touch_layout", os.str());
			quitMenu();
			return true;
		} else if (caller == m_gui_remove_btn.get()) {
			m_layout.layout.erase(m_selected_btn);
		} else {
			return passOn(event);
		}
		regenerateGui(screensize);
		return true;
	}

	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		const core::vector2d<s32> pos(event.MouseInput.X, event.MouseInput.Y);
		switch (event.MouseInput.EventKind) {
		case EMIE_LMOUSE_PRESSED_DOWN: {
			// A drag whose release never came (the pointer left the
			// window, a second finger) ends here, so that no overlapping
			// layout survives into a save.
			if (m_mode == Dragging)
				finishDrag();
			m_mouse_down = true;
			m_last_mouse_pos = pos;
			gui::IGUIElement *hit = Environment->getRootGUIElement()->getElementFromPoint(pos);
			m_selected_btn = touch_gui_button_id_END;
			for (const auto &[id, image] : m_gui_images) {
				if (image.get() == hit) {
					m_selected_btn = id;
					break;
				}
			}
			if (m_mode == Add) {
				if (m_selected_btn != touch_gui_button_id_END) {
					m_mode = Dragging;
					m_last_good_layout = m_layout;
					m_layout.layout[m_selected_btn] = m_add_layout.layout.at(m_selected_btn);
					updateDragState(screensize, {0, 0});
				} else {
					m_mode = Default;
				}
			}
			regenerateGui(screensize);
			return true;
		}
		case EMIE_LMOUSE_LEFT_UP:
			m_mouse_down = false;
			if (m_mode != Dragging)
				return true;
			finishDrag();
			regenerateGui(screensize);
			return true;
		case EMIE_MOUSE_MOVED:
			if (m_mouse_down && m_selected_btn != touch_gui_button_id_END) {
				if (m_mode != Dragging) {
					m_mode = Dragging;
					m_last_good_layout = m_layout;
				}
				const core::vector2d<s32> dir(
						clamp_to_s32(s64(pos.X) - m_last_mouse_pos.X), clamp_to_s32(s64(pos.Y) - m_last_mouse_pos.Y));
				updateDragState(screensize, dir);
				regenerateGui(screensize);
			}
			m_last_mouse_pos = pos;
			return true;
		default:
			return passOn(event);
		}
	}

	return passOn(event);
}
