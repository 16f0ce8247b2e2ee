#include "client/game/input_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/math/numeric.h"
#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/ICursorControl.h"
#include "engine/gui/IGUIElement.h"


namespace
{

// A number setting; fallback when it is missing, not a number or NaN.
float read_input_setting(const char *name, float fallback)
{
	std::string text;
	if (!g_settings || !g_settings->getNoEx(name, text))
		return fallback;
	char *end = nullptr;
	float value = std::strtof(text.c_str(), &end);
	if (end == text.c_str() || std::isnan(value))
		return fallback;
	return value;
}

bool is_gamepad_kind(KeyPress key)
{
	return key.kind() == KeyPress::GAMEPAD_BUTTON || key.kind() == KeyPress::GAMEPAD_AXIS_PLUS ||
			key.kind() == KeyPress::GAMEPAD_AXIS_MINUS;
}

LogLevel program_log_level(engine::ELOG_LEVEL level)
{
	switch (level) {
	case engine::ELL_DEBUG: return LL_VERBOSE;
	case engine::ELL_INFORMATION: return LL_INFO;
	case engine::ELL_WARNING: return LL_WARNING;
	case engine::ELL_ERROR: return LL_ERROR;
	default: return LL_NONE;
	}
}

const char *const k_camera_speed_settings[] = {
	"keyboard_camera_speed", "joystick_frustum_sensitivity", "repeat_joystick_button_time"};

// Process-wide, as the random mode has always had them: one timer per
// random key and one for the mouse.
float g_random_key_timers[6] = {};
float g_random_mouse_timer = 0.0f;

} // namespace

MyEventReceiver::MyEventReceiver(std::function<double()> clock) :
		m_keybindings(k_game_key_count), m_clock(std::move(clock))
{
}

double MyEventReceiver::now() const
{
	if (m_clock)
		return m_clock();
	return double(porting::getTimeMs()) / 1000.0;
}

void MyEventReceiver::reloadKeybindings()
{
	clearKeyCache();
	for (uint32_t k = 0; k < k_game_key_count; ++k) {
		KeyBinding &binding = m_keybindings[k];
		binding.keys = getKeySetting(keyTypeSettingName(k));
		binding.keyboard_mouse_factor = 1.0f;
		binding.gamepad_factor = 1.0f;
		if (k == KeyType::PAUSE)
			binding.keys.push_back(KeyPress::getSpecialKey("KEY_ESCAPE"));
	}
	m_keymap.clear();
	for (uint32_t k = 0; k < k_game_key_count; ++k) {
		KeyBinding &binding = m_keybindings[k];
		binding.keys.push_back(KeyPress::gameKey(k));
		for (KeyPress key : binding.keys) {
			if (key)
				m_keymap[key] = k;
		}
	}
	m_repeat_joystick_button_time = read_input_setting("repeat_joystick_button_time", 0.0f);
	float keyboard_speed = std::clamp(read_input_setting("keyboard_camera_speed", 1.0f), 0.001f, 720.0f);
	float gamepad_speed = std::clamp(read_input_setting("joystick_frustum_sensitivity", 1.0f), 0.001f, 720.0f);
	for (uint32_t k : {KeyType::CAMERA_YAW_LEFT, KeyType::CAMERA_YAW_RIGHT,
			KeyType::CAMERA_PITCH_UP, KeyType::CAMERA_PITCH_DOWN}) {
		m_keybindings[k].keyboard_mouse_factor = keyboard_speed;
		m_keybindings[k].gamepad_factor = gamepad_speed;
	}
}

void MyEventReceiver::setKeyDown(KeyPress key, float value)
{
	auto mapped = m_keymap.find(key);
	if (mapped == m_keymap.end())
		return;
	uint32_t k = mapped->second;
	if (value > 0.0f) {
		auto [entry, inserted] = m_physical_keys.try_emplace(key);
		if (inserted)
			entry->second.last_repeat_time = now();
		entry->second.value = value;
	} else {
		m_physical_keys.erase(key);
	}

	const KeyBinding &binding = m_keybindings[k];
	float pressure = 0.0f;
	bool any_non_gamepad = false;
	for (KeyPress bound : binding.keys) {
		auto held = m_physical_keys.find(bound);
		if (held == m_physical_keys.end())
			continue;
		float weight = 1.0f;
		if (is_gamepad_kind(bound))
			weight = binding.gamepad_factor;
		else if (bound.kind() != KeyPress::GAME_KEY)
			weight = binding.keyboard_mouse_factor;
		pressure = std::max(pressure, weight * held->second.value);
		if (!(is_gamepad_kind(bound) && bound))
			any_non_gamepad = true;
	}
	if (pressure > 0.0f) {
		if (!(m_axis_values[k] > 0.0f)) {
			m_key_was_pressed.set(k);
			m_key_was_down.set(k);
		}
		// Keyboard repeats arrive as further presses and count as such.
		if (any_non_gamepad)
			m_key_was_down.set(k);
		m_axis_values[k] = pressure;
	} else {
		if (m_axis_values[k] > 0.0f)
			m_key_was_released.set(k);
		m_axis_values[k] = 0.0f;
	}
}

bool MyEventReceiver::WasKeyDown(uint32_t k)
{
	if (k >= k_game_key_count)
		return false;
	if (m_key_was_down.test(k)) {
		m_key_was_down.reset(k);
		return true;
	}
	if (!(m_axis_values[k] > 0.0f))
		return false;
	// No repeat interval (zero, negative or not a number): held gamepad
	// keys count once, at the press, rather than on every frame.
	if (!(m_repeat_joystick_button_time > 0.0f))
		return false;
	bool repeated = false;
	double time_now = now();
	for (KeyPress bound : m_keybindings[k].keys) {
		if (!is_gamepad_kind(bound) || !bound)
			continue;
		auto held = m_physical_keys.find(bound);
		if (held == m_physical_keys.end() || !(held->second.value > 0.0f))
			continue;
		if (time_now - held->second.last_repeat_time >= m_repeat_joystick_button_time) {
			held->second.last_repeat_time = time_now;
			repeated = true;
		}
	}
	return repeated;
}

bool MyEventReceiver::OnEvent(const engine::SEvent &event)
{
	using namespace engine;
	if (event.EventType == EET_KEY_INPUT_EVENT) {
		KeyPress key(event.KeyInput);
		bool pressed = event.KeyInput.PressedDown;
		if (keySettingHasMatch("keymap_fullscreen", key)) {
			if (pressed && !m_fullscreen_key_down && m_device) {
				bool fullscreen = !m_device->isFullscreen();
				if (m_device->setFullscreen(fullscreen) && g_settings)
					g_settings->setBool("fullscreen", fullscreen);
			}
			m_fullscreen_key_down = pressed;
			return true;
		}
		if (keySettingHasMatch("keymap_close_world", key))
			m_close_world_key_down = pressed;
		else if (key == KeyPress::getSpecialKey("KEY_ESCAPE"))
			m_escape_key_down = pressed;
		if (m_escape_key_down && m_close_world_key_down) {
			if (g_gamecallback)
				g_gamecallback->disconnect();
			return true;
		}
	} else if (event.EventType == EET_APPLICATION_EVENT) {
		if (event.ApplicationEvent.Type == EAET_DPI_CHANGED) {
			std::string text;
			long counter = 0;
			if (g_settings && g_settings->getNoEx("dpi_change_notifier", text))
				counter = std::strtol(text.c_str(), nullptr, 10);
			counter = std::clamp(counter, 0L, 65535L);
			if (g_settings)
				g_settings->setU16("dpi_change_notifier", u16(counter + 1));
			return true;
		}
	} else if (event.EventType == EET_LOG_TEXT_EVENT) {
		g_logger.log(program_log_level(event.LogEvent.Level),
				std::string("Engine: ") + (event.LogEvent.Text ? event.LogEvent.Text : ""));
		return true;
	}

	if (event.EventType == EET_TOUCH_INPUT_EVENT)
		m_last_pointer_type = PointerType::TOUCH;
	else if (event.EventType == EET_MOUSE_INPUT_EVENT && !event.MouseInput.Simulated)
		m_last_pointer_type = PointerType::MOUSE;

	// The inhibited key's events never reach a menu (the Return that sent a
	// chat line does not submit the form under it); with no menu open they
	// are the game's. Any key release ends the inhibition, the inhibited
	// key's own release still being held back.
	bool held_back = false;
	if (event.EventType == EET_KEY_INPUT_EVENT) {
		EKEY_CODE inhibited = g_menumgr.m_inhibited_key;
		if (!event.KeyInput.PressedDown)
			g_menumgr.m_inhibited_key = EKEY_CODE(0);
		held_back = inhibited != 0 && event.KeyInput.Key == inhibited;
	}

	if (g_menumgr.menuCount() > 0) {
		// Only a modal menu filters events; other menus let the GUI
		// environment have them.
		auto *top = dynamic_cast<MenuInputFilter *>(g_menumgr.topMenu());
		bool result = true;
		if (!held_back)
			result = top ? top->preprocessEvent(event) : false;
		if (g_menumgr.menuCount() > 0) {
			if (g_touchcontrols && g_touchcontrols->isVisible())
				g_touchcontrols->hide();
			return result;
		}
	}
	return dispatch(event);
}

bool MyEventReceiver::dispatch(const engine::SEvent &event)
{
	using namespace engine;
	if (event.EventType == EET_TOUCH_INPUT_EVENT && g_touchcontrols) {
		g_touchcontrols->translateEvent(event);
		return true;
	}
	if (event.EventType == EET_MOUSE_INPUT_EVENT) {
		if (event.MouseInput.EventKind == EMIE_MOUSE_WHEEL) {
			if (std::isfinite(event.MouseInput.Wheel))
				m_mouse_wheel += event.MouseInput.Wheel;
			return false;
		}
		if (event.MouseInput.EventKind == EMIE_MOUSE_MOVED) {
			m_mouse_movement.X += event.MouseInput.RelX;
			m_mouse_movement.Y += event.MouseInput.RelY;
			return false;
		}
	}
	if (event.EventType == EET_USER_EVENT && event.UserEvent.Code == k_game_key_user_event) {
		// Keys past the last game key map to nothing: setKeyDown ignores them.
		if (event.UserEvent.UserData1 < k_game_key_count) {
			s16 raw = s16(event.UserEvent.UserData2);
			float value = raw > 0 ? float(raw) / 32767.0f : 0.0f;
			setKeyDown(KeyPress::gameKey(uint32_t(event.UserEvent.UserData1)), value);
		}
		return true;
	}
	KeyPressEvent e(event);
	if (!e.key)
		return false;
	setKeyDown(e.key, e.value);
	KeyPress opposite = e.key.getOppositeAxisDirection();
	if (opposite)
		setKeyDown(opposite, 0.0f);
	return true;
}

InputHandler::InputHandler()
{
	if (!g_settings)
		return;
	if (Settings *defaults = Settings::getLayer(SL_BUILTIN)) {
		for (const std::string &name : defaults->getNames()) {
			if (name.rfind("keymap_", 0) == 0)
				g_settings->registerChangedCallback(name, settingChangedCallback, this);
		}
	}
	for (const char *name : k_camera_speed_settings)
		g_settings->registerChangedCallback(name, settingChangedCallback, this);
}

InputHandler::~InputHandler()
{
	if (g_settings)
		g_settings->deregisterAllChangedCallbacks(this);
}

void InputHandler::settingChangedCallback(const std::string &, void *data)
{
	static_cast<InputHandler *>(data)->reloadKeybindings();
}

float RealInputHandler::getAxisValue(uint32_t key) const
{
	return key < MyEventReceiver::k_game_key_count ? m_receiver->m_axis_values[key] : 0.0f;
}

bool RealInputHandler::wasKeyDown(uint32_t key)
{
	return m_receiver->WasKeyDown(key);
}

bool RealInputHandler::wasKeyPressed(uint32_t key)
{
	return key < MyEventReceiver::k_game_key_count && m_receiver->m_key_was_pressed.test(key);
}

bool RealInputHandler::wasKeyReleased(uint32_t key)
{
	return key < MyEventReceiver::k_game_key_count && m_receiver->m_key_was_released.test(key);
}

engine::gui::ICursorControl *RealInputHandler::cursorControl() const
{
	engine::EngineDevice *device = m_receiver->getDevice();
	return device ? device->getCursorControl() : nullptr;
}

engine::core::vector2d<engine::s32> RealInputHandler::getMousePos()
{
	if (engine::gui::ICursorControl *cursor = cursorControl())
		return cursor->getPosition(true);
	return m_mouse_pos;
}

void RealInputHandler::setMousePos(engine::s32 x, engine::s32 y)
{
	if (engine::gui::ICursorControl *cursor = cursorControl())
		cursor->setPosition(x, y);
	else
		m_mouse_pos = {x, y};
}

engine::core::vector2d<engine::s32> RealInputHandler::getMouseMovement()
{
	auto movement = m_receiver->m_mouse_movement;
	m_receiver->m_mouse_movement = {0, 0};
	return movement;
}

engine::s32 RealInputHandler::getMouseWheel()
{
	float whole = std::trunc(m_receiver->m_mouse_wheel);
	m_receiver->m_mouse_wheel -= whole;
	return engine::s32(std::clamp(whole, -1e9f, 1e9f));
}

void RealInputHandler::clear()
{
	m_receiver->m_physical_keys.clear();
	std::fill(std::begin(m_receiver->m_axis_values), std::end(m_receiver->m_axis_values), 0.0f);
	m_receiver->m_key_was_down.reset();
	m_receiver->m_key_was_pressed.reset();
	m_receiver->m_key_was_released.reset();
	m_receiver->m_mouse_wheel = 0.0f;
	m_receiver->m_mouse_movement = {0, 0};
}

void RealInputHandler::releaseAllKeys()
{
	m_receiver->m_physical_keys.clear();
	for (size_t k = 0; k < MyEventReceiver::k_game_key_count; ++k) {
		if (m_receiver->m_axis_values[k] > 0.0f)
			m_receiver->m_key_was_released.set(k);
		m_receiver->m_axis_values[k] = 0.0f;
	}
}

float RandomInputHandler::getAxisValue(uint32_t key) const
{
	return key < m_key_down.size() && m_key_down.test(key) ? 1.0f : 0.0f;
}

engine::core::vector2d<engine::s32> RandomInputHandler::getMouseMovement()
{
	auto movement = m_mouse_movement;
	m_mouse_movement = {0, 0};
	return movement;
}

void RandomInputHandler::resetTimers()
{
	std::fill(std::begin(g_random_key_timers), std::end(g_random_key_timers), 0.0f);
	g_random_mouse_timer = 0.0f;
}

void RandomInputHandler::step(float dtime)
{
	struct RandomKey
	{
		uint32_t key;
		u32 max_tenths;
	};
	static const RandomKey random_keys[] = {{KeyType::JUMP, 40}, {KeyType::AUX1, 40},
		{KeyType::FORWARD, 40}, {KeyType::LEFT, 40}, {KeyType::DIG, 30}, {KeyType::PLACE, 15}};
	for (size_t i = 0; i < std::size(random_keys); ++i) {
		float &timer = g_random_key_timers[i];
		timer -= dtime;
		if (timer < 0.0f) {
			timer = float(myrand() % random_keys[i].max_tenths + 1) * 0.1f;
			m_key_down.flip(random_keys[i].key);
		}
	}
	g_random_mouse_timer -= dtime;
	if (g_random_mouse_timer < 0.0f) {
		g_random_mouse_timer = float(myrand() % 20 + 1) * 0.1f;
		s32 speed_x = s32(myrand() % 41) - 20;
		s32 speed_y = s32(myrand() % 36) - 15;
		m_mouse_speed = {speed_x, speed_y};
	}
	m_mouse_pos += m_mouse_speed;
	m_mouse_movement += m_mouse_speed;
}
