// From engine input events to the state of the game keys: the event
// receiver the device offers every event to first, and the handlers the
// game loop reads keys and the mouse through. Main thread only.
#pragma once

#include <bitset>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/game/key_press.h"
#include "client/game/menu_manager.h"
#include "engine/core/vector2d.h"
#include "engine/event.h"

namespace engine::gui
{
class ICursorControl;
}

// What a modal menu offers the receiver: when it is the top menu, it sees
// every event before the game.
class MenuInputFilter
{
public:
	virtual ~MenuInputFilter() = default;
	// True when the menu used the event up.
	virtual bool preprocessEvent(const engine::SEvent &event) = 0;
};

enum class PointerType : uint32_t
{
	MOUSE = 0,
	TOUCH = 1,
};

struct KeyBinding
{
	std::vector<KeyPress> keys;
	float keyboard_mouse_factor = 1.0f;
	float gamepad_factor = 1.0f;
};

// User events with this code carry a game key pressed on the touch
// controls: UserData1 the game key, UserData2 the pressure as s16.
constexpr engine::s32 k_game_key_user_event = 1;

class MyEventReceiver : public engine::IEventReceiver
{
public:
	constexpr static size_t k_game_key_count = KeyType::INTERNAL_ENUM_COUNT;

	// clock: seconds, for the repeats of held gamepad keys.
	explicit MyEventReceiver(std::function<double()> clock = {});

	bool OnEvent(const engine::SEvent &event) override;
	void reloadKeybindings();
	bool WasKeyDown(uint32_t key);
	void setKeyDown(KeyPress key, float value);

	// The device whose full-screen state the fullscreen key flips, and
	// whose pointer the input handler reads.
	void setDevice(engine::EngineDevice *device) { m_device = device; }
	engine::EngineDevice *getDevice() const { return m_device; }

	PointerType getLastPointerType() const { return m_last_pointer_type; }
	const KeyBinding &binding(uint32_t key) const { return m_keybindings[key]; }

	struct PhysicalKeyState
	{
		float value = 0.0f;
		double last_repeat_time = 0.0;
	};

	std::vector<KeyBinding> m_keybindings;
	float m_repeat_joystick_button_time = 0.0f;
	float m_mouse_wheel = 0.0f;
	std::map<KeyPress, PhysicalKeyState> m_physical_keys;
	float m_axis_values[k_game_key_count] = {};
	std::bitset<k_game_key_count> m_key_was_down;
	std::bitset<k_game_key_count> m_key_was_pressed;
	std::bitset<k_game_key_count> m_key_was_released;
	std::unordered_map<KeyPress, uint32_t> m_keymap;
	bool m_fullscreen_key_down = false;
	bool m_close_world_key_down = false;
	bool m_escape_key_down = false;
	PointerType m_last_pointer_type = PointerType::MOUSE;
	engine::core::vector2d<engine::s32> m_mouse_movement{0, 0};

private:
	double now() const;
	bool dispatch(const engine::SEvent &event);

	std::function<double()> m_clock;
	engine::EngineDevice *m_device = nullptr;
};

class InputHandler
{
public:
	// Registers a setting callback for every keymap_ default and the
	// camera and repeat settings, so changes take effect at once.
	InputHandler();
	// Removes them again: a later change must not reach a deleted handler.
	virtual ~InputHandler();
	InputHandler(const InputHandler &) = delete;
	InputHandler &operator=(const InputHandler &) = delete;

	virtual bool isRandom() const { return false; }
	virtual float getAxisValue(uint32_t key) const = 0;
	bool isKeyDown(uint32_t key) const { return getAxisValue(key) > 0.0f; }
	virtual bool wasKeyDown(uint32_t key) = 0;
	virtual bool wasKeyPressed(uint32_t key) = 0;
	virtual bool wasKeyReleased(uint32_t key) = 0;
	virtual bool cancelPressed() = 0;
	virtual void clearWasKeyPressed() {}
	virtual void clearWasKeyReleased() {}
	virtual void reloadKeybindings() {}
	virtual engine::core::vector2d<engine::s32> getMousePos() = 0;
	virtual void setMousePos(engine::s32 x, engine::s32 y) = 0;
	virtual engine::core::vector2d<engine::s32> getMouseMovement() = 0;
	virtual engine::s32 getMouseWheel() = 0;
	virtual void step(float dtime) {}
	virtual void clear() {}
	virtual void releaseAllKeys() {}

private:
	static void settingChangedCallback(const std::string &name, void *data);
};

class RealInputHandler : public InputHandler
{
public:
	explicit RealInputHandler(MyEventReceiver *receiver) : m_receiver(receiver) {}

	float getAxisValue(uint32_t key) const override;
	bool wasKeyDown(uint32_t key) override;
	bool wasKeyPressed(uint32_t key) override;
	bool wasKeyReleased(uint32_t key) override;
	bool cancelPressed() override { return m_receiver->WasKeyDown(KeyType::PAUSE); }
	void clearWasKeyPressed() override { m_receiver->m_key_was_pressed.reset(); }
	void clearWasKeyReleased() override { m_receiver->m_key_was_released.reset(); }
	void reloadKeybindings() override { m_receiver->reloadKeybindings(); }
	// The device's pointer, through its cursor control; kept here only
	// while the device has none.
	engine::core::vector2d<engine::s32> getMousePos() override;
	void setMousePos(engine::s32 x, engine::s32 y) override;
	engine::core::vector2d<engine::s32> getMouseMovement() override;
	engine::s32 getMouseWheel() override;
	void clear() override;
	void releaseAllKeys() override;

private:
	engine::gui::ICursorControl *cursorControl() const;

	MyEventReceiver *m_receiver;
	engine::core::vector2d<engine::s32> m_mouse_pos{0, 0};
};

class RandomInputHandler : public InputHandler
{
public:
	bool isRandom() const override { return true; }
	float getAxisValue(uint32_t key) const override;
	bool wasKeyDown(uint32_t) override { return false; }
	bool wasKeyPressed(uint32_t) override { return false; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return false; }
	engine::core::vector2d<engine::s32> getMousePos() override { return m_mouse_pos; }
	void setMousePos(engine::s32 x, engine::s32 y) override { m_mouse_pos = {x, y}; }
	engine::core::vector2d<engine::s32> getMouseMovement() override;
	engine::s32 getMouseWheel() override { return 0; }
	void step(float dtime) override;
	// The timers are shared by every random handler of the process.
	static void resetTimers();

private:
	std::bitset<MyEventReceiver::k_game_key_count> m_key_down;
	engine::core::vector2d<engine::s32> m_mouse_pos{0, 0};
	engine::core::vector2d<engine::s32> m_mouse_speed{0, 0};
	engine::core::vector2d<engine::s32> m_mouse_movement{0, 0};
};
