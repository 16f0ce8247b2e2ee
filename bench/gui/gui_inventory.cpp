// Inventory lists' hot paths: drawing two full 8 x 4 lists with items each
// frame, on a driver that counts draw calls and on llvmpipe beside the
// same slots drawn one rectangle at a time (the unbatched peer), and the
// slot lookup at every mouse move beside the GUI environment's own
// dispatch of that move.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/textures/extrusion_mesh.h"
#include "client/textures/item_stack_drawing.h"
#include "engine/device/EngineDevice.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_inventory_list.h"
#include "gui/widgets/inventory_list_menu.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/gui/fonts/font_test_driver.h"
#include "tests/support/global_settings.h"
#include "world/items/inventory.h"

namespace
{

using namespace engine;

bool useProcessSettings()
{
	static vxtest::GlobalSettings settings;
	return true;
}

class CountingDriver : public fonttest::FontTestDriver
{
public:
	void draw2DVertexPrimitiveList(const void *, u32, const void *, u32, video::E_VERTEX_TYPE,
			scene::E_PRIMITIVE_TYPE, video::E_INDEX_TYPE) override
	{
		++draws;
	}
	void draw2DImage(const video::ITexture *, const core::rect<s32> &, const core::rect<s32> &,
			const core::rect<s32> *, const video::SColor *const, bool) override
	{
		++draws;
	}
	void draw2DRectangle(video::SColor, const core::rect<s32> &, const core::rect<s32> *) override { ++draws; }
	u64 draws = 0;
};

// Plain textures of a driver, made on first request.
class DriverTextures : public vxtest::TileTextureTable
{
public:
	explicit DriverTextures(video::IVideoDriver *driver) : m_driver(driver) { images["apple.png"] = {16, 16}; }
	video::ITexture *getTexture(const std::string &name, u32 *id = nullptr) override
	{
		if (id)
			*id = 0;
		if (auto it = m_made.find(name); it != m_made.end())
			return it->second;
		video::IImage *image = m_driver->createImage(video::ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
		image->fill(video::SColor(0xFFD02020));
		video::ITexture *t = m_driver->addTexture(name.c_str(), image);
		image->drop();
		return m_made[name] = t;
	}

private:
	video::IVideoDriver *m_driver;
	std::map<std::string, video::ITexture *> m_made;
};

class BenchForm : public IInventoryListMenu, public InventoryManager
{
public:
	IItemMeshClient *getItemClient() override { return client; }
	const SelectedItem *getSelectedItem() const override { return nullptr; }
	u16 getSelectedAmount() const override { return 0; }
	bool doTooltipAppendItemname() const override { return false; }
	void addHoveredItemTooltip(const std::string &) override {}
	Inventory *getInventory(const InventoryLocation &) override { return inventory; }
	IItemMeshClient *client = nullptr;
	Inventory *inventory = nullptr;
};

// Two 8 x 4 lists full of counted apples, with slot borders, in one GUI
// environment.
struct TwoLists
{
	explicit TwoLists(gui::IGUIEnvironment *env) :
			textures(env->getVideoDriver()), client(&textures),
			inventory((client.addItem(appleDef()), const_cast<IItemDefManager *>(client.getItemDefManager())))
	{
		if (!g_extrusion_mesh_cache)
			g_extrusion_mesh_cache = new ExtrusionMeshCache();
		form.client = &client;
		form.inventory = &inventory;
		InventoryLocation loc;
		loc.setCurrentPlayer();
		GUIInventoryList::Options options;
		options.slotborder = true;
		for (int l = 0; l < 2; ++l) {
			InventoryList *list = inventory.addList(l ? "craft" : "main", 32);
			for (u32 i = 0; i < 32; ++i)
				list->addItem(i, ItemStack("t:apple", 1 + i, 0, client.getItemDefManager()));
			auto *el = new GUIInventoryList(env, env->getRootGUIElement(), -1,
					core::rect<s32>(10, 10 + l * 240, 10 + 8 * 60, 10 + l * 240 + 4 * 60), &form, loc,
					l ? "craft" : "main", v2s32(8, 4), 0, v2s32(54, 54), v2f(60, 60), &form, options, nullptr);
			el->drop();
			lists.push_back(el);
		}
	}
	static ItemDefinition appleDef()
	{
		ItemDefinition apple;
		apple.name = "t:apple";
		apple.type = ITEM_CRAFT;
		apple.inventory_image.name = "apple.png";
		return apple;
	}
	void setVisible(bool v)
	{
		for (GUIInventoryList *l : lists)
			l->setVisible(v);
	}
	// The peer: the same backgrounds and borders, one rectangle at a time,
	// and the same items.
	void drawUnbatched(video::IVideoDriver *driver)
	{
		for (int l = 0; l < 2; ++l) {
			const InventoryList *list = inventory.getList(l ? "craft" : "main");
			for (u32 i = 0; i < 32; ++i) {
				const s32 x = 10 + (i % 8) * 60, y = 10 + l * 240 + (i / 8) * 60;
				const core::rect<s32> r(x, y, x + 54, y + 54);
				driver->draw2DRectangle(video::SColor(200, 0, 0, 0), core::rect<s32>(x - 1, y - 1, x + 54, y));
				driver->draw2DRectangle(video::SColor(200, 0, 0, 0), core::rect<s32>(x - 1, y + 54, x + 54, y + 55));
				driver->draw2DRectangle(video::SColor(200, 0, 0, 0), core::rect<s32>(x - 1, y, x, y + 54));
				driver->draw2DRectangle(video::SColor(200, 0, 0, 0), core::rect<s32>(x + 54, y, x + 55, y + 54));
				driver->draw2DRectangle(video::SColor(255, 128, 128, 128), r);
				drawItemStack(driver, nullptr, list->getItem(i), r, nullptr, &client, ROTATE_NONE);
			}
		}
	}

	DriverTextures textures;
	vxtest::ItemMeshTestClient client;
	Inventory inventory;
	BenchForm form;
	std::vector<GUIInventoryList *> lists;
};

struct RecordingScene
{
	bool settings_ready = useProcessSettings();
	CountingDriver *driver = new CountingDriver();
	gui::IGUIEnvironment *env = gui::createGUIEnvironment(nullptr, driver, nullptr);
	std::unique_ptr<TwoLists> lists = std::make_unique<TwoLists>(env);
	~RecordingScene()
	{
		env->clear();
		lists.reset();
		env->drop();
		driver->drop();
	}
};

void BM_DrawTwoListsRecording(benchmark::State &state)
{
	RecordingScene scene;
	u64 frames = 0;
	scene.driver->draws = 0;
	for (auto _ : state) {
		scene.env->drawAll();
		++frames;
	}
	state.counters["draw_calls_per_frame"] = double(scene.driver->draws) / double(frames);
}
BENCHMARK(BM_DrawTwoListsRecording)->Unit(benchmark::kMicrosecond);

struct LlvmpipeLists
{
	bool settings_ready = useProcessSettings();
	EngineDevice *device = nullptr;
	std::unique_ptr<TwoLists> lists;

	LlvmpipeLists()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		SEngineCreationParameters p;
		p.DriverType = video::EDT_OPENGL3;
		p.ShaderPath = std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
		p.WindowSize.set(640, 512);
		device = createDeviceEx(p);
		if (!device)
			return;
		lists = std::make_unique<TwoLists>(device->getGUIEnvironment());
		frame(false);
		frame(true);
	}
	~LlvmpipeLists()
	{
		if (device) {
			device->getGUIEnvironment()->clear();
			lists.reset();
			device->drop();
		}
	}
	void frame(bool unbatched)
	{
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_COLOR, video::SColor(255, 0, 0, 0), 1.0f, 0, video::SExposedVideoData());
		lists->setVisible(!unbatched);
		device->getGUIEnvironment()->drawAll();
		if (unbatched)
			lists->drawUnbatched(driver);
		driver->endScene();
	}
};

void BM_DrawTwoListsLlvmpipe(benchmark::State &state)
{
	static LlvmpipeLists shared;
	if (!shared.device) {
		state.SkipWithError("no OpenGL 3 device");
		return;
	}
	// 0: the lists; 1: the same slots one rectangle at a time.
	const bool unbatched = state.range(0) == 1;
	for (auto _ : state)
		shared.frame(unbatched);
}
BENCHMARK(BM_DrawTwoListsLlvmpipe)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

SEvent listMouseMove(s32 i)
{
	SEvent e{};
	e.EventType = EET_MOUSE_INPUT_EVENT;
	e.MouseInput.X = 10 + (i * 7) % 480;
	e.MouseInput.Y = 10 + (i * 13) % 480;
	e.MouseInput.EventKind = EMIE_MOUSE_MOVED;
	return e;
}

void BM_ItemIndexAtPos(benchmark::State &state)
{
	RecordingScene scene;
	s32 i = 0;
	for (auto _ : state) {
		const SEvent e = listMouseMove(i++);
		benchmark::DoNotOptimize(
				scene.lists->lists[0]->getItemIndexAtPos(v2s32(e.MouseInput.X, e.MouseInput.Y)));
	}
}
BENCHMARK(BM_ItemIndexAtPos);

void BM_EnvironmentMouseMovePeer(benchmark::State &state)
{
	RecordingScene scene;
	s32 i = 0;
	for (auto _ : state)
		benchmark::DoNotOptimize(scene.env->postEventFromUser(listMouseMove(i++)));
}
BENCHMARK(BM_EnvironmentMouseMovePeer);

} // namespace

BENCHMARK_MAIN();
