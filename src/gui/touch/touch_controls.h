// The on-screen controls of the game on touch screens: the player's buttons,
// the virtual joystick, the overflow menu of the other buttons, camera
// dragging and taps on the world. Touch events come in through
// translateEvent; game keys go out to the device's event receiver as user
// events, as if a keyboard had sent them. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "engine/core/line3d.h"
#include "gui/touch/touch_layout.h"
#include "world/items/itemdef.h"

namespace engine
{
class EngineDevice;
class IEventReceiver;
struct SEvent;
namespace gui
{
class IGUIElement;
class IGUIEnvironment;
class IGUIImage;
}
}

// Holds a GUI element on the screen; letting go of the last holder takes it
// off the screen.
template <typename T>
std::shared_ptr<T> hold_gui_element(T *element)
{
	if (!element)
		return nullptr;
	element->grab();
	return std::shared_ptr<T>(element, [](T *e) {
		e->remove();
		e->drop();
	});
}

enum class TapState : u32
{
	None = 0,
	ShortTap = 1,
	LongTap = 2,
};

enum class ToggleState : u8
{
	NotToggleable = 0,
	First = 1,
	Second = 2,
};

struct button_info
{
	touch_gui_button_id id = touch_gui_button_id_END;
	f32 repeat_counter = 0.0f;
	KeyType::T keytype = KeyType::INTERNAL_ENUM_COUNT;
	std::vector<size_t> pointer_ids;
	std::shared_ptr<gui::IGUIImage> gui_button;
	ToggleState toggleable = ToggleState::NotToggleable;
	std::string toggle_textures[2];
};

// The game key a button sends; INTERNAL_ENUM_COUNT for none.
KeyType::T touch_button_key(touch_gui_button_id id);

class TouchControls : public TouchInputTarget
{
public:
	// clock: milliseconds, for taps; the process clock when empty.
	TouchControls(EngineDevice *device, ISimpleTextureSource *tsrc, std::function<u64()> clock = {});
	~TouchControls() override;
	TouchControls(const TouchControls &) = delete;
	TouchControls &operator=(const TouchControls &) = delete;

	void readSettings();
	static void settingChangedCallback(const std::string &name, void *data);
	void applyLayout(const ButtonLayout &layout);

	void translateEvent(const SEvent &event) override;
	void handleReleaseEvent(size_t pointer_id);
	void step(float dtime);
	void applyContextControls(const TouchInteractionMode &mode);

	bool isVisible() const override { return m_visible; }
	void setVisible(bool visible);
	void hide() override { setVisible(false); }
	void show() override { setVisible(true); }
	void updateVisibility();

	void registerHotbarRect(u16 index, const core::rect<s32> &rect) { m_hotbar_rects[index] = rect; }
	void resetHotbarRects() { m_hotbar_rects.clear(); }
	std::optional<u16> getHotbarSelection();

	// Taken by the game each frame, which resets them to 0.
	double m_camera_yaw_change = 0.0;
	double m_camera_pitch_change = 0.0;
	core::line3d<f32> m_shootline{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};

	TouchInteractionStyle getInteractionStyle() const { return m_interaction_style; }
	bool isOverflowOpen() const { return m_overflow_open; }
	gui::IGUIStaticText *getStatusText() const { return m_status_text.get(); }

	// Read-only views for the game's HUD and for tests.
	const std::vector<button_info> &buttons() const { return m_buttons; }
	const std::vector<button_info> &overflowButtons() const { return m_overflow_buttons; }
	const std::vector<std::shared_ptr<gui::IGUIStaticText>> &overflowTitles() const
	{
		return m_overflow_button_titles;
	}
	gui::IGUIImage *overflowButton() const { return m_overflow_btn.get(); }
	gui::IGUIImage *joystickOff() const { return m_joystick_btn_off.get(); }
	gui::IGUIImage *joystickBg() const { return m_joystick_btn_bg.get(); }
	gui::IGUIImage *joystickCenter() const { return m_joystick_btn_center.get(); }
	s32 buttonSize() const { return m_button_size; }
	const std::unordered_map<u16, core::rect<s32>> &hotbarRects() const { return m_hotbar_rects; }
	const ButtonLayout &layout() const { return m_layout; }

private:
	std::shared_ptr<gui::IGUIImage> makeButtonDirect(touch_gui_button_id id, const core::rect<s32> &rect,
			bool visible);
	void addButton(std::vector<button_info> &buttons, touch_gui_button_id id, const std::string &image,
			const core::rect<s32> &rect, bool visible);
	std::shared_ptr<gui::IGUIImage> makeImage(touch_gui_button_id id, const std::string &image,
			const core::rect<s32> &rect, bool visible);
	void setImage(gui::IGUIImage *element, const std::string &image);
	void emitGameKeyEvent(KeyType::T key, float value);
	void buttonEmitAction(button_info &button, bool action);
	void pressButton(button_info &button, size_t pointer_id);
	// Every key a touch or a tap holds goes up; the touches are forgotten.
	void releaseAll();
	bool insideFixedJoystick(core::vector2d<s32> p) const;
	u64 nowMs() const;

	EngineDevice *m_device;
	gui::IGUIEnvironment *m_guienv;
	IEventReceiver *m_receiver;
	ISimpleTextureSource *m_texturesource;
	std::function<u64()> m_clock;
	bool m_visible = true;
	core::vector2d<u32> m_screensize;
	s32 m_button_size = 0;
	TouchInteractionStyle m_interaction_style = TAP;
	double m_touchscreen_threshold = 20.0;
	u16 m_long_tap_delay = 400;
	bool m_fixed_joystick = false;
	bool m_joystick_triggers_aux1 = false;
	ButtonLayout m_layout;
	std::unordered_map<u16, core::rect<s32>> m_hotbar_rects;
	std::optional<u16> m_hotbar_selection;

	bool m_has_move_id = false;
	size_t m_move_id = 0;
	bool m_move_beyond_threshold = false;
	u64 m_move_downtime = 0;
	core::vector2d<s32> m_move_pos;
	bool m_move_began_since_step = false;
	bool m_move_no_short_tap = false;

	bool m_has_joystick_id = false;
	size_t m_joystick_id = 0;
	bool m_joystick_steering = false;
	bool m_joystick_aux1_on = false;

	std::shared_ptr<gui::IGUIImage> m_joystick_btn_off;
	std::shared_ptr<gui::IGUIImage> m_joystick_btn_bg;
	std::shared_ptr<gui::IGUIImage> m_joystick_btn_center;
	std::vector<button_info> m_buttons;
	std::shared_ptr<gui::IGUIImage> m_overflow_btn;
	bool m_overflow_open = false;
	std::shared_ptr<gui::IGUIStaticText> m_overflow_bg;
	std::vector<button_info> m_overflow_buttons;
	std::vector<std::shared_ptr<gui::IGUIStaticText>> m_overflow_button_titles;
	std::vector<core::rect<s32>> m_overflow_button_rects;
	std::shared_ptr<gui::IGUIStaticText> m_status_text;

	std::unordered_map<size_t, core::vector2d<s32>> m_pointer_downpos;
	std::unordered_map<size_t, core::vector2d<s32>> m_pointer_pos;

	TouchInteractionMode m_last_mode = TouchInteractionMode_END;
	TapState m_tap_state = TapState::None;
	bool m_dig_pressed = false;
	u64 m_dig_pressed_until = 0;
	bool m_place_pressed = false;
	u64 m_place_pressed_until = 0;
};

