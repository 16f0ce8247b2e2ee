// The camera over the null driver with a real client map and local player:
// stair smoothing, the third-person pull-in against walls, the field of
// view with server overrides, zoom and transitions, the view range, the
// scene offset, view bobbing and its footsteps, the dig swing, the wield
// dip, and the name tags with their font sizes, backgrounds and
// translation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/settings/settings.h"
#include "base/text/translation.h"
#include "client/core/client_environment.h"
#include "client/core/game_events.h"
#include "client/core/local_player.h"
#include "client/mesh/client_map.h"
#include "client/objects/camera.h"
#include "engine/gui/IGUIFont.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/ICameraSceneNode.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/null_driver.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_gamedef.h"
#include "world/block/mapblock.h"
#include "world/map/mapsector.h"

namespace
{

constexpr f32 k_camera_test_pi = 3.14159265f;

class CameraEventRecorder : public ZmEventManager
{
public:
	void put(ZmEvent *event) override
	{
		types.push_back(event->getType());
		delete event;
	}
	void reg(ZmEvent::Type, GameEventCallback, void *) override {}
	void dereg(ZmEvent::Type, GameEventCallback, void *) override {}
	int count(u8 type) const { return (int)std::count(types.begin(), types.end(), type); }

	std::vector<u8> types;
};

class CameraHost : public ClientEnvironmentHost
{
public:
	bool hasPrivilege(const std::string &priv) const override { return privileges.count(priv); }
	ZmEventManager *getEventManager() override { return &events; }

	std::set<std::string> privileges;
	CameraEventRecorder events;
};

class RecordingWield : public WieldedItemView
{
public:
	explicit RecordingWield(std::vector<std::string> *shown) : m_shown(shown) {}
	void setItem(const ItemStack &item, Client *, bool) override { m_shown->push_back(item.name); }
	void setLightColorAndAnimation(video::SColor, f32) override {}
	void setPosition(v3f) override {}
	void setRotation(v3f) override {}

private:
	std::vector<std::string> *m_shown;
};

// Each character 8 pixels wide, lines 16 high; remembers what it drew.
class TagFont : public engine::gui::IGUIFont
{
public:
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position,
			video::SColor, bool, bool, const core::rect<s32> *) override
	{
		drawn.push_back(text.c_str());
		rects.push_back(position);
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

	std::vector<std::wstring> drawn;
	std::vector<core::rect<s32>> rects;
};

class TagFontRecorder : public NametagFonts
{
public:
	engine::gui::IGUIFont *getFont(u32 size) override
	{
		sizes.insert(size);
		return &font;
	}
	u32 getDefaultFontSize() const override { return default_size; }

	TagFont font;
	std::set<u32> sizes;
	u32 default_size = 16;
};

class TagRectangleDriver : public video::CNullDriver
{
public:
	TagRectangleDriver() : video::CNullDriver(nullptr, core::dimension2d<u32>(800, 600)) {}
	void draw2DRectangle(video::SColor color, const core::rect<s32> &pos,
			const core::rect<s32> *) override
	{
		rectangles.push_back({color, pos});
	}

	std::vector<std::pair<video::SColor, core::rect<s32>>> rectangles;
};

// A player object with a step height, for the stair smoothing.
class SteppingObject : public ClientActiveObject
{
public:
	SteppingObject() : ClientActiveObject(1, nullptr, nullptr) {}
	u8 getType() const override { return ACTIVEOBJECT_TYPE_GENERIC; }
	f32 getStepHeight() const override { return 6.0f; }
};

class CameraTest : public ::testing::Test
{
protected:
	CameraTest() : game(vxtest::TestGameDef::CLIENT)
	{
		stone = game.node("test:stone");
		driver = new TagRectangleDriver();
		smgr = engine::scene::createSceneManager(driver, nullptr);
		env = std::make_unique<ClientEnvironment>(std::make_unique<ClientMap>(&game), &game,
				nullptr, &host);
		env->setLocalPlayer(std::make_unique<LocalPlayer>("me", game.idef()));
		player = env->getLocalPlayer();
	}
	~CameraTest() override
	{
		camera.reset();
		env.reset();
		smgr->drop();
		driver->drop();
	}

	Camera &make()
	{
		CameraSetup setup;
		setup.scene = smgr;
		setup.env = env.get();
		setup.fov = &fov;
		setup.make_wielded_item = [this](engine::scene::ISceneManager *) {
			return std::make_unique<RecordingWield>(&shown);
		};
		setup.fonts = &fonts;
		setup.window_size = [this] { return window; };
		camera = std::make_unique<Camera>(draw_control, setup);
		return *camera;
	}

	// Air blocks around the origin, so the map has something to read.
	void airAround()
	{
		for (s16 x = -1; x <= 0; x++)
		for (s16 z = -1; z <= 0; z++) {
			MapSector *sector = env->getMap().emergeSector(v2s16(x, z));
			for (s16 y = -1; y <= 0; y++)
				vxtest::fill(*sector->createBlankBlock(y), MapNode(CONTENT_AIR));
		}
	}

	void run(f32 seconds, f32 dt = 1.0f / 60)
	{
		for (f32 t = 0; t < seconds - dt / 2; t += dt) {
			camera->update(player, dt, 1.0f);
			camera->step(dt);
		}
	}

	vxtest::GlobalSettings settings;
	vxtest::TestGameDef game;
	content_t stone;
	CameraHost host;
	TagRectangleDriver *driver;
	engine::scene::ISceneManager *smgr;
	std::unique_ptr<ClientEnvironment> env;
	LocalPlayer *player;
	MapDrawControl draw_control;
	CameraFov fov{72.0f};
	TagFontRecorder fonts;
	std::vector<std::string> shown;
	v2u32 window{800, 600};
	std::unique_ptr<Camera> camera;
};

TEST_F(CameraTest, AHalfNodeStepRisesSmoothlyAndAJumpDoesNot)
{
	SteppingObject object;
	player->setCAO(&object);
	Camera &cam = make();
	player->touching_ground = true;
	run(0.1f);
	const f32 eyes = cam.getHeadPosition().Y;

	player->setPosition(v3f(0, 5, 0));
	run(0.05f);
	const f32 early = cam.getHeadPosition().Y - eyes;
	EXPECT_GT(early, 1.0f);
	EXPECT_LT(early, 4.5f);
	run(0.1f);
	EXPECT_NEAR(cam.getHeadPosition().Y - eyes, 5.0f, 0.25f);
	run(0.35f);
	EXPECT_NEAR(cam.getHeadPosition().Y - eyes, 5.0f, 0.01f);

	// Above the step height: at once.
	player->setPosition(v3f(0, 15, 0));
	run(1.0f / 60);
	EXPECT_NEAR(cam.getHeadPosition().Y - eyes, 15.0f, 0.001f);
	player->setCAO(nullptr);
}

TEST_F(CameraTest, ThirdPersonStopsHalfANodeBeforeTheWallBehind)
{
	// The player at the origin looks along +Z; the wall stands behind it.
	struct Case
	{
		s16 wall_z; // node; 0: no wall
		f32 camera_z; // world units
	};
	const Case cases[] = {{-1, -5.0f}, {-2, -10.0f}, {-3, -20.0f}, {0, -27.0f}};
	airAround();
	const auto wall = [&](s16 z, content_t c) {
		for (s16 x = -2; x <= 2; x++)
		for (s16 y = -2; y <= 4; y++)
			env->getMap().setNode(v3s16(x, y, z), MapNode(c));
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.wall_z);
		if (c.wall_z != 0)
			wall(c.wall_z, stone);
		Camera &cam = make();
		cam.setCameraMode(CAMERA_MODE_THIRD);
		run(1.0f / 60);
		EXPECT_NEAR(cam.getPosition().Z, c.camera_z, 0.01f);
		EXPECT_LE(cam.getPosition().Y, player->getPosition().Y + 20.0f + 0.01f);
		EXPECT_GT(cam.getDirection().Z, 0.99f);
		if (c.wall_z != 0)
			wall(c.wall_z, CONTENT_AIR);
	}
}

TEST_F(CameraTest, ThirdPersonFromTheFrontFacesThePlayerAndModesCycle)
{
	airAround();
	Camera &cam = make();
	EXPECT_EQ(cam.getCameraMode(), CAMERA_MODE_FIRST);
	cam.toggleCameraMode();
	EXPECT_EQ(cam.getCameraMode(), CAMERA_MODE_THIRD);
	cam.toggleCameraMode();
	EXPECT_EQ(cam.getCameraMode(), CAMERA_MODE_THIRD_FRONT);
	run(1.0f / 60);
	EXPECT_GT(cam.getPosition().Z, 20.0f);
	EXPECT_LT(cam.getDirection().Z, -0.99f);
	cam.toggleCameraMode();
	EXPECT_EQ(cam.getCameraMode(), CAMERA_MODE_FIRST);
	cam.setCameraMode((CameraMode)7);
	EXPECT_EQ(cam.getCameraMode(), CAMERA_MODE_FIRST);
}

TEST_F(CameraTest, FieldOfViewFromSettingOverrideAndZoom)
{
	const f32 nan = std::numeric_limits<f32>::quiet_NaN();
	struct Case
	{
		const char *setting;
		f32 override_fov;
		bool multiplier;
		f32 zoom_fov;
		f32 expected;
	};
	const Case cases[] = {
		{"72", 0, false, 0, 72},
		{"200", 0, false, 0, 160},
		{"10", 0, false, 0, 45},
		{"72", 90, false, 0, 90},
		{"72", 0.5f, true, 0, 36},
		{"72", -5, false, 0, 72},
		{"72", nan, false, 0, 72},
		{"72", 1e9f, false, 0, 160},
		{"72", 20, true, 0, 160},
		{"72", 0, false, 15, 15},
		{"72", 0, false, nan, 72},
		{"72", 30, false, 15, 30}, // the server's view wins over the zoom
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.setting) + " " + std::to_string(c.override_fov));
		g_settings->set("fov", c.setting);
		Camera &cam = make();
		player->setFovOverride(Player::FovOverride{c.override_fov, c.multiplier, 0.0f});
		cam.notifyFovChange(*player);
		player->m_zoom_fov = c.zoom_fov;
		player->control.zoom = true;
		run(1.0f / 60);
		EXPECT_FLOAT_EQ(cam.getFovDegrees(), c.expected);
		camera.reset();
		fov = CameraFov(72.0f);
	}
}

TEST_F(CameraTest, TransitionFrom72To30Takes2Seconds)
{
	Camera &cam = make();
	run(0.1f);
	player->setFovOverride(Player::FovOverride{30.0f, false, 2.0f});
	cam.notifyFovChange(*player);
	run(1.0f, 0.05f);
	EXPECT_NEAR(cam.getFovDegrees(), 72.0f - 21.0f, 0.05f);
	run(0.95f, 0.05f);
	EXPECT_GT(cam.getFovDegrees(), 30.0f);
	run(0.1f, 0.05f);
	EXPECT_EQ(cam.getFovDegrees(), 30.0f);
	run(0.5f);
	EXPECT_EQ(cam.getFovDegrees(), 30.0f);
}

TEST_F(CameraTest, AspectWidensTheVerticalViewOfNarrowWindows)
{
	Camera &cam = make();
	const f32 fov72 = 72.0f * k_camera_test_pi / 180.0f;
	window = v2u32(1024, 768);
	run(1.0f / 60);
	EXPECT_NEAR(cam.getFovY() / fov72, 1.0954f, 0.0005f);
	EXPECT_NEAR(cam.getCameraNode()->getFOV(), cam.getFovY(), 1e-6f);
	window = v2u32(1920, 1080);
	run(1.0f / 60);
	EXPECT_FLOAT_EQ(cam.getFovY(), fov72);
	EXPECT_NEAR(cam.getFovX(), 2 * std::atan(std::tan(fov72 / 2) * 1920.0f / 1080.0f), 1e-5f);
	// A window of no height does not divide by zero.
	window = v2u32(800, 0);
	run(1.0f / 60);
	EXPECT_TRUE(std::isfinite(cam.getFovX()));
}

TEST_F(CameraTest, ZoomRaisesTheWantedRangeUpTo6000)
{
	Camera &cam = make();
	g_settings->set("viewing_range", "200");
	run(1.0f / 60);
	EXPECT_EQ(draw_control.view_range, 200.0f);
	EXPECT_EQ(cam.getCameraNode()->getFarValue(), 20000.0f);

	player->m_zoom_fov = 15.0f;
	player->control.zoom = true;
	run(1.0f / 60);
	EXPECT_GT(draw_control.view_range, 400.0f);
	EXPECT_LT(draw_control.view_range, 6000.0f);

	g_settings->set("viewing_range", "4000");
	run(1.0f / 60);
	EXPECT_EQ(draw_control.view_range, 6000.0f);
	EXPECT_EQ(cam.getCameraNode()->getFarValue(), 60000.0f);
	draw_control.unlimited_range = true;
	run(1.0f / 60);
	EXPECT_EQ(cam.getCameraNode()->getFarValue(), 100000.0f);
}

TEST_F(CameraTest, OffsetMovesInStepsOf200NodesAndTheSceneFollows)
{
	Camera &cam = make();
	std::vector<s16> offsets;
	for (f32 x = 19500.0f; x <= 20500.0f; x += 20.0f) {
		player->setPosition(v3f(x, 0, 0));
		run(1.0f / 60);
		cam.updateOffset();
		env->setCameraOffset(cam.getOffset());
		if (offsets.empty() || offsets.back() != cam.getOffset().X)
			offsets.push_back(cam.getOffset().X);
		// One frame later the scene sits at the world position minus the offset.
		run(1.0f / 60);
		const v3f scene = cam.getCameraNode()->getAbsolutePosition();
		EXPECT_NEAR(scene.X, cam.getPosition().X - cam.getOffset().X * 10.0f, 1.0f);
	}
	EXPECT_EQ(offsets, (std::vector<s16>{1800, 2000}));

	// Far outside the world the offset stays a multiple of 200 in range.
	player->eye_offset_first = v3f(1e30f, -1e30f, 0);
	run(1.0f / 60);
	cam.updateOffset();
	EXPECT_EQ(cam.getOffset().X % 200, 0);
	EXPECT_GT(cam.getOffset().X, 32000);
	EXPECT_LT(cam.getOffset().Y, -32000);
}

TEST_F(CameraTest, BobbingFollowsWalkingButNeverFlyingWithFly)
{
	Camera &cam = make();
	player->touching_ground = true;
	player->setSpeed(v3f(40, 0, 0));
	run(1.0f / 60);
	EXPECT_EQ(cam.getViewBobbingState(), 1);
	EXPECT_EQ(cam.getViewBobbingSpeed(), 40.0f);

	player->setSpeed(v3f(0, 0, 0));
	cam.update(player, 1.0f / 60, 1.0f);
	EXPECT_EQ(cam.getViewBobbingState(), 2);
	EXPECT_EQ(cam.getViewBobbingSpeed(), 60.0f);

	// free_move alone is not flying; with the privilege it is.
	cam.setViewBobbing(0, 0, 0);
	g_settings->setBool("free_move", true);
	player->setSpeed(v3f(40, 0, 0));
	run(1.0f / 60);
	EXPECT_EQ(cam.getViewBobbingState(), 1);
	cam.setViewBobbing(0, 0, 0);
	host.events.types.clear();
	host.privileges.insert("fly");
	run(1.0f);
	EXPECT_EQ(cam.getViewBobbingState(), 0);
	EXPECT_EQ(host.events.count(GAME_EVENT_VIEW_BOBBING_STEP), 0);
}

TEST_F(CameraTest, FootstepsComeTwicePerBobbingCycle)
{
	Camera &cam = make();
	player->touching_ground = true;
	player->setSpeed(v3f(40, 0, 0));
	run(5.0f);
	// 1.2 cycles a second, one footstep every half cycle, one at the start.
	EXPECT_NEAR(host.events.count(GAME_EVENT_VIEW_BOBBING_STEP), 12, 1);

	// Stopping in mid-stride settles at 0.5 without another footstep.
	host.events.types.clear();
	cam.setViewBobbing(0.3f, 1, 40.0f);
	player->setSpeed(v3f(0, 0, 0));
	run(1.0f);
	EXPECT_EQ(cam.getViewBobbingState(), 0);
	EXPECT_EQ(cam.getViewBobbingAnim(), 0.0f);
	EXPECT_EQ(host.events.count(GAME_EVENT_VIEW_BOBBING_STEP), 0);
}

TEST_F(CameraTest, DigSwingPunchesOnceAndEnds)
{
	struct Case
	{
		s32 button;
		int left, right;
	};
	const Case cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 0, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.button);
		host.events.types.clear();
		Camera &cam = make();
		cam.setDigging(c.button);
		f32 t = 0, first_punch = -1;
		const f32 dt = 0.001f;
		while (cam.getDiggingButton() != -1 && t < 1.0f) {
			cam.step(dt);
			t += dt;
			if (first_punch < 0 && !host.events.types.empty())
				first_punch = t;
		}
		EXPECT_EQ(host.events.count(GAME_EVENT_CAMERA_PUNCH_LEFT), c.left);
		EXPECT_EQ(host.events.count(GAME_EVENT_CAMERA_PUNCH_RIGHT), c.right);
		if (c.left + c.right > 0)
			EXPECT_NEAR(first_punch, 0.15f / 3.5f, 0.002f);
		EXPECT_NEAR(t, 1.0f / 3.5f, 0.002f);
		EXPECT_EQ(cam.getDiggingAnim(), 0.0f);
	}
}

TEST_F(CameraTest, PlaceRestartsTheSwingAndDigWaitsForIt)
{
	Camera &cam = make();
	cam.setDigging(0);
	cam.step(0.1f);
	const f32 mid = cam.getDiggingAnim();
	cam.setDigging(0);
	EXPECT_EQ(cam.getDiggingAnim(), mid);
	cam.setDigging(1);
	EXPECT_EQ(cam.getDiggingAnim(), 0.0f);
	EXPECT_EQ(cam.getDiggingButton(), 1);
}

TEST_F(CameraTest, WieldDipShowsTheNewestItemAtItsBottom)
{
	Camera &cam = make();
	shown.clear();
	ItemStack pick("test:pick", 1, 0, nullptr);
	cam.wield(pick, true);
	EXPECT_LT(cam.getWieldChangeTimer(), 0.0f);
	cam.step(0.2f);
	EXPECT_EQ(shown, (std::vector<std::string>{"test:pick"}));

	// The same name and metadata: nothing; other metadata: a new dip
	// from where the item is now.
	const f32 rising = cam.getWieldChangeTimer();
	EXPECT_GT(rising, 0.0f);
	cam.wield(pick, true);
	EXPECT_EQ(cam.getWieldChangeTimer(), rising);
	ItemStack marked = pick;
	marked.metadata.setString("description", "marked");
	cam.wield(marked, true);
	EXPECT_EQ(cam.getWieldChangeTimer(), -rising);
	cam.step(0.2f);
	EXPECT_EQ(shown.size(), 2u);

	// Two quick switches within one dip show only the last.
	shown.clear();
	cam.wield(ItemStack("test:axe", 1, 0, nullptr), true);
	cam.step(0.05f);
	cam.wield(ItemStack("test:shovel", 1, 0, nullptr), true);
	cam.step(0.2f);
	EXPECT_EQ(shown, (std::vector<std::string>{"test:shovel"}));

	// Without the animation the item shows at once.
	cam.wield(ItemStack("test:sword", 1, 0, nullptr), false);
	EXPECT_EQ(shown.back(), "test:sword");
}

/*
	Name tags
*/

TEST(NametagFontSize, ScalesQuantisesAndCaps)
{
	struct Case
	{
		bool scale_z;
		std::optional<u32> font_size;
		f32 w, scale;
		u32 expected;
	};
	const Case cases[] = {
		{true, std::nullopt, 130, 1, 15}, // 51 x 40 / 140
		{true, std::nullopt, 130, 2, 29},
		{true, std::nullopt, 20, 1, 50}, // near: the full 51, quantised
		{true, std::nullopt, 100000, 1, 0}, // too small to read
		{false, std::nullopt, 5000, 1, 16},
		{false, 70u, 5000, 1, 68},
		{false, 33u, 5000, 1, 32},
		{false, 130u, 5000, 1, 128},
		{false, 4000000000u, 5000, 1, 256},
		{true, 4000000000u, 0, 1, 256},
		{false, 1u, 5000, 1, 0},
	};
	for (const Case &c : cases) {
		Nametag tag;
		tag.scale_z = c.scale_z;
		tag.font_size = c.font_size;
		EXPECT_EQ(nametag_font_size(tag, c.w, c.scale), c.expected)
				<< c.scale_z << " " << c.font_size.value_or(0) << " " << c.w;
	}
}

TEST(NametagText, ColourEscapesAreNotMeasured)
{
	const std::wstring esc = L"\x1b";
	EXPECT_EQ(strip_colour_escapes(esc + L"(c@#ff0000)red" + esc + L"(c@\\)x)!"), L"red!");
	EXPECT_EQ(strip_colour_escapes(esc + L"Eend"), L"end");
	EXPECT_EQ(strip_colour_escapes(L"tail" + esc), L"tail");
	EXPECT_EQ(strip_colour_escapes(esc + L"(unterminated"), L"");
}

class NametagTest : public CameraTest
{
protected:
	// A tag on a node straight ahead at distance z (world units).
	Nametag *tagAt(f32 z, const std::string &text = "Sam")
	{
		engine::scene::ISceneNode *node = smgr->addEmptySceneNode(nullptr, -1);
		node->setPosition(v3f(0, 0, z));
		node->updateAbsolutePosition();
		Nametag tag;
		tag.parent_node = node;
		tag.text = text;
		return camera->addNametag(tag);
	}
	void frame()
	{
		// Eyes at the origin, looking along +Z.
		player->setEyeHeight(0);
		camera->update(player, 0.016f, 1.0f);
		driver->rectangles.clear();
		fonts.font.drawn.clear();
		fonts.font.rects.clear();
		camera->drawNametags();
	}
	void TearDown() override
	{
		client_translations.clear();
	}
};

TEST_F(NametagTest, SizeCentreAndBackground)
{
	Camera &cam = make();
	Nametag *tag = tagAt(130);
	tag->scale_z = true;
	fonts.default_size = 32; // scale 2
	frame();
	EXPECT_EQ(fonts.sizes, (std::set<u32>{29}));
	ASSERT_EQ(fonts.font.drawn.size(), 1u);
	EXPECT_EQ(fonts.font.drawn[0], L"Sam");
	// Centred on the screen: 24 x 16 pixels.
	EXPECT_EQ(fonts.font.rects[0], core::rect<s32>(388, 292, 412, 308));
	ASSERT_EQ(driver->rectangles.size(), 1u);
	// White text: the dark default background, 2 pixels wider each side.
	EXPECT_EQ(driver->rectangles[0].first, video::SColor(50, 50, 50, 50));
	EXPECT_EQ(driver->rectangles[0].second, core::rect<s32>(386, 292, 414, 308));

	// Both moved: the view is relative, so the same size and place.
	player->setPosition(v3f(50, 20, -80));
	tag->parent_node->setPosition(v3f(50, 20, 50));
	tag->parent_node->updateAbsolutePosition();
	fonts.sizes.clear();
	frame();
	EXPECT_EQ(fonts.sizes, (std::set<u32>{29}));
	ASSERT_EQ(fonts.font.rects.size(), 1u);
	EXPECT_EQ(fonts.font.rects[0], core::rect<s32>(388, 292, 412, 308));

	tag->textcolor = video::SColor(255, 0, 0, 0);
	frame();
	EXPECT_EQ(driver->rectangles.at(0).first, video::SColor(50, 255, 255, 255));

	tag->bgcolor = video::SColor(0, 255, 0, 0);
	frame();
	EXPECT_TRUE(driver->rectangles.empty());
	EXPECT_EQ(fonts.font.drawn.size(), 1u);

	tag->bgcolor.reset();
	g_settings->setBool("show_nametag_backgrounds", false);
	frame();
	EXPECT_TRUE(driver->rectangles.empty());

	// Behind the camera: not drawn.
	tag->parent_node->setPosition(v3f(50, 20, -90));
	tag->parent_node->updateAbsolutePosition();
	frame();
	EXPECT_TRUE(fonts.font.drawn.empty());
	cam.removeNametag(tag);
}

TEST_F(NametagTest, HundredTagsAtManyDistancesUseFewFonts)
{
	make();
	for (int i = 0; i < 100; i++) {
		Nametag *tag = tagAt(10.0f + i * 7.3f);
		tag->scale_z = true;
		tag->font_size = 200 + i;
	}
	frame();
	EXPECT_EQ(fonts.font.drawn.size(), 100u);
	// Every size is on the coarse grid, so 100 tags share half as many.
	EXPECT_LE(fonts.sizes.size(), 50u);
	for (u32 s : fonts.sizes) {
		SCOPED_TRACE(s);
		EXPECT_TRUE(s <= 32 || (s <= 64 && s % 2 == 0) || (s <= 128 && s % 4 == 0) ||
				(s <= 256 && s % 8 == 0));
	}
}

TEST_F(NametagTest, TextIsTranslatedAndHostileTextIsDrawnSafely)
{
	client_translations.loadTranslation("names.de.tr", "# textdomain: names\nGuard=Wache\n");
	make();
	const std::string esc = "\x1b";
	tagAt(100, esc + "(T@names)Guard" + esc + "E");
	tagAt(100, esc + "(c@#ff0000)Red");
	tagAt(100, std::string("bad \xff\xfe utf8"));
	tagAt(100, std::string(1 << 20, 'x'));
	frame();
	ASSERT_EQ(fonts.font.drawn.size(), 4u);
	EXPECT_EQ(fonts.font.drawn[0], L"Wache");
	// Colour escapes stay for the font, but are not measured.
	EXPECT_EQ(fonts.font.drawn[1], L"\x1b(c@#ff0000)Red");
	EXPECT_EQ(fonts.font.rects[1].getWidth(), 24);
	EXPECT_EQ(fonts.font.drawn[2], L"bad \xfffd\xfffd utf8");
	EXPECT_EQ(fonts.font.drawn[3].size(), 1u << 20);
}

TEST_F(NametagTest, RemovingATagTwiceIsIgnored)
{
	Camera &cam = make();
	Nametag *kept = tagAt(100, "kept");
	Nametag *gone = tagAt(100, "gone");
	vxtest::LogCapture log(LL_INFO);
	cam.removeNametag(gone);
	cam.removeNametag(gone);
	cam.removeNametag(nullptr);
	EXPECT_EQ(log.count("not in the list"), 2u);
	ASSERT_EQ(cam.getNametags().size(), 1u);
	EXPECT_EQ(cam.getNametags()[0], kept);
	frame();
	EXPECT_EQ(fonts.font.drawn, (std::vector<std::wstring>{L"kept"}));
	cam.removeNametag(kept);
}

TEST_F(CameraTest, SettingsAreFollowedUntilTheCameraGoes)
{
	Camera &cam = make();
	g_settings->set("fov", "90");
	EXPECT_EQ(cam.getFovSetting(), 90.0f);
	run(1.0f / 60);
	EXPECT_EQ(cam.getFovDegrees(), 90.0f);
	g_settings->set("view_bobbing_amount", "nan");
	g_settings->set("view_bobbing_amount", "100");
	camera.reset();
	// No callback reaches the gone camera.
	g_settings->set("fov", "80");
	g_settings->set("arm_inertia", "false");
}

} // namespace
