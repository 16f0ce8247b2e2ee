// The engine's one event record and the interface that receives it. Input,
// GUI, log and application notifications all travel as an SEvent: a type
// and one storage shared by the sub-records. A new record is all zero, so
// whatever a producer leaves unset reads as 0, false or null.
#pragma once

#include <cstring>

#include "engine/core/string.h"
#include "engine/gui/gui_event_type.h"
#include "engine/key_codes.h"
#include "engine/log_level.h"
#include "engine/types.h"

namespace engine
{

enum EEVENT_TYPE : s32
{
	// 0 and 6 to 8 are reserved: nothing sends them.
	EET_GUI_EVENT = 1,
	EET_MOUSE_INPUT_EVENT = 2,
	EET_KEY_INPUT_EVENT = 3,
	EET_STRING_INPUT_EVENT = 4,
	EET_TOUCH_INPUT_EVENT = 5,
	EET_GAMEPAD_BUTTON_EVENT = 9,
	EET_GAMEPAD_AXIS_EVENT = 10,
	EET_LOG_TEXT_EVENT = 11,
	EET_USER_EVENT = 12,
	EET_APPLICATION_EVENT = 13,
};

enum EMOUSE_INPUT_EVENT : s32
{
	EMIE_LMOUSE_PRESSED_DOWN = 0,
	EMIE_RMOUSE_PRESSED_DOWN,
	EMIE_MMOUSE_PRESSED_DOWN,
	// An extra button (4 or 5).
	EMIE_XMOUSE_PRESSED_DOWN,
	EMIE_LMOUSE_LEFT_UP,
	EMIE_RMOUSE_LEFT_UP,
	EMIE_MMOUSE_LEFT_UP,
	EMIE_XMOUSE_LEFT_UP,
	EMIE_MOUSE_MOVED,
	EMIE_MOUSE_WHEEL,
	// The press kind plus 10 and plus 13, sent right after the press.
	EMIE_LMOUSE_DOUBLE_CLICK,
	EMIE_RMOUSE_DOUBLE_CLICK,
	EMIE_MMOUSE_DOUBLE_CLICK,
	EMIE_LMOUSE_TRIPLE_CLICK,
	EMIE_RMOUSE_TRIPLE_CLICK,
	EMIE_MMOUSE_TRIPLE_CLICK,
	// The number of kinds; never sent.
	EMIE_COUNT,
};

enum ETOUCH_INPUT_EVENT : s32
{
	ETIE_PRESSED_DOWN = 0,
	ETIE_LEFT_UP = 1,
	ETIE_MOVED = 2,
};

enum EAPPLICATION_EVENT_TYPE : s32
{
	// The window's pixel scale changed.
	EAET_DPI_CHANGED = 6,
};

// SDL's game-controller button and axis numbers, as SDL numbers them.
typedef s32 GamepadButton;
typedef s32 GamepadAxis;

struct SEvent
{
	struct SGUIEvent
	{
		gui::IGUIElement *Caller;
		// A second element involved, or null.
		gui::IGUIElement *Element;
		gui::EGUI_EVENT_TYPE EventType;
	};

	struct SMouseInput
	{
		// Drawable pixels.
		s32 X, Y;
		// Movement in drawable pixels; moves only.
		s32 RelX, RelY;
		// One slot: the wheel amount for EMIE_MOUSE_WHEEL (positive away
		// from the user), the button number (1 left, 2 middle, 3 right, 4
		// and 5 extra) for presses and releases. Read by EventKind first.
		union
		{
			f32 Wheel;
			u32 Button;
		};
		bool Shift : 1;
		bool Control : 1;
		// Made from touch input by the client, never by the device.
		bool Simulated : 1;
		// Bit n - 1 for each button n held after this event.
		u32 ButtonStates;
		EMOUSE_INPUT_EVENT EventKind;

		bool isLeftPressed() const { return ButtonStates & 1; }
		bool isMiddlePressed() const { return ButtonStates & 2; }
		bool isRightPressed() const { return ButtonStates & 4; }
	};

	struct SKeyInput
	{
		// The unshifted character of the key (a full code point), 0 for
		// keys without one; typed text comes as string input.
		wchar_t Char;
		// 0 when the key is not in the key map.
		EKEY_CODE Key;
		// The SDL scancode of the physical key.
		u32 SystemKeyCode;
		// A press or auto-repeat; false for a release.
		bool PressedDown : 1;
		bool Shift : 1;
		bool Control : 1;
	};

	struct SStringInput
	{
		// Committed text input, owned by the producer and valid during
		// delivery only.
		core::stringw *Str;
	};

	struct STouchInput
	{
		// The finger, stable from press to release.
		u64 ID;
		s32 X, Y;
		s32 touchedCount;
		ETOUCH_INPUT_EVENT EventKind;
	};

	struct SGamepadButtonEvent
	{
		s32 Joystick;
		GamepadButton Button;
		bool Pressed;
	};

	struct SGamepadAxisEvent
	{
		s32 Joystick;
		GamepadAxis Axis;
		s16 Value;
	};

	struct SLogEvent
	{
		// UTF-8, valid during delivery only.
		const c8 *Text;
		ELOG_LEVEL Level;
	};

	struct SUserEvent
	{
		// 0 from SDL user events; the client's own game-key events are 1.
		s32 Code;
		u64 UserData1;
		u64 UserData2;
	};

	struct SApplicationEvent
	{
		EAPPLICATION_EVENT_TYPE Type;
	};

	// All zero: no type, every field of every sub-record 0, false or null.
	SEvent() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }
	explicit SEvent(EEVENT_TYPE type) : SEvent() { EventType = type; }

	EEVENT_TYPE EventType;
	union
	{
		SGUIEvent GUIEvent;
		SMouseInput MouseInput;
		SKeyInput KeyInput;
		SStringInput StringInput;
		STouchInput TouchInput;
		SGamepadButtonEvent GamepadButtonEvent;
		SGamepadAxisEvent GamepadAxisEvent;
		SLogEvent LogEvent;
		SUserEvent UserEvent;
		SApplicationEvent ApplicationEvent;
	};
};

// Whoever wants events implements this; true from OnEvent means the event
// was absorbed and later receivers do not see it. Pointers into the record
// (strings, texts) must not be kept after returning.
class IEventReceiver
{
public:
	virtual ~IEventReceiver() = default;
	virtual bool OnEvent(const SEvent &event) = 0;
};

} // namespace engine
