// Inventory lists in a form, on the null driver over a real client's
// inventory: drawing a 32 x 32 list each frame beside the bare grid of the
// same slots drawn one rectangle each (the floor of any list drawing); the
// spread preview redone at each pointer move over 100 slots; and the slot
// lookup under a point over 20 lists beside the GUI environment's own
// element lookup at that point.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/system/porting.h"
#include "bench/support/form_bench_stage.h"
#include "bench/support/null_gui_environment.h"
#include "client/core/client.h"
#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/game/menu_manager.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/formspec/formspec_menu.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/support/client_fixture.h"
#include "tests/support/global_settings.h"
#include "world/items/inventory.h"
#include "world/items/itemdef.h"

namespace
{
using namespace engine;

class InventoryBenchMenu : public GUIFormSpecMenu
{
public:
	InventoryBenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, Client *client, ISimpleTextureSource *tsrc) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, client, env, tsrc, nullptr, new formbench::PlainSource(),
					new formbench::NoDest(), "", false)
	{
	}
	void build(const std::string &form)
	{
		setFormSpec(form);
		regenerateGui(v2u32(1280, 1024));
	}
	GUIInventoryList *list(size_t i) const { return m_inventorylists.at(i); }
	void pointer(v2s32 p)
	{
		m_old_pointer = m_pointer;
		m_pointer = p;
	}
	using GUIFormSpecMenu::handleInventoryPointer;
};

struct InventoryStage
{
	InventoryStage() : game(vxtest::TestGameDef::CLIENT)
	{
		sockets_init();
		porting::path_user = user.path();
		ItemDefinition def;
		def.type = ITEM_CRAFT;
		def.name = "bench:stone";
		def.description = "Stone";
		def.stack_max = 999;
		game.idef()->registerItem(def);
		ClientParts parts;
		parts.command_table = table.entries;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::unique_ptr<con::IConnection>(std::make_unique<vxtest::ScriptedWire>());
		};
		parts.clock_ms = [] { return u64(1000); };
		parts.textures = &textures;
		client = std::make_unique<Client>("singleplayer", "", game.idef(), game.ndef(), std::move(parts));
		client->connect(Address(127, 0, 0, 1, 30000), "127.0.0.1");
		gui.Env->getRootGUIElement()->setRelativePosition(core::rect<s32>(0, 0, 1280, 1024));
		menu = new InventoryBenchMenu(gui.Env, &menus, client.get(), &textures);
	}
	~InventoryStage()
	{
		menu->remove();
		menu->drop();
		gui.Env->clear();
		client->Stop();
	}
	InventoryList *list(const std::string &name, u32 size, const std::string &item)
	{
		InventoryList *l = client->getEnv().getLocalPlayer()->inventory.addList(name, size);
		ItemStack stack;
		if (!item.empty())
			stack.deSerialize(item, game.idef());
		for (u32 i = 0; i < size; ++i)
			l->changeItem(i, stack);
		return l;
	}

	vxtest::GlobalSettings settings;
	vxtest::TempDir user;
	vxtest::TestGameDef game;
	vxtest::RecordingTable table;
	vxtest::TextureSourceStub textures;
	std::unique_ptr<Client> client;
	NullGuiEnvironment gui;
	MainMenuManager menus;
	InventoryBenchMenu *menu = nullptr;
};

void BM_DrawList32x32(benchmark::State &state)
{
	InventoryStage stage;
	stage.list("main", 1024, "bench:stone 5");
	stage.menu->build("formspec_version[6]size[40,40]list[current_player;main;0,0;32,32;]");
	video::IVideoDriver *driver = stage.gui.Env->getVideoDriver();
	for (auto _ : state) {
		driver->beginScene(video::ECBF_NONE, video::SColor(0), 1.0f, 0, video::SExposedVideoData());
		stage.menu->drawMenu();
		driver->endScene();
	}
}
BENCHMARK(BM_DrawList32x32)->Unit(benchmark::kMicrosecond);

// The floor: 1,024 slot rectangles drawn one by one.
void BM_DrawList32x32PeerBareSlots(benchmark::State &state)
{
	InventoryStage stage;
	video::IVideoDriver *driver = stage.gui.Env->getVideoDriver();
	for (auto _ : state) {
		driver->beginScene(video::ECBF_NONE, video::SColor(0), 1.0f, 0, video::SExposedVideoData());
		for (s32 i = 0; i < 1024; ++i) {
			const s32 x = (i % 32) * 30, y = (i / 32) * 30;
			driver->draw2DRectangle(video::SColor(255, 128, 128, 128), core::rect<s32>(x, y, x + 26, y + 26));
		}
		driver->endScene();
	}
}
BENCHMARK(BM_DrawList32x32PeerBareSlots)->Unit(benchmark::kMicrosecond);

// A held stack of 999 spread over 100 empty slots: each move over a new
// slot redoes the preview over every slot reached so far.
void BM_SpreadPreview100Slots(benchmark::State &state)
{
	InventoryStage stage;
	InventoryList *main = stage.list("main", 128, "");
	stage.menu->build("formspec_version[6]size[40,40]list[current_player;main;0,0;16,8;]");
	GUIInventoryList *list = stage.menu->list(0);
	auto centre = [&](s32 i) {
		const core::rect<s32> r = list->getAbsolutePosition();
		const v2s32 size = list->getSlotSize();
		const f32 step = static_cast<f32>(size.X) * 1.25f;
		return v2s32(r.UpperLeftCorner.X + static_cast<s32>((i % 16) * step) + size.X / 2,
				r.UpperLeftCorner.Y + static_cast<s32>((i / 16) * step) + size.Y / 2);
	};
	auto event = [&](EMOUSE_INPUT_EVENT kind, s32 slot) {
		SEvent e{};
		e.EventType = EET_MOUSE_INPUT_EVENT;
		e.MouseInput.EventKind = kind;
		e.MouseInput.ButtonStates = kind == EMIE_LMOUSE_LEFT_UP ? 0 : 1;
		const v2s32 p = centre(slot);
		e.MouseInput.X = p.X;
		e.MouseInput.Y = p.Y;
		stage.menu->pointer(p);
		stage.menu->handleInventoryPointer(e);
	};
	u64 moves = 0;
	for (auto _ : state) {
		state.PauseTiming();
		ItemStack held;
		held.deSerialize("bench:stone 999", stage.game.idef());
		for (u32 i = 0; i < main->getSize(); ++i)
			main->changeItem(i, ItemStack());
		main->changeItem(127, held);
		event(EMIE_LMOUSE_PRESSED_DOWN, 127);
		event(EMIE_LMOUSE_LEFT_UP, 127);
		event(EMIE_LMOUSE_PRESSED_DOWN, 0);
		state.ResumeTiming();
		for (s32 slot = 1; slot < 100; ++slot)
			event(EMIE_MOUSE_MOVED, slot);
		moves += 99;
		state.PauseTiming();
		event(EMIE_LMOUSE_LEFT_UP, 99);
		state.ResumeTiming();
	}
	state.counters["us_per_move"] = benchmark::Counter(static_cast<double>(moves),
			benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_SpreadPreview100Slots)->Unit(benchmark::kMillisecond);

std::string twenty_lists()
{
	std::string form = "formspec_version[6]size[40,40]";
	for (int i = 0; i < 20; ++i)
		form += "list[current_player;l" + std::to_string(i) + ";" + std::to_string(i % 4 * 9) + "," +
				std::to_string(i / 4 * 3) + ";8,2;]";
	return form;
}

void BM_ItemAtPos20Lists(benchmark::State &state)
{
	InventoryStage stage;
	for (int i = 0; i < 20; ++i)
		stage.list("l" + std::to_string(i), 16, "bench:stone");
	stage.menu->build(twenty_lists());
	const core::rect<s32> last = stage.menu->list(19)->getAbsolutePosition();
	const v2s32 p(last.LowerRightCorner.X - 3, last.LowerRightCorner.Y - 3);
	for (auto _ : state)
		benchmark::DoNotOptimize(stage.menu->getItemAtPos(p));
}
BENCHMARK(BM_ItemAtPos20Lists)->Unit(benchmark::kNanosecond);

// The GUI environment's own lookup of the element at the same point.
void BM_ItemAtPos20ListsPeerElementFromPoint(benchmark::State &state)
{
	InventoryStage stage;
	for (int i = 0; i < 20; ++i)
		stage.list("l" + std::to_string(i), 16, "bench:stone");
	stage.menu->build(twenty_lists());
	const core::rect<s32> last = stage.menu->list(19)->getAbsolutePosition();
	const v2s32 p(last.LowerRightCorner.X - 3, last.LowerRightCorner.Y - 3);
	gui::IGUIElement *root = stage.gui.Env->getRootGUIElement();
	for (auto _ : state)
		benchmark::DoNotOptimize(root->getElementFromPoint(p));
}
BENCHMARK(BM_ItemAtPos20ListsPeerElementFromPoint)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
