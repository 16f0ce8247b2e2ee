// The input path of every frame: the event receiver taking a mixed stream
// of key, mouse-button, mouse-move and gamepad-axis events; the cached key
// setting lookups it makes for every key event; and parsing the whole
// default key table, which a reload of the bindings does.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/game/input_handler.h"
#include "tests/support/global_settings.h"
#include "tests/support/windowless_device.h"

namespace
{

// Places the letters and space at SDL's scancodes, as a US layout would.
class BenchLayoutDevice : public vxtest::WindowlessDevice
{
public:
	engine::u32 getScancodeFromKey(const engine::Keycode &key) const override
	{
		engine::s32 code = key.holdsKey() ? key.key() : engine::s32(key.character());
		if (code >= 'A' && code <= 'Z')
			return engine::u32(code - 'A' + 4);
		if (code == engine::KEY_SPACE)
			return 44;
		if (code == engine::KEY_ESCAPE)
			return 41;
		return 0;
	}
};

struct InputBenchSetup
{
	InputBenchSetup()
	{
		device = new BenchLayoutDevice();
		setKeyDevice(device);
		receiver.reloadKeybindings();
	}
	~InputBenchSetup()
	{
		clearKeyCache();
		setKeyDevice(nullptr);
		device->drop();
	}
	vxtest::GlobalSettings settings;
	BenchLayoutDevice *device;
	MyEventReceiver receiver;
};

std::vector<engine::SEvent> mixed_events()
{
	std::vector<engine::SEvent> events;
	for (int i = 0; i < 64; ++i) {
		engine::SEvent key(engine::EET_KEY_INPUT_EVENT);
		key.KeyInput.SystemKeyCode = (i % 4 == 0) ? 26 : 4 + i % 26;
		key.KeyInput.PressedDown = (i / 2) % 2 == 0;
		events.push_back(key);
		engine::SEvent mouse(engine::EET_MOUSE_INPUT_EVENT);
		mouse.MouseInput.EventKind = i % 2 ? engine::EMIE_LMOUSE_LEFT_UP : engine::EMIE_LMOUSE_PRESSED_DOWN;
		mouse.MouseInput.Button = 1;
		events.push_back(mouse);
		engine::SEvent moved(engine::EET_MOUSE_INPUT_EVENT);
		moved.MouseInput.EventKind = engine::EMIE_MOUSE_MOVED;
		moved.MouseInput.RelX = 3;
		events.push_back(moved);
		engine::SEvent axis(engine::EET_GAMEPAD_AXIS_EVENT);
		axis.GamepadAxisEvent.Axis = 1;
		axis.GamepadAxisEvent.Value = engine::s16((i * 1031) % 65536 - 32768);
		events.push_back(axis);
	}
	return events;
}

void BM_ReceiverMixedEvents(benchmark::State &state)
{
	InputBenchSetup setup;
	const std::vector<engine::SEvent> events = mixed_events();
	for (auto _ : state) {
		for (const engine::SEvent &event : events)
			benchmark::DoNotOptimize(setup.receiver.OnEvent(event));
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(events.size()));
}
BENCHMARK(BM_ReceiverMixedEvents);

void BM_CachedKeySettingLookup(benchmark::State &state)
{
	InputBenchSetup setup;
	const std::string names[] = {"keymap_fullscreen", "keymap_close_world", "keymap_forward", "keymap_slot12"};
	size_t i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(getKeySetting(names[i++ & 3]).size());
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CachedKeySettingLookup);

void BM_ParseDefaultKeyTable(benchmark::State &state)
{
	InputBenchSetup setup;
	for (auto _ : state) {
		clearKeyCache();
		size_t keys = 0;
		for (uint32_t k = 0; k < KeyType::INTERNAL_ENUM_COUNT; ++k)
			keys += getKeySetting(keyTypeSettingName(k)).size();
		benchmark::DoNotOptimize(keys);
	}
}
BENCHMARK(BM_ParseDefaultKeyTable)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
