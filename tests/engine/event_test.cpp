// The event record: zero-filled on construction, the wheel amount sharing
// the button slot, and receivers seeing exactly what was posted.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/event.h"

using namespace engine;

namespace
{

bool all_zero(const void *p, size_t n)
{
	const auto *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; ++i)
		if (b[i] != 0)
			return false;
	return true;
}

struct Recorder : IEventReceiver
{
	bool OnEvent(const SEvent &event) override
	{
		received.push_back(event);
		return absorb;
	}
	std::vector<SEvent> received;
	bool absorb = true;
};

} // namespace

TEST(Event, FreshEventOfEveryKindIsZeroBesideItsType)
{
	const EEVENT_TYPE kinds[] = {EET_GUI_EVENT, EET_MOUSE_INPUT_EVENT, EET_KEY_INPUT_EVENT,
		EET_STRING_INPUT_EVENT, EET_TOUCH_INPUT_EVENT, EET_GAMEPAD_BUTTON_EVENT,
		EET_GAMEPAD_AXIS_EVENT, EET_LOG_TEXT_EVENT, EET_USER_EVENT, EET_APPLICATION_EVENT};
	for (EEVENT_TYPE kind : kinds) {
		// Dirty memory first, so that a constructor that forgets a field
		// shows it.
		alignas(SEvent) unsigned char storage[sizeof(SEvent)];
		std::memset(storage, 0xA5, sizeof(storage));
		const SEvent *e = new (storage) SEvent(kind);
		EXPECT_EQ(e->EventType, kind);
		EXPECT_TRUE(all_zero(&e->GUIEvent, sizeof(SEvent) - offsetof(SEvent, GUIEvent))) << kind;
		// Read through the sub-records: nothing set reads as 0/false/null.
		EXPECT_EQ(e->GUIEvent.Caller, nullptr);
		EXPECT_EQ(e->MouseInput.Button, 0u);
		EXPECT_FALSE(e->MouseInput.Simulated);
		EXPECT_FALSE(e->KeyInput.PressedDown);
		EXPECT_EQ(e->KeyInput.Char, 0);
		EXPECT_EQ(e->StringInput.Str, nullptr);
		EXPECT_EQ(e->LogEvent.Text, nullptr);
		EXPECT_EQ(e->UserEvent.UserData2, 0u);
	}
	static_assert(sizeof(SEvent::SKeyInput::Char) == 4, "a key's character is a full code point");
	static_assert(sizeof(SEvent::SUserEvent::UserData1) == 8);
	static_assert(sizeof(SEvent::STouchInput::ID) == 8);
	static_assert(offsetof(SEvent::SMouseInput, Wheel) == offsetof(SEvent::SMouseInput, Button));
}

TEST(Event, WheelSharesTheButtonSlot)
{
	SEvent wheel(EET_MOUSE_INPUT_EVENT);
	wheel.MouseInput.EventKind = EMIE_MOUSE_WHEEL;
	wheel.MouseInput.Wheel = -1.5f;
	SEvent press(EET_MOUSE_INPUT_EVENT);
	press.MouseInput.EventKind = EMIE_RMOUSE_PRESSED_DOWN;
	press.MouseInput.Button = 3;
	press.MouseInput.ButtonStates = 1u << (3 - 1);

	// A reader that selects by kind first gets each value; reading the
	// other member of the slot gives the other's bit pattern.
	for (const SEvent *e : {&wheel, &press}) {
		if (e->MouseInput.EventKind == EMIE_MOUSE_WHEEL) {
			EXPECT_EQ(e->MouseInput.Wheel, -1.5f);
		} else {
			EXPECT_EQ(e->MouseInput.Button, 3u);
			EXPECT_TRUE(e->MouseInput.isRightPressed());
		}
	}
	u32 bits;
	const f32 amount = -1.5f;
	std::memcpy(&bits, &amount, sizeof(bits));
	EXPECT_EQ(wheel.MouseInput.Button, bits);
	// Double and triple clicks are the press kind plus 10 and 13.
	EXPECT_EQ(EMIE_RMOUSE_DOUBLE_CLICK, EMIE_RMOUSE_PRESSED_DOWN + 10);
	EXPECT_EQ(EMIE_MMOUSE_TRIPLE_CLICK, EMIE_MMOUSE_PRESSED_DOWN + 13);
}

TEST(Event, ReceiverGetsExactlyWhatWasPosted)
{
	core::stringw text(L"h\u00e9llo \U0001F600");
	SEvent key(EET_KEY_INPUT_EVENT);
	key.KeyInput.Char = 0x1F600; // beyond 16 bits, kept whole
	key.KeyInput.Key = KEY_KEY_A;
	key.KeyInput.SystemKeyCode = 4;
	key.KeyInput.PressedDown = true;
	key.KeyInput.Control = true;
	SEvent str(EET_STRING_INPUT_EVENT);
	str.StringInput.Str = &text;
	SEvent user(EET_USER_EVENT);
	user.UserEvent.Code = 1;
	user.UserEvent.UserData1 = 0xFFFFFFFFFFFFFFFFull;
	user.UserEvent.UserData2 = 32767;

	Recorder r;
	IEventReceiver &receiver = r;
	for (const SEvent *e : {&key, &str, &user})
		EXPECT_TRUE(receiver.OnEvent(*e));
	ASSERT_EQ(r.received.size(), 3u);
	EXPECT_EQ(std::memcmp(&r.received[0], &key, sizeof(SEvent)), 0);
	EXPECT_EQ(std::memcmp(&r.received[1], &str, sizeof(SEvent)), 0);
	EXPECT_EQ(std::memcmp(&r.received[2], &user, sizeof(SEvent)), 0);
	EXPECT_EQ((u32)r.received[0].KeyInput.Char, 0x1F600u);
	EXPECT_TRUE(r.received[0].KeyInput.PressedDown);
	EXPECT_FALSE(r.received[0].KeyInput.Shift);
	EXPECT_EQ(*r.received[1].StringInput.Str, text);
}
