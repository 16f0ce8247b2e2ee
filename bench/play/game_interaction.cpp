// The player interaction step of one frame through built-up terrain: reach
// 4 and reach 100, each beside the bare first-hit raycast of the same ray
// (the peer: everything the step adds on top of the world's raycast), and
// the selection of a node-box node with the HUD in halo mode beside box
// mode (the halo mesh rebuild the step asks for every frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "client/core/local_player.h"
#include "client/core/sound_maker.h"
#include "client/game/hud.h"
#include "client/game/input_handler.h"
#include "engine/video/null_driver.h"
#include "play/game_frame.h"
#include "play/game_interact.h"
#include "play/game_interact_rules.h"
#include "tests/client/textures/item_mesh_doubles.h"
#include "tests/client/textures/node_visuals_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/test_map.h"
#include "world/items/tool.h"
#include "world/objects/raycast.h"

namespace
{

class NoKeys : public InputHandler
{
public:
	float getAxisValue(uint32_t) const override { return 0.0f; }
	bool wasKeyDown(uint32_t) override { return false; }
	bool wasKeyPressed(uint32_t) override { return false; }
	bool wasKeyReleased(uint32_t) override { return false; }
	bool cancelPressed() override { return false; }
	engine::core::vector2d<engine::s32> getMousePos() override { return {0, 0}; }
	void setMousePos(engine::s32, engine::s32) override {}
	engine::core::vector2d<engine::s32> getMouseMovement() override { return {0, 0}; }
	engine::s32 getMouseWheel() override { return 0; }
};

// Hills with scattered glass, leaves and torches over 3 × 3 × 9 blocks.
struct World
{
	vxtest::GlobalSettings settings;
	vxtest::MapGameDef game;
	vxtest::TestNodes nodes{game};
	vxtest::TestEnvironment env{&game};
	content_t stair = 0;

	World()
	{
		ContentFeatures f;
		f.name = "bench:stair";
		f.drawtype = NDT_NODEBOX;
		f.selection_box.type = NODEBOX_FIXED;
		f.selection_box.fixed = {aabb3f(-5, -5, -5, 5, 0, 5), aabb3f(-5, 0, 0, 5, 5, 5)};
		stair = game.node(std::move(f));

		env.map.makeBlocks(v3s16(-1, -1, -1), v3s16(1, 1, 7), MapNode(CONTENT_AIR));
		std::mt19937 rng(3);
		const content_t scattered[] = {nodes.glass, nodes.leaves, nodes.torch, nodes.stone};
		for (s16 z = -16; z <= 127; z++)
		for (s16 x = -16; x <= 31; x++) {
			const s16 height = (s16)(4 * std::sin(x * 0.3) + 4 * std::cos(z * 0.2));
			for (s16 y = -16; y <= 31; y++) {
				if (y <= height)
					env.map.setNode(v3s16(x, y, z), MapNode(nodes.stone));
				else if (y > 12 && rng() % 40 == 0)
					env.map.setNode(v3s16(x, y, z), MapNode(scattered[rng() % 4]));
			}
		}
	}
};

class BenchSession : public InteractionSession
{
public:
	BenchSession(World &w) : w(w), local_player("bench", w.game.idef()) {}

	void interact(InteractAction, const PointedThing &) override {}
	void setCrack(int, v3s16) override {}
	void removeNode(v3s16) override {}
	void addNode(v3s16, MapNode) override {}
	bool hasPrivilege(const std::string &) override { return true; }
	const NodeDefManager *nodedef() override { return w.game.ndef(); }
	IItemDefManager *itemdef() override { return w.game.idef(); }
	MapNode getNode(v3s16 p, bool *valid) override { return w.env.map.getNode(p, valid); }
	NodeMetadata *nodeMetadata(v3s16 p) override { return w.env.map.getNodeMetadata(p); }
	PointedThing raycast(const core::line3d<f32> &shootline, bool objects_pointable,
			bool liquids_pointable, const std::optional<Pointabilities> &pointabilities) override
	{
		RaycastState rs(shootline, objects_pointable, liquids_pointable, pointabilities);
		PointedThing pt;
		w.env.continueRaycast(&rs, &pt);
		return pt;
	}
	ClientActiveObject *activeObject(u16) override { return nullptr; }
	LocalPlayer *player() override { return &local_player; }
	u32 dayNightRatio() override { return 1000; }
	u64 frameTimeMs() override { return frame_ms += 16; }
	std::wstring infoText(std::string_view utf8) override { return shown_info_text(utf8, nullptr); }
	CameraMode cameraMode() override { return CAMERA_MODE_FIRST; }
	v3f cameraPosition() override { return position; }
	v3f cameraDirection() override { return direction; }
	v3f headPosition() override { return position; }
	v3s16 cameraOffset() override { return v3s16(0, 0, 0); }
	void setDigging(s32) override {}
	void updateSelection(const HudSelection &selection) override
	{
		if (!hud)
			return;
		hud->selection_boxes = selection.boxes;
		hud->setSelectionPos(selection.position, v3s16(0, 0, 0));
		hud->selection_mesh_color = selection.mesh_colour;
		hud->updateSelectionMesh(v3s16(0, 0, 0));
	}
	SoundMaker *soundMaker() override { return &sounds; }
	void showNodeFormspec(const std::string &, v3s16) override {}

	World &w;
	LocalPlayer local_player;
	SoundMaker sounds{nullptr, nullptr};
	Hud *hud = nullptr;
	v3f position;
	v3f direction{0, 0, 1};
	u64 frame_ms = 0;
};

void set_reach(BenchSession &s, f32 reach)
{
	ItemDefinition hand;
	hand.name = "";
	hand.range = reach;
	hand.tool_capabilities = std::make_unique<ToolCapabilities>();
	s.w.game.idef()->registerItem(hand);
}

// Looking along +Z over the hills: reach 4 mostly sees air, reach 100
// walks far before it meets a scattered node or a hill.
void Interaction_Step(benchmark::State &state)
{
	World w;
	BenchSession s(w);
	set_reach(s, (f32)state.range(0));
	NoKeys keys;
	GameRunState timers;
	GameInteraction step(s, keys, timers);
	u32 i = 0, hits = 0;
	for (auto _ : state) {
		s.position = v3f((f32)(i % 16), 150.0f, -100.0f);
		s.direction = v3f(0.0f, -0.1f, 1.0f).normalize();
		step.processPlayerInteraction(0.016f);
		hits += step.state.pointed_old.type != POINTEDTHING_NOTHING;
		i++;
	}
	state.counters["hit share"] = (double)hits / state.iterations();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Interaction_Step)->Arg(4)->Arg(100)->Unit(benchmark::kMicrosecond);

// The peer: the bare first-hit raycast of the same rays.
void Interaction_PeerRaycast(benchmark::State &state)
{
	World w;
	const f32 reach = (f32)state.range(0);
	u32 i = 0;
	for (auto _ : state) {
		const v3f start((f32)(i % 16), 150.0f, -100.0f);
		const v3f dir = v3f(0.0f, -0.1f, 1.0f).normalize();
		RaycastState rs(core::line3d<f32>(start, start + dir * (10.0f * reach)), true, false,
				std::nullopt);
		PointedThing pt;
		w.env.continueRaycast(&rs, &pt);
		benchmark::DoNotOptimize(pt);
		i++;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Interaction_PeerRaycast)->Arg(4)->Arg(100)->Unit(benchmark::kMicrosecond);

// Pointing at a two-box stair a node away, the HUD in halo mode (arg 1) or
// box mode (arg 0): the difference is the halo mesh rebuilt every frame.
void Interaction_NodeBoxSelection(benchmark::State &state)
{
	World w;
	w.env.map.setNode(v3s16(0, 20, 0), MapNode(CONTENT_AIR));
	w.env.map.setNode(v3s16(0, 20, 1), MapNode(CONTENT_AIR));
	w.env.map.setNode(v3s16(0, 20, 2), MapNode(w.stair));
	BenchSession s(w);
	set_reach(s, 4.0f);
	vxtest::TileTextureTable textures;
	vxtest::ItemMeshTestClient items(&textures);
	video::IVideoDriver *driver = video::createNullDriver(nullptr, {1280, 720});
	HudSources sources;
	sources.items = &items;
	sources.player = &s.local_player;
	sources.driver = driver;
	sources.window_size = [] { return v2u32(1280, 720); };
	{
		Hud hud(sources);
		hud.mode = state.range(0) ? Hud::HIGHLIGHT_HALO : Hud::HIGHLIGHT_BOX;
		s.hud = &hud;
		NoKeys keys;
		GameRunState timers;
		GameInteraction step(s, keys, timers);
		s.position = v3f(0.0f, 200.0f, 0.0f);
		s.direction = v3f(0, 0, 1);
		for (auto _ : state)
			step.processPlayerInteraction(0.016f);
		if (step.selection.boxes.size() != 2)
			state.SkipWithError("the stair is not pointed at");
		s.hud = nullptr;
	}
	driver->drop();
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Interaction_NodeBoxSelection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
