#include "gui/touch/touch_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/text/string.h"
#include "client/game/input_handler.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/rendering_engine.h"
#include "client/textures/gui_scaling.h"
#include "engine/device/EngineDevice.h"
#include "engine/event.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIImage.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/scene/ISceneCollisionManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/ITexture.h"

namespace
{
const char *const k_watched_settings[] = {
	"touch_interaction_style",
	"touchscreen_threshold",
	"touch_long_tap_delay",
	"fixed_virtual_joystick",
	"virtual_joystick_triggers_aux1",
	"touch_layout",
};

std::string setting_or(const char *name, const char *fallback)
{
	std::string value;
	if (!g_settings || !g_settings->getNoEx(name, value))
		return fallback;
	return value;
}

// Squares summed in unsigned 64 bits: a touch far off the screen must not
// wrap around into a small distance (two squares of 2^31 already fill s64).
u64 square_sum(s64 dx, s64 dy)
{
	const u64 ax = u64(dx < 0 ? -dx : dx);
	const u64 ay = u64(dy < 0 ? -dy : dy);
	return ax * ax + ay * ay;
}

u64 square_length(core::vector2d<s32> v)
{
	return square_sum(v.X, v.Y);
}

bool contains(const core::rect<s32> &r, core::vector2d<s32> p)
{
	return p.X >= r.UpperLeftCorner.X && p.X <= r.LowerRightCorner.X && p.Y >= r.UpperLeftCorner.Y &&
			p.Y <= r.LowerRightCorner.Y;
}

// Where an image may be put: far enough off the screen to be invisible,
// near enough that the element's corner plus its size stays in range.
core::vector2d<s32> placeable(core::vector2d<s32> p)
{
	constexpr s32 k_far = 1 << 24;
	return {std::clamp(p.X, -k_far, k_far), std::clamp(p.Y, -k_far, k_far)};
}

core::vector2d<s32> difference(core::vector2d<s32> a, core::vector2d<s32> b)
{
	// Saturated: coordinates near the ends of the range stay ordered.
	auto sub = [](s32 x, s32 y) { return clamp_to_s32(s64(x) - y); };
	return {sub(a.X, b.X), sub(a.Y, b.Y)};
}
} // namespace

KeyType::T touch_button_key(touch_gui_button_id id)
{
	switch (id) {
	case dig_id: return KeyType::DIG;
	case place_id: return KeyType::PLACE;
	case jump_id: return KeyType::JUMP;
	case sneak_id: return KeyType::SNEAK;
	case zoom_id: return KeyType::ZOOM;
	case aux1_id: return KeyType::AUX1;
	case chat_id: return KeyType::CHAT;
	case inventory_id: return KeyType::INVENTORY;
	case drop_id: return KeyType::DROP;
	case exit_id: return KeyType::PAUSE;
	case fly_id: return KeyType::FREEMOVE;
	case fast_id: return KeyType::FASTMOVE;
	case noclip_id: return KeyType::NOCLIP;
	case debug_id: return KeyType::TOGGLE_DEBUG;
	case camera_id: return KeyType::CAMERA_MODE;
	case range_id: return KeyType::RANGESELECT;
	case minimap_id: return KeyType::MINIMAP;
	case toggle_chat_id: return KeyType::TOGGLE_CHAT;
	default: return KeyType::INTERNAL_ENUM_COUNT;
	}
}

TouchControls::TouchControls(EngineDevice *device, ISimpleTextureSource *tsrc, std::function<u64()> clock) :
		m_device(device), m_guienv(device->getGUIEnvironment()), m_receiver(device->getEventReceiver()),
		m_texturesource(tsrc), m_clock(std::move(clock))
{
	const core::dimension2d<u32> size = device->getVideoDriver()->getScreenSize();
	m_screensize = {size.Width, size.Height};
	m_button_size = ButtonLayout::getButtonSize(m_screensize);
	readSettings();
	for (const char *name : k_watched_settings)
		g_settings->registerChangedCallback(name, settingChangedCallback, this);
}

TouchControls::~TouchControls()
{
	g_settings->deregisterAllChangedCallbacks(this);
	releaseAll();
}

u64 TouchControls::nowMs() const
{
	return m_clock ? m_clock() : porting::getTimeMs();
}

void TouchControls::settingChangedCallback(const std::string &, void *data)
{
	static_cast<TouchControls *>(data)->readSettings();
}

void TouchControls::readSettings()
{
	const std::string style = setting_or("touch_interaction_style", "tap");
	if (style == "tap") {
		m_interaction_style = TAP;
	} else if (style == "tap_crosshair") {
		m_interaction_style = TAP_CROSSHAIR;
	} else if (style == "buttons_crosshair") {
		m_interaction_style = BUTTONS_CROSSHAIR;
	} else {
		m_interaction_style = TAP;
		warningstream << "Invalid touch_interaction_style value" << std::endl;
	}
	m_touchscreen_threshold =
			double(std::clamp(std::atoi(setting_or("touchscreen_threshold", "20").c_str()), 0, 65535));
	m_long_tap_delay = u16(std::clamp(std::atoi(setting_or("touch_long_tap_delay", "400").c_str()), 0, 65535));
	m_fixed_joystick = is_yes(setting_or("fixed_virtual_joystick", "false"));
	m_joystick_triggers_aux1 = is_yes(setting_or("virtual_joystick_triggers_aux1", "false"));
	applyLayout(ButtonLayout::loadFromSettings());
}

void TouchControls::setImage(gui::IGUIImage *element, const std::string &image)
{
	video::ITexture *texture = m_texturesource->getTexture(image);
	if (texture) {
		const core::dimension2d<u32> tsize = texture->getOriginalSize();
		const core::rect<s32> &r = element->getRelativePosition();
		texture = guiScalingResizeCached(m_device->getVideoDriver(), texture,
				core::rect<s32>(0, 0, s32(tsize.Width), s32(tsize.Height)),
				core::rect<s32>(0, 0, r.getWidth(), r.getHeight()));
	}
	element->setImage(texture);
	element->setScaleImage(true);
}

std::shared_ptr<gui::IGUIImage> TouchControls::makeImage(touch_gui_button_id id, const std::string &image,
		const core::rect<s32> &rect, bool visible)
{
	auto element = hold_gui_element(m_guienv->addImage(rect, nullptr, s32(id), nullptr, true));
	element->setVisible(visible);
	setImage(element.get(), image);
	return element;
}

std::shared_ptr<gui::IGUIImage> TouchControls::makeButtonDirect(touch_gui_button_id id,
		const core::rect<s32> &rect, bool visible)
{
	return makeImage(id, button_image_names[id], rect, visible);
}

void TouchControls::addButton(std::vector<button_info> &buttons, touch_gui_button_id id, const std::string &image,
		const core::rect<s32> &rect, bool visible)
{
	button_info info;
	info.id = id;
	info.keytype = touch_button_key(id);
	info.gui_button = makeImage(id, image, rect, visible);
	buttons.push_back(std::move(info));
}

void TouchControls::applyLayout(const ButtonLayout &layout)
{
	// Keys the old buttons hold must go up before their records go, or
	// they would stay held with nothing left to release them.
	for (auto *list : {&m_buttons, &m_overflow_buttons}) {
		for (button_info &button : *list) {
			if (!button.pointer_ids.empty() && button.keytype != KeyType::INTERNAL_ENUM_COUNT)
				emitGameKeyEvent(button.keytype, 0.0f);
			button.pointer_ids.clear();
		}
	}

	m_layout = layout;
	m_buttons.clear();
	m_overflow_buttons.clear();
	m_overflow_btn.reset();
	m_overflow_bg.reset();
	m_overflow_button_titles.clear();
	m_overflow_button_rects.clear();

	const s32 b = m_button_size;
	const s32 sy = s32(m_screensize.Y);
	m_joystick_btn_off = makeButtonDirect(joystick_off_id,
			m_fixed_joystick ? core::rect<s32>(b, sy - 4 * b, 4 * b, sy - b)
							 : core::rect<s32>(b, sy - 3 * b, 3 * b, sy - b),
			true);
	m_joystick_btn_bg = makeButtonDirect(joystick_bg_id, core::rect<s32>(b, sy - 4 * b, 4 * b, sy - b), false);
	m_joystick_btn_center = makeButtonDirect(joystick_center_id, core::rect<s32>(0, 0, b, b), false);

	for (const auto &[id, meta] : m_layout.layout) {
		if (id > k_last_layout_button)
			continue;
		const core::rect<s32> stored = m_layout.getRect(id, m_screensize, b, m_texturesource);
		const core::rect<s32> r(placeable(stored.UpperLeftCorner), placeable(stored.LowerRightCorner));
		if (id == overflow_id) {
			m_overflow_btn = makeButtonDirect(overflow_id, r, true);
		} else if (id == toggle_chat_id) {
			addButton(m_buttons, id, "chat_hide_btn.png", r, true);
			m_buttons.back().toggleable = ToggleState::First;
			m_buttons.back().toggle_textures[0] = "chat_hide_btn.png";
			m_buttons.back().toggle_textures[1] = "chat_show_btn.png";
		} else {
			addButton(m_buttons, id, button_image_names[id], r, true);
		}
	}

	const core::rect<s32> screen(0, 0, s32(m_screensize.X), sy);
	m_overflow_bg = hold_gui_element(m_guienv->addStaticText(L"", screen, false, true, nullptr, -1, false));
	m_overflow_bg->setBackgroundColor(video::SColor(140, 0, 0, 0));
	m_overflow_bg->setVisible(false);

	std::vector<touch_gui_button_id> missing = m_layout.getMissingButtons();
	missing.erase(std::remove_if(missing.begin(), missing.end(),
						  [](touch_gui_button_id id) { return id == overflow_id || id > k_last_layout_button; }),
			missing.end());
	layout_button_grid(m_screensize, m_texturesource, missing,
			[&](touch_gui_button_id id, core::vector2d<s32> pos, core::rect<s32> rect) {
				if (id == toggle_chat_id) {
					addButton(m_overflow_buttons, id, "chat_hide_btn.png", rect, false);
					m_overflow_buttons.back().toggleable = ToggleState::First;
					m_overflow_buttons.back().toggle_textures[0] = "chat_hide_btn.png";
					m_overflow_buttons.back().toggle_textures[1] = "chat_show_btn.png";
				} else {
					addButton(m_overflow_buttons, id, button_image_names[id], rect, false);
				}
				auto text = hold_gui_element(m_guienv->addStaticText(
						L"", core::rect<s32>(), false, true, nullptr, -1, false));
				make_button_grid_title(text.get(), id, pos, rect);
				text->setVisible(false);
				const core::rect<s32> &t = text->getRelativePosition();
				const core::rect<s32> area(std::min({rect.UpperLeftCorner.X, t.UpperLeftCorner.X, t.LowerRightCorner.X}),
						std::min({rect.UpperLeftCorner.Y, t.UpperLeftCorner.Y, t.LowerRightCorner.Y}),
						std::max({rect.LowerRightCorner.X, t.UpperLeftCorner.X, t.LowerRightCorner.X}),
						std::max({rect.LowerRightCorner.Y, t.UpperLeftCorner.Y, t.LowerRightCorner.Y}));
				m_overflow_button_titles.push_back(std::move(text));
				m_overflow_button_rects.push_back(area);
			});

	m_status_text = hold_gui_element(
			m_guienv->addStaticText(L"", core::rect<s32>(), false, false, nullptr, -1, false));
	m_status_text->setVisible(false);

	updateVisibility();
}

void TouchControls::updateVisibility()
{
	const bool main = m_visible && !m_overflow_open;
	for (button_info &button : m_buttons)
		button.gui_button->setVisible(main);
	if (m_overflow_btn)
		m_overflow_btn->setVisible(main);
	m_joystick_btn_off->setVisible(main && !m_has_joystick_id);
	m_joystick_btn_bg->setVisible(main && m_has_joystick_id);
	m_joystick_btn_center->setVisible(main && m_has_joystick_id);

	const bool menu = m_visible && m_overflow_open;
	m_overflow_bg->setVisible(menu);
	for (button_info &button : m_overflow_buttons)
		button.gui_button->setVisible(menu);
	for (auto &title : m_overflow_button_titles)
		title->setVisible(menu);
}

void TouchControls::releaseAll()
{
	while (!m_pointer_pos.empty())
		handleReleaseEvent(m_pointer_pos.begin()->first);
	// Buttons whose touches were forgotten some other way still go up.
	for (auto *list : {&m_buttons, &m_overflow_buttons}) {
		for (button_info &button : *list) {
			if (!button.pointer_ids.empty() && button.keytype != KeyType::INTERNAL_ENUM_COUNT)
				emitGameKeyEvent(button.keytype, 0.0f);
			button.pointer_ids.clear();
		}
	}
	if (m_dig_pressed) {
		emitGameKeyEvent(KeyType::DIG, 0.0f);
		m_dig_pressed = false;
	}
	if (m_place_pressed) {
		emitGameKeyEvent(KeyType::PLACE, 0.0f);
		m_place_pressed = false;
	}
	m_overflow_open = false;
}

void TouchControls::setVisible(bool visible)
{
	if (visible == m_visible)
		return;
	m_visible = visible;
	if (!visible)
		releaseAll();
	updateVisibility();
}

std::optional<u16> TouchControls::getHotbarSelection()
{
	std::optional<u16> selection = m_hotbar_selection;
	m_hotbar_selection.reset();
	return selection;
}

void TouchControls::emitGameKeyEvent(KeyType::T key, float value)
{
	SEvent event(EET_USER_EVENT);
	event.UserEvent.Code = k_game_key_user_event;
	event.UserEvent.UserData1 = u64(key);
	const float v = std::min(value, 1.0f);
	const s16 amount = v > 0.0f ? s16(v * 32767.0f) : s16(0);
	event.UserEvent.UserData2 = u64(s64(amount));
	if (m_receiver)
		m_receiver->OnEvent(event);
}

void TouchControls::buttonEmitAction(button_info &button, bool action)
{
	(void)action; // every caller presses
	if (button.keytype == KeyType::INTERNAL_ENUM_COUNT)
		return;
	emitGameKeyEvent(button.keytype, 1.0f);
	if (button.toggleable == ToggleState::NotToggleable)
		return;
	if (button.toggleable == ToggleState::First) {
		button.toggleable = ToggleState::Second;
		setImage(button.gui_button.get(), button.toggle_textures[1]);
	} else {
		button.toggleable = ToggleState::First;
		setImage(button.gui_button.get(), button.toggle_textures[0]);
	}
}

void TouchControls::pressButton(button_info &button, size_t pointer_id)
{
	button.pointer_ids.push_back(pointer_id);
	if (button.pointer_ids.size() == 1) {
		buttonEmitAction(button, false);
		button.repeat_counter = -0.5f;
	}
}

bool TouchControls::insideFixedJoystick(core::vector2d<s32> p) const
{
	const s64 h = m_button_size / 2;
	return square_sum(s64(p.X) - 5 * h, s64(p.Y) - (s64(m_screensize.Y) - 5 * h)) <= u64(9 * h * h);
}

void TouchControls::translateEvent(const SEvent &event)
{
	if (!m_visible) {
		infostream << "TouchControls::translateEvent got event but is not visible!" << std::endl;
		return;
	}
	if (event.EventType != EET_TOUCH_INPUT_EVENT)
		return;

	const size_t id = size_t(event.TouchInput.ID);
	const core::vector2d<s32> p(event.TouchInput.X, event.TouchInput.Y);
	const s32 h = m_button_size / 2;

	if (event.TouchInput.EventKind == ETIE_LEFT_UP) {
		tracestream << "Up event for pointerid: " << id << std::endl;
		handleReleaseEvent(id);
		return;
	}

	if (event.TouchInput.EventKind == ETIE_PRESSED_DOWN) {
		m_pointer_downpos[id] = p;
		m_pointer_pos[id] = p;

		gui::IGUIElement *element = m_guienv->getRootGUIElement()->getElementFromPoint(p);
		const bool overflow_was_open = m_overflow_open;

		if (m_overflow_open) {
			for (size_t i = 0; i < m_overflow_button_rects.size(); ++i) {
				if (contains(m_overflow_button_rects[i], p)) {
					element = m_overflow_buttons[i].gui_button.get();
					break;
				}
			}
			bool pressed_dig_or_place = false;
			bool pressed = false;
			for (button_info &button : m_overflow_buttons) {
				if (button.gui_button.get() != element)
					continue;
				pressButton(button, id);
				pressed = true;
				pressed_dig_or_place = button.id == dig_id || button.id == place_id;
				break;
			}
			if (pressed && !pressed_dig_or_place)
				return;
			m_overflow_open = false;
			updateVisibility();
			element = m_guienv->getRootGUIElement()->getElementFromPoint(p);
		}

		if (!overflow_was_open && m_overflow_btn && element == m_overflow_btn.get()) {
			m_overflow_open = true;
			updateVisibility();
			return;
		}

		for (button_info &button : m_buttons) {
			if (button.gui_button.get() != element)
				continue;
			pressButton(button, id);
			if (button.id != dig_id && button.id != place_id)
				return;
			break;
		}

		for (const auto &[index, rect] : m_hotbar_rects) {
			if (contains(rect, p)) {
				m_hotbar_selection = index;
				return;
			}
		}

		const bool joystick = m_fixed_joystick ? insideFixedJoystick(p)
											   : f32(p.X) < f32(m_screensize.X) / 3.0f;
		if (!joystick) {
			if (m_has_move_id)
				return;
			m_has_move_id = true;
			m_move_id = id;
			m_move_beyond_threshold = false;
			m_move_downtime = nowMs();
			m_move_pos = p;
			m_move_began_since_step = true;
			m_move_no_short_tap = overflow_was_open;
			return;
		}
		if (m_has_joystick_id)
			return;
		m_has_joystick_id = true;
		m_joystick_id = id;
		m_joystick_steering = false;
		updateVisibility();
		if (!m_fixed_joystick)
			m_joystick_btn_bg->setRelativePosition(placeable(difference(p, {3 * h, 3 * h})));
		m_joystick_btn_center->setRelativePosition(placeable(difference(p, {h, h})));
		return;
	}

	// A move.
	const core::vector2d<s32> fixed_centre(5 * h, s32(m_screensize.Y) - 5 * h);
	// The joystick touch's recorded position stays where it went down, so
	// a finger back on that very pixel must still reach the joystick and
	// let the keys go.
	const bool joystick_touch = m_has_joystick_id && (m_fixed_joystick || id == m_joystick_id);
	if (!joystick_touch) {
		auto it = m_pointer_pos.find(id);
		if (it != m_pointer_pos.end() && it->second == p)
			return;
	}
	const core::vector2d<s32> down = m_pointer_downpos[id];
	const core::vector2d<s32> prev = m_pointer_pos[id];
	const core::vector2d<s32> total = difference(p, down);
	const core::vector2d<s32> d = difference(p, prev);

	if (m_has_move_id && id == m_move_id) {
		m_move_pos = p;
		m_pointer_pos[id] = p;
		const f32 sensitivity = g_settings->getFloat("touchscreen_sensitivity", 0.001f, 10.0f);
		const double k = double(sensitivity * 6.0f / RenderingEngine::getDisplayDensity());
		m_camera_yaw_change += k * -double(d.X);
		m_camera_pitch_change += k * double(d.Y);
		if (double(square_length(total)) > m_touchscreen_threshold * m_touchscreen_threshold)
			m_move_beyond_threshold = true;
	}

	if (m_has_joystick_id && id == m_joystick_id) {
		const core::vector2d<s32> j = m_fixed_joystick ? difference(p, fixed_centre) : d;
		const double q = double(square_length(j));
		const double t2 = m_touchscreen_threshold * m_touchscreen_threshold;
		if (!m_joystick_steering && !insideFixedJoystick(p) && (m_fixed_joystick || q <= t2))
			return;
		m_joystick_steering = true;
		const double r = std::sqrt(q);
		m_joystick_aux1_on = r > 3.0 * h;
		const f32 f = r > m_touchscreen_threshold ? 1.0f / f32(m_button_size) : 0.0f;
		const f32 fx = f32(j.X) * f;
		const f32 fy = f32(j.Y) * f;
		emitGameKeyEvent(KeyType::FORWARD, std::max(-fy, 0.0f));
		emitGameKeyEvent(KeyType::BACKWARD, std::max(fy, 0.0f));
		emitGameKeyEvent(KeyType::LEFT, std::max(-fx, 0.0f));
		emitGameKeyEvent(KeyType::RIGHT, std::max(fx, 0.0f));

		if (r > m_button_size) {
			const core::vector2d<s32> base = m_fixed_joystick ? fixed_centre : prev;
			const s64 rf = s64(r);
			const s64 kx = s64(j.X) * m_button_size / rf;
			const s64 ky = s64(j.Y) * m_button_size / rf;
			m_joystick_btn_center->setRelativePosition(
					placeable(difference({clamp_to_s32(s64(base.X) + kx), clamp_to_s32(s64(base.Y) + ky)}, {h, h})));
		} else {
			m_joystick_btn_center->setRelativePosition(placeable(difference(p, {h, h})));
		}
	}
}

void TouchControls::handleReleaseEvent(size_t pointer_id)
{
	m_pointer_downpos.erase(pointer_id);
	m_pointer_pos.erase(pointer_id);

	auto release_in = [&](std::vector<button_info> &list, bool &done) {
		for (button_info &button : list) {
			auto it = std::find(button.pointer_ids.begin(), button.pointer_ids.end(), pointer_id);
			if (it == button.pointer_ids.end())
				continue;
			button.pointer_ids.erase(it);
			if (button.pointer_ids.empty() && button.keytype != KeyType::INTERNAL_ENUM_COUNT)
				emitGameKeyEvent(button.keytype, 0.0f);
			done = button.id != dig_id && button.id != place_id;
			return;
		}
	};
	bool done = false;
	release_in(m_buttons, done);
	if (done)
		return;
	release_in(m_overflow_buttons, done);
	if (done)
		return;

	if (m_has_move_id && pointer_id == m_move_id) {
		m_has_move_id = false;
		const bool short_tap = m_interaction_style != BUTTONS_CROSSHAIR && !m_move_beyond_threshold &&
				!m_move_no_short_tap && m_tap_state != TapState::LongTap;
		m_tap_state = short_tap ? TapState::ShortTap : TapState::None;
		return;
	}
	if (m_has_joystick_id && pointer_id == m_joystick_id) {
		m_has_joystick_id = false;
		emitGameKeyEvent(KeyType::FORWARD, 0.0f);
		emitGameKeyEvent(KeyType::BACKWARD, 0.0f);
		emitGameKeyEvent(KeyType::LEFT, 0.0f);
		emitGameKeyEvent(KeyType::RIGHT, 0.0f);
		m_joystick_aux1_on = false;
		if (m_joystick_triggers_aux1)
			emitGameKeyEvent(KeyType::AUX1, 0.0f);
		updateVisibility();
		return;
	}
	infostream << "TouchControls::translateEvent released unknown button: " << pointer_id << std::endl;
}

void TouchControls::step(float dtime)
{
	const core::dimension2d<u32> size = m_device->getVideoDriver()->getScreenSize();
	const core::vector2d<u32> screensize(size.Width, size.Height);
	const s32 button_size = ButtonLayout::getButtonSize(screensize);
	if (screensize != m_screensize || button_size != m_button_size) {
		m_screensize = screensize;
		m_button_size = button_size;
		// A copy: applyLayout replaces m_layout.
		const ButtonLayout layout = m_layout;
		applyLayout(layout);
	}

	for (auto *list : {&m_buttons, &m_overflow_buttons}) {
		for (button_info &button : *list) {
			if (button.id == dig_id || button.id == place_id || button.pointer_ids.empty())
				continue;
			button.repeat_counter += dtime;
			if (button.repeat_counter < 0.333f)
				continue;
			if (button.keytype != KeyType::INTERNAL_ENUM_COUNT)
				emitGameKeyEvent(button.keytype, 0.0f);
			buttonEmitAction(button, false);
			button.repeat_counter = 0.0f;
		}
	}

	if (m_joystick_triggers_aux1) {
		emitGameKeyEvent(KeyType::AUX1, 0.0f);
		if (m_joystick_aux1_on)
			emitGameKeyEvent(KeyType::AUX1, 1.0f);
	}

	if (m_interaction_style != BUTTONS_CROSSHAIR && m_has_move_id && !m_move_beyond_threshold &&
			m_tap_state == TapState::None) {
		const u64 now = nowMs();
		const u64 held = now > m_move_downtime ? now - m_move_downtime : m_move_downtime - now;
		if (held > m_long_tap_delay)
			m_tap_state = TapState::LongTap;
	}

	if (m_interaction_style == TAP && (m_has_move_id || m_move_began_since_step)) {
		scene::ISceneManager *smgr = m_device->getSceneManager();
		if (smgr && smgr->getSceneCollisionManager())
			m_shootline = smgr->getSceneCollisionManager()->getRayFromScreenCoordinates(m_move_pos);
	}
	m_move_began_since_step = false;
}

void TouchControls::applyContextControls(const TouchInteractionMode &mode)
{
	if (m_interaction_style == BUTTONS_CROSSHAIR)
		return;
	if (mode != LONG_DIG_SHORT_PLACE && mode != SHORT_DIG_LONG_PLACE) {
		// The game resolves the user's choice before it gets here.
		errorstream << "TouchControls::applyContextControls: unresolved interaction mode" << std::endl;
		return;
	}
	const u64 now = nowMs();
	if (mode != m_last_mode) {
		m_dig_pressed_until = 0;
		m_place_pressed_until = 0;
	}
	m_last_mode = mode;

	const bool short_is_dig = mode == SHORT_DIG_LONG_PLACE;
	if (m_tap_state == TapState::ShortTap) {
		bool &pressed = short_is_dig ? m_dig_pressed : m_place_pressed;
		u64 &until = short_is_dig ? m_dig_pressed_until : m_place_pressed_until;
		if (pressed) {
			until = 0;
		} else {
			until = now + 50;
			m_tap_state = TapState::None;
		}
	}

	const bool long_tap = m_tap_state == TapState::LongTap;
	const bool want_dig = m_dig_pressed_until > now || (long_tap && !short_is_dig);
	if (want_dig != m_dig_pressed) {
		emitGameKeyEvent(KeyType::DIG, want_dig ? 1.0f : 0.0f);
		m_dig_pressed = want_dig;
	}
	const bool want_place = m_place_pressed_until > now || (long_tap && short_is_dig);
	if (want_place != m_place_pressed) {
		emitGameKeyEvent(KeyType::PLACE, want_place ? 1.0f : 0.0f);
		m_place_pressed = want_place;
	}
}
