// The model element of a form over a real client's meshes (the OBJ and the
// animated B3D that tests/tools/form_assets.py writes, handed over as
// received media).
//
// On the null driver: the rebuild of a form of 100 images and 20 animated
// images with and without a model, beside the bare preview set-up (a scene
// window, its mesh and two textures), the least the model can add.
//
// On llvmpipe, in a real window (Xvfb) or SDL's offscreen one: a frame of a
// form with a model standing still, and of the same form with the model
// turning and playing its animation; each frame is timed alone and the
// median and 99th percentile are reported beside the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/system/porting.h"
#include "bench/support/form_bench_stage.h"
#include "bench/support/null_gui_environment.h"
#include "client/core/client.h"
#include "client/game/menu_manager.h"
#include "client/render/rendering_engine.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/video/IImage.h"
#include "engine/video/IVideoDriver.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_scene.h"
#include "tests/client/mesh/texture_source_stub.h"
#include "tests/client/render/x11_window_maker.h"
#include "tests/support/client_fixture.h"
#include "tests/support/global_settings.h"

namespace
{
using namespace engine;

class NoDest : public TextDest
{
public:
	NoDest() { m_formname = "bench"; }
	void gotText(const std::unordered_map<std::string, std::string> &) override {}
};

// Textures of a fixed size made on first request, as a texture source hands
// out the ones it has loaded.
class ModelBenchMenu : public GUIFormSpecMenu
{
public:
	ModelBenchMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, Client *client, ISimpleTextureSource *tsrc,
			const std::string &form) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, client, env, tsrc, nullptr, new formbench::PlainSource(form),
					new NoDest(), "", false)
	{
		setFormSpec(form);
	}
	GUIScene *model(const std::string &name) const
	{
		for (const FieldSpec &spec : m_fields) {
			if (spec.name == name)
				return dynamic_cast<GUIScene *>(getElementFromId(spec.id, true));
		}
		return nullptr;
	}
};

// The generated assets, read once per process.
std::string asset(const std::string &name)
{
	static const std::string dir = [] {
		static vxtest::TempDir made;
		const std::string command = "python3 '" + std::string(VX_SOURCE_DIR) + "/tests/tools/form_assets.py' '" +
				made.path() + "'";
		if (std::system(command.c_str()) != 0)
			return std::string();
		return made.path();
	}();
	std::ifstream in(dir + "/" + name, std::ios::binary);
	std::ostringstream bytes;
	bytes << in.rdbuf();
	return bytes.str();
}

// A client without sockets whose media are the two generated models.
struct ModelClient
{
	explicit ModelClient(scene::ISceneManager *smgr, ITextureSource *textures) : game(vxtest::TestGameDef::CLIENT)
	{
		sockets_init();
		porting::path_user = user.path();
		ClientParts parts;
		parts.command_table = table.entries;
		parts.make_connection = [](UDPSocket &&, con::PeerHandler *) {
			return std::unique_ptr<con::IConnection>(std::make_unique<vxtest::ScriptedWire>());
		};
		parts.clock_ms = [] { return u64(1000); };
		parts.textures = textures;
		parts.scene_manager = smgr;
		client = std::make_unique<Client>("singleplayer", "", game.idef(), game.ndef(), std::move(parts));
		for (const char *name : {"form_cube.obj", "form_wave.b3d"})
			loaded = client->loadMedia(asset(name), name, false) && loaded;
	}
	~ModelClient() { close(); }
	void close()
	{
		if (client)
			client->Stop();
		client.reset();
	}

	vxtest::TempDir user;
	vxtest::TestGameDef game;
	vxtest::RecordingTable table;
	std::unique_ptr<Client> client;
	bool loaded = true;
};

std::string pictureForm(bool with_model)
{
	std::string form = "formspec_version[3]size[20,12]background9[0,0;1,1;bg.png;true;8]";
	for (int i = 0; i < 100; ++i)
		form += "image[" + std::to_string(i % 20) + "," + std::to_string(i / 20) + ";1,1;img" +
				std::to_string(i % 10) + ".png" + (i % 2 ? ";4]" : "]");
	for (int i = 0; i < 20; ++i)
		form += "animated_image[" + std::to_string(i) + ",6;1,1;a" + std::to_string(i) + ";strip.png;4;100]";
	if (with_model)
		form += "model[10,8;4,4;m;form_cube.obj;red.png,blue.png;30,45;true;true;0,20;5]";
	return form + "box[0,8;5,2;#20202080]";
}

struct NullStage
{
	vxtest::GlobalSettings settings;
	NullGuiEnvironment gui;
	scene::ISceneManager *smgr = scene::createSceneManager(gui.Driver, nullptr);
	formbench::DriverTextures textures{gui.Driver};
	ModelClient clients{smgr, &textures};
	MainMenuManager menus;

	NullStage() { gui.Env->getRootGUIElement()->setRelativePosition(core::rect<s32>(0, 0, 1920, 1080)); }
	~NullStage()
	{
		gui.Env->clear();
		clients.close();
		smgr->drop();
	}
};

// 0: the pictures alone; 1: the same form with a model.
void BM_PictureFormRebuildModel(benchmark::State &state)
{
	NullStage stage;
	if (!stage.clients.loaded) {
		state.SkipWithError("the generated models did not load");
		return;
	}
	auto *menu = new ModelBenchMenu(stage.gui.Env, &stage.menus, stage.clients.client.get(), &stage.textures,
			pictureForm(state.range(0) == 1));
	menu->regenerateGui(v2u32(1280, 720));
	if ((menu->model("m") != nullptr) != (state.range(0) == 1))
		state.SkipWithError("the model element was not made as asked");
	bool wide = false;
	for (auto _ : state) {
		menu->regenerateGui(wide ? v2u32(1920, 1080) : v2u32(1280, 720));
		wide = !wide;
	}
	menu->remove();
	menu->drop();
}
BENCHMARK(BM_PictureFormRebuildModel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The floor of the model's share: the scene window, the client's (cached)
// mesh and the two textures, without the form around it.
void BM_ModelPeerBarePreview(benchmark::State &state)
{
	NullStage stage;
	Client &client = *stage.clients.client;
	gui::IGUIElement *root = stage.gui.Env->getRootGUIElement();
	for (auto _ : state) {
		scene::IAnimatedMesh *mesh = client.getMesh("form_cube.obj");
		if (!mesh) {
			state.SkipWithError("the client has no mesh");
			break;
		}
		auto *preview = new GUIScene(stage.gui.Env, stage.smgr, root, nullptr, core::rect<s32>(0, 0, 400, 400));
		preview->setMesh(mesh);
		mesh->drop();
		preview->setTexture(0, stage.textures.getTexture("red.png"));
		preview->setTexture(1, stage.textures.getTexture("blue.png"));
		preview->remove();
		preview->drop();
	}
}
BENCHMARK(BM_ModelPeerBarePreview)->Unit(benchmark::kMillisecond);

// The form in a window of the OpenGL 3 driver.
struct LlvmpipeStage
{
	vxtest::GlobalSettings settings;
	RenderingEngine *rendering = nullptr;
	EngineDevice *device = nullptr;
	std::unique_ptr<formbench::DriverTextures> textures;
	std::unique_ptr<ModelClient> clients;
	MainMenuManager menus;
	ModelBenchMenu *menu = nullptr;

	LlvmpipeStage()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 1);
		// The program's rendering engine owns the window, as the menus
		// expect when they draw.
		rendering = new RenderingEngine(nullptr, vxtest::x11WindowMaker(800, 600));
		device = RenderingEngine::get_raw_device();
		if (!device)
			return;
		textures = std::make_unique<formbench::DriverTextures>(device->getVideoDriver());
		clients = std::make_unique<ModelClient>(device->getSceneManager(), textures.get());
	}
	~LlvmpipeStage()
	{
		if (device) {
			show("");
			clients.reset();
			device->getGUIEnvironment()->clear();
		}
		delete rendering;
	}
	void show(const std::string &form)
	{
		if (menu) {
			menu->remove();
			menu->drop();
			menu = nullptr;
		}
		if (form.empty())
			return;
		gui::IGUIEnvironment *env = device->getGUIEnvironment();
		menu = new ModelBenchMenu(env, &menus, clients->client.get(), textures.get(), form);
		menu->regenerateGui(v2u32(800, 600));
	}
	void frame()
	{
		device->run();
		video::IVideoDriver *driver = device->getVideoDriver();
		driver->beginScene(video::ECBF_ALL, video::SColor(255, 30, 30, 40), 1.0f, 0, video::SExposedVideoData());
		device->getGUIEnvironment()->drawAll();
		driver->endScene();
	}
};

LlvmpipeStage &sharedWindow()
{
	static LlvmpipeStage shared;
	return shared;
}

// 0: the model held at a fixed rotation and frame; 1: turning on its own
// and playing frames 0 to 5 of the animated model.
void BM_ModelFormFrameLlvmpipe(benchmark::State &state)
{
	LlvmpipeStage &stage = sharedWindow();
	if (!stage.device || !stage.clients->loaded) {
		state.SkipWithError("no OpenGL 3 window or no models");
		return;
	}
	const bool moving = state.range(0) == 1;
	const std::string rest = moving ? ";true;false;0,5;5]" : ";false;false;3,3;0]";
	stage.show("formspec_version[3]size[10,6]box[0,0;10,6;#304050]"
			   "image[0.5,0.5;2,2;red.png]image[0.5,3;2,2;blue.png]"
			   "model[3,0.5;6.5,5;wave;form_wave.b3d;red.png;30,45" +
			rest + "model[7,0.5;2.5,2.5;cube;form_cube.obj;red.png,blue.png;20,30" + rest);
	if (!stage.menu->model("wave") || !stage.menu->model("cube")) {
		state.SkipWithError("the models were not made");
		return;
	}
	for (int i = 0; i < 5; ++i)
		stage.frame();
	std::vector<double> ms;
	ms.reserve(state.max_iterations);
	for (auto _ : state) {
		const auto start = std::chrono::steady_clock::now();
		stage.frame();
		ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
	}
	std::sort(ms.begin(), ms.end());
	if (!ms.empty()) {
		state.counters["p50_ms"] = ms[ms.size() / 2];
		state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
	}
	stage.show("");
}
BENCHMARK(BM_ModelFormFrameLlvmpipe)->Arg(0)->Arg(1)->Iterations(600)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
