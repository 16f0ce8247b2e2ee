// The camera's work per frame on a small real map: placing it in first
// person and in third person (which probes up to 18 nodes behind the
// player), and drawing 100 name tags at spread distances through a font
// that only measures, with the number of font sizes asked for. Both sit
// beside the 16.7 ms of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <cwchar>
#include <memory>
#include <set>

#include "client/core/client_environment.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/null_driver.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_gamedef.h"
#include "world/common/content_ids.h"
#include "world/map/mapsector.h"

namespace
{

class MeasuringFont : public engine::gui::IGUIFont
{
public:
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &, video::SColor, bool,
			bool, const core::rect<s32> *) override
	{
		benchmark::DoNotOptimize(text.size());
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		return core::dimension2d<u32>((u32)std::wcslen(text) * 8, 16);
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}
};

class CountingFonts : public NametagFonts
{
public:
	engine::gui::IGUIFont *getFont(u32 size) override
	{
		sizes.insert(size);
		return &font;
	}
	u32 getDefaultFontSize() const override { return 16; }

	MeasuringFont font;
	std::set<u32> sizes;
};

struct CameraBenchWorld
{
	CameraBenchWorld() : game(vxtest::TestGameDef::CLIENT)
	{
		const content_t stone = game.node("bench:stone");
		driver = video::createNullDriver(nullptr, core::dimension2d<u32>(1280, 720));
		smgr = engine::scene::createSceneManager(driver, nullptr);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, nullptr);
		ClientMap &map = env->getClientMap();
		for (s16 bz = -1; bz <= 0; bz++)
		for (s16 bx = -1; bx <= 0; bx++) {
			MapSector *sector = map.emergeSector(v2s16(bx, bz));
			for (s16 by = -1; by <= 0; by++)
				vxtest::fill(*sector->createBlankBlock(by), MapNode(CONTENT_AIR));
		}
		for (s16 z = -16; z <= 15; z++)
			for (s16 x = -16; x <= 15; x++)
				map.setNode(v3s16(x, -1, z), MapNode(stone));
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		player = env->getLocalPlayer();
		player->touching_ground = true;
		player->setSpeed(v3f(40, 0, 0));

		CameraSetup setup;
		setup.scene = smgr;
		setup.env = env.get();
		setup.fov = &fov;
		setup.fonts = &fonts;
		setup.window_size = [] { return v2u32(1280, 720); };
		camera = std::make_unique<Camera>(draw_control, setup);
	}
	~CameraBenchWorld()
	{
		camera.reset();
		env.reset();
		smgr->drop();
		driver->drop();
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	video::IVideoDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<ClientEnvironment> env;
	LocalPlayer *player;
	MapDrawControl draw_control;
	CameraFov fov{72.0f};
	CountingFonts fonts;
	std::unique_ptr<Camera> camera;
};

void BM_CameraUpdate(benchmark::State &state)
{
	CameraBenchWorld world;
	world.camera->setCameraMode((CameraMode)state.range(0));
	f32 yaw = 0.0f;
	for (auto _ : state) {
		yaw += 0.5f;
		world.player->setYaw(yaw);
		world.camera->update(world.player, 1.0f / 60, 1.0f);
		world.camera->step(1.0f / 60);
		benchmark::DoNotOptimize(world.camera->getPosition());
	}
}
BENCHMARK(BM_CameraUpdate)->Arg(CAMERA_MODE_FIRST)->Arg(CAMERA_MODE_THIRD);

void BM_DrawNametags100(benchmark::State &state)
{
	CameraBenchWorld world;
	for (int i = 0; i < 100; i++) {
		engine::scene::ISceneNode *node = world.smgr->addEmptySceneNode(nullptr, -1);
		node->setPosition(v3f((i % 10 - 5) * 20.0f, 0.0f, 20.0f + i * 29.0f));
		node->updateAbsolutePosition();
		Nametag tag;
		tag.parent_node = node;
		tag.text = "Player" + std::to_string(i);
		tag.scale_z = i % 2 == 0;
		world.camera->addNametag(tag);
	}
	world.camera->update(world.player, 1.0f / 60, 1.0f);
	for (auto _ : state)
		world.camera->drawNametags();
	state.counters["fonts"] = (double)world.fonts.sizes.size();
	while (!world.camera->getNametags().empty())
		world.camera->removeNametag(world.camera->getNametags().back());
}
BENCHMARK(BM_DrawNametags100)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
