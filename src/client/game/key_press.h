// Key identities: one value for whatever a player can bind to a game key
// (a keyboard key by scancode, a mouse button, a game key pressed directly,
// a gamepad button or one direction of a gamepad axis), the text form the
// keymap_ settings hold, the names shown in menus, and a cache from setting
// name to the keys it binds. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/event.h"

namespace engine
{
class EngineDevice;
}

// The game keys, each bound by one keymap_ setting.
struct KeyType
{
	enum T : uint32_t
	{
		FORWARD,
		BACKWARD,
		LEFT,
		RIGHT,
		JUMP,
		AUX1,
		SNEAK,
		AUTOFORWARD,
		DIG,
		PLACE,
		PAUSE,
		CAMERA_YAW_LEFT,
		CAMERA_YAW_RIGHT,
		CAMERA_PITCH_UP,
		CAMERA_PITCH_DOWN,
		DROP,
		INVENTORY,
		CHAT,
		CMD,
		CMD_LOCAL,
		CONSOLE,
		MINIMAP,
		FREEMOVE,
		PITCHMOVE,
		FASTMOVE,
		NOCLIP,
		HOTBAR_PREVIOUS,
		HOTBAR_NEXT,
		MUTE,
		INCREASE_VOLUME,
		DECREASE_VOLUME,
		CINEMATIC,
		SCREENSHOT,
		TOGGLE_BLOCK_BOUNDS,
		TOGGLE_HUD,
		TOGGLE_CHAT,
		TOGGLE_FOG,
		TOGGLE_UPDATE_CAMERA,
		TOGGLE_DEBUG,
		TOGGLE_PROFILER,
		CAMERA_MODE,
		INCREASE_VIEWING_RANGE_MIN,
		DECREASE_VIEWING_RANGE_MIN,
		RANGESELECT,
		ZOOM,
		QUICKTUNE_NEXT,
		QUICKTUNE_PREV,
		QUICKTUNE_INC,
		QUICKTUNE_DEC,
		SLOT_1,
		SLOT_32 = SLOT_1 + 31,
		INTERNAL_ENUM_COUNT
	};
};

// The keymap_ setting of a game key; empty for a value past the last key.
std::string keyTypeSettingName(uint32_t key_type);

enum class InputSourceType : uint8_t
{
	NONE = 0,
	KEYBOARD = 1,
	MOUSE = 2,
	GAME_KEY = 3,
	GAMEPAD = 4,
};

class KeyPress
{
public:
	enum Kind : uint32_t
	{
		SCANCODE = 0,
		MOUSE_BUTTON = 1,
		GAME_KEY = 2,
		GAMEPAD_BUTTON = 3,
		GAMEPAD_AXIS_PLUS = 4,
		GAMEPAD_AXIS_MINUS = 5,
	};

	KeyPress() = default;
	constexpr KeyPress(Kind kind, uint32_t value) : m_kind(kind), m_value(value) {}
	// Never fails: text that names no key gives an invalid key.
	explicit KeyPress(const std::string &text);
	explicit KeyPress(const engine::SEvent::SKeyInput &input);
	// Presses and releases only; anything else gives no key.
	explicit KeyPress(const engine::SEvent::SMouseInput &input);

	static KeyPress gameKey(uint32_t key_type) { return KeyPress(GAME_KEY, key_type); }

	Kind kind() const { return m_kind; }
	uint32_t value() const { return m_value; }

	// The key setting text that reads back to this key; empty for a game key.
	std::string sym() const;
	// The translated name for menus.
	std::string name() const;
	KeyPress getOppositeAxisDirection() const;
	InputSourceType getSourceType() const;

	explicit operator bool() const;

	bool operator==(const KeyPress &o) const = default;
	auto operator<=>(const KeyPress &o) const = default;

	// Fixed keys by table name, cached; an entry that could not be placed
	// yet is looked up again on the next call.
	static KeyPress getSpecialKey(const std::string &name);

private:
	Kind m_kind = SCANCODE;
	uint32_t m_value = 0;
};

template <>
struct std::hash<KeyPress>
{
	size_t operator()(const KeyPress &k) const noexcept
	{
		return std::hash<uint64_t>()((uint64_t(k.kind()) << 32) | k.value());
	}
};

// One key and how strongly it is pressed, in [0, 1].
struct KeyPressEvent
{
	KeyPress key;
	float value = 0.0f;

	KeyPressEvent() = default;
	KeyPressEvent(KeyPress k, float v) : key(k), value(v) {}
	explicit KeyPressEvent(const engine::SEvent &event);
};

// The pressure of a gamepad axis from its raw value and the two dead zones;
// always in [0, 1], whatever the dead zones hold.
float gamepadAxisPressure(int16_t raw, float inner_deadzone, float outer_deadzone);

// The valid keys bound by a setting, cached until clearKeyCache. Throws
// SettingNotFoundException (and caches nothing) for a setting no layer has.
const std::vector<KeyPress> &getKeySetting(const std::string &setting_name);
bool keySettingHasMatch(const std::string &setting_name, KeyPress key);
void clearKeyCache();
// How many settings the cache holds now.
size_t keySettingCacheSize();

// The device whose keyboard layout turns key codes and characters into
// scancodes and back. Whoever owns the window sets it (null to unset);
// key lookups that need it throw std::logic_error while none is set.
void setKeyDevice(engine::EngineDevice *device);
engine::EngineDevice *getKeyDevice();
