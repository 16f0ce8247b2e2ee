// The model preview over the recording driver: where its orbit camera
// stands after the first frame, drags and continuous rotation, the pitch
// limits, the frame loop, textures and styles, and models and rectangles
// that must show nothing rather than break the camera.
#include "gui/widgets/gui_scene.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "client/render/shader_source.h"
#include "engine/scene/CSceneManager.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "tests/gui/widgets/widget_fixture.h"
#include "tests/support/log_capture.h"

namespace
{
using widgettest::WidgetFixture;

constexpr f32 k_scene_test_nan = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 k_scene_test_inf = std::numeric_limits<f32>::infinity();

// Hands out one material type for the model shader and remembers the
// request.
class ModelShaderSource : public IWritableShaderSource
{
public:
	ShaderInfo getShaderInfo(u32 id) override
	{
		ShaderInfo info;
		info.name = id == 7 ? "fs_model_shader" : "";
		info.material = id == 7 ? 42 : video::EMT_SOLID;
		return info;
	}
	u32 getShader(const std::string &name, const ShaderConstants &input_const,
			video::E_MATERIAL_TYPE base_material, IShaderUniformSetterRC *setter_cb) override
	{
		requested_name = name;
		requested_base = base_material;
		return 7;
	}
	using IWritableShaderSource::getShader;
	bool supportsSampler2DArray() const override { return false; }
	void processQueue() override {}
	void insertSourceShader(const std::string &, const std::string &, const std::string &) override {}
	void rebuildShaders() override {}
	void addShaderConstantSetter(std::unique_ptr<IShaderConstantSetter>) override {}
	void addShaderUniformSetterFactory(std::unique_ptr<IShaderUniformSetterFactory>) override {}

	std::string requested_name;
	video::E_MATERIAL_TYPE requested_base = video::EMT_SOLID;
};

// A box between the two corners, as buffers many (each a copy of the box).
scene::SkinnedMesh *boxMesh(core::vector3d<f32> lo, core::vector3d<f32> hi, u32 buffers = 1)
{
	scene::SkinnedMeshBuilder builder;
	for (u32 b = 0; b < buffers; ++b) {
		scene::SSkinMeshBuffer *buf = builder.addMeshBuffer();
		for (int corner = 0; corner < 8; ++corner) {
			const core::vector3d<f32> p((corner & 1) ? hi.X : lo.X, (corner & 2) ? hi.Y : lo.Y,
					(corner & 4) ? hi.Z : lo.Z);
			buf->VerticesStandard->Data.emplace_back(p, core::vector3d<f32>(0, 1, 0),
					video::SColor(0xffffffff), core::vector2d<f32>(0, 0));
		}
		buf->Indices->Data = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
	}
	return std::move(builder).finalize();
}

SEvent mouseEvent(EMOUSE_INPUT_EVENT kind, s32 x, s32 y, bool left_held)
{
	SEvent e{};
	e.EventType = EET_MOUSE_INPUT_EVENT;
	e.MouseInput.EventKind = kind;
	e.MouseInput.X = x;
	e.MouseInput.Y = y;
	e.MouseInput.ButtonStates = left_held ? 1 : 0;
	return e;
}

// A parent that counts the events its children pass up.
class EventCountingParent : public gui::IGUIElement
{
public:
	EventCountingParent(gui::IGUIEnvironment *env, const core::rect<s32> &r) :
			gui::IGUIElement(gui::EGUIET_ELEMENT, env, env->getRootGUIElement(), -1, r)
	{
	}
	bool OnEvent(const SEvent &event) override
	{
		++events;
		return true;
	}
	int events = 0;
};

class GUISceneTest : public WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		smgr = scene::createSceneManager(driver, nullptr);
	}
	void TearDown() override
	{
		for (scene::SkinnedMesh *m : meshes)
			m->drop();
		smgr->drop();
		WidgetFixture::TearDown();
	}
	GUIScene *makeScene(core::rect<s32> r = core::rect<s32>(0, 0, 200, 100), gui::IGUIElement *parent = nullptr)
	{
		auto *s = new GUIScene(env, smgr, parent ? parent : env->getRootGUIElement(), &shaders, r, -1);
		s->drop();
		s->setClock([this] { return now_ms; });
		return s;
	}
	scene::SkinnedMesh *keep(scene::SkinnedMesh *m)
	{
		meshes.push_back(m);
		return m;
	}
	// A preview of the unit box after its first frame.
	GUIScene *framedUnitBox()
	{
		GUIScene *s = makeScene();
		s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
		s->draw();
		return s;
	}
	void drag(GUIScene *s, s32 dx, s32 dy, int steps)
	{
		s32 x = 500, y = 500;
		s->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, x, y, true));
		for (int i = 0; i < steps; ++i) {
			x += dx;
			y += dy;
			ASSERT_TRUE(s->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, x, y, true)));
		}
	}

	scene::ISceneManager *smgr = nullptr;
	ModelShaderSource shaders;
	std::vector<scene::SkinnedMesh *> meshes;
	u64 now_ms = 100000;
};

TEST_F(GUISceneTest, FetchesTheModelShaderOverAlphaBlending)
{
	GUIScene *s = makeScene();
	EXPECT_EQ(shaders.requested_name, "fs_model_shader");
	EXPECT_EQ(shaders.requested_base, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
	EXPECT_EQ(s->getMaterialType(), 42);
	EXPECT_FLOAT_EQ(s->getCamera()->getFOV(), 0.5235988f);
}

TEST_F(GUISceneTest, FirstFrameLooksFromMinusZAtTheFittedDistance)
{
	// A 2 x 2 x 2 box, the vertical field of view 30 degrees: the far
	// plane's height over the far distance is 2 tan 15. A wide element
	// fits the box's height, a tall one its width (the height share times
	// the aspect).
	const f32 slope = 2.f * std::tan(15.f * (f32)M_PI / 180.f);
	struct FitCase
	{
		core::rect<s32> rect;
		f32 distance;
	} cases[] = {
			{core::rect<s32>(0, 0, 200, 100), 1.f + 2.f / slope},
			{core::rect<s32>(0, 0, 100, 200), 1.f + 2.f / (slope * 0.5f)},
	};
	for (const FitCase &c : cases) {
		SCOPED_TRACE(c.rect.getWidth());
		GUIScene *s = makeScene(c.rect);
		s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
		EXPECT_FLOAT_EQ(s->getCameraDistance(), 50.f);
		s->draw();
		EXPECT_NEAR(s->getCameraDistance(), c.distance, 1e-3);
		const core::vector3d<f32> pos = s->getCamera()->getPosition();
		EXPECT_NEAR(pos.X, 0.f, 1e-4);
		EXPECT_NEAR(pos.Y, 0.f, 1e-4);
		EXPECT_NEAR(pos.Z, -c.distance, 1e-3);
		EXPECT_NEAR(s->getCameraRotation().X, 0.f, 1e-3);
		EXPECT_NEAR(s->getCameraRotation().Y, 180.f, 1e-3);
		s->remove();
	}
}

TEST_F(GUISceneTest, WithoutAMeshTheCameraStandsAtTheDefaultDistance)
{
	GUIScene *s = makeScene();
	s->draw();
	EXPECT_NEAR(s->getCamera()->getPosition().Z, -50.f, 1e-3);
}

TEST_F(GUISceneTest, DraggingTurnsOneDegreePerPixelWithinThePitchLimits)
{
	struct DragCase
	{
		const char *what;
		s32 dx, dy;
		int steps;
		f32 pitch, yaw;
	} cases[] = {
			{"10 pixels right", 10, 0, 1, 0.f, 190.f},
			{"small moves up stop at 60", 0, -5, 30, 60.f, 180.f},
			{"small moves down stop at 300", 0, 5, 30, 300.f, 180.f},
			{"one move of 100 up wraps into the lower limit", 0, -100, 1, 300.f, 180.f},
	};
	for (const DragCase &c : cases) {
		SCOPED_TRACE(c.what);
		GUIScene *s = framedUnitBox();
		drag(s, c.dx, c.dy, c.steps);
		const core::vector3d<f32> rot = s->getCameraRotation();
		EXPECT_NEAR(rot.X, c.pitch, 1e-2);
		EXPECT_NEAR(rot.Y, c.yaw, 1e-2);
		// The next frame keeps the view.
		s->draw();
		EXPECT_NEAR(s->getCameraRotation().X, c.pitch, 1e-2);
		EXPECT_NEAR(s->getCameraRotation().Y, c.yaw, 1e-2);
		s->remove();
	}
}

TEST_F(GUISceneTest, MouseControlOffPassesEventsToTheParent)
{
	auto *parent = new EventCountingParent(env, core::rect<s32>(0, 0, 300, 300));
	parent->drop();
	GUIScene *s = makeScene(core::rect<s32>(0, 0, 200, 100), parent);
	s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
	s->enableMouseControl(false);
	s->draw();
	s->OnEvent(mouseEvent(EMIE_LMOUSE_PRESSED_DOWN, 10, 10, true));
	s->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 40, 10, true));
	EXPECT_EQ(parent->events, 2);
	EXPECT_NEAR(s->getCameraRotation().Y, 180.f, 1e-3);

	// Without a parent nothing takes the event.
	auto *orphan = new GUIScene(env, smgr, nullptr, &shaders, core::rect<s32>(0, 0, 10, 10), -1);
	orphan->enableMouseControl(false);
	EXPECT_FALSE(orphan->OnEvent(mouseEvent(EMIE_MOUSE_MOVED, 40, 10, true)));
	orphan->drop();
}

TEST_F(GUISceneTest, ContinuousRotationTurnsThreeDegreesPerTenthOfASecond)
{
	GUIScene *s = makeScene();
	s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
	s->enableContinuousRotation(true);
	s->draw();
	EXPECT_NEAR(s->getCameraRotation().Y, 180.f, 1e-3);
	now_ms += 100;
	s->draw();
	EXPECT_NEAR(s->getCameraRotation().Y, 177.f, 1e-2);
	// A clock that went back turns by the same amount.
	now_ms -= 100;
	s->draw();
	EXPECT_NEAR(s->getCameraRotation().Y, 174.f, 1e-2);
}

TEST_F(GUISceneTest, InitialRotationIsAddedOnceOnTheFirstFrame)
{
	GUIScene *s = makeScene();
	s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
	s->setInitialRotation(core::vector2d<f32>(20.f, 30.f));
	s->draw();
	s->draw();
	EXPECT_NEAR(s->getCameraRotation().X, 20.f, 1e-2);
	EXPECT_NEAR(s->getCameraRotation().Y, 210.f, 1e-2);
}

TEST_F(GUISceneTest, FrameLoopOrdersItsEndsAndKeepsTheCurrentFrame)
{
	struct LoopCase
	{
		f32 begin, end;
		f32 start, stop, current;
	} cases[] = {
			{20, 10, 10, 20, 20},
			{-5, 3, 0, 3, -5},
			{0, 19, 0, 19, 0},
	};
	GUIScene *s = framedUnitBox();
	for (const LoopCase &c : cases) {
		SCOPED_TRACE(c.begin);
		s->setFrameLoop(c.begin, c.end);
		const scene::TrackAnimSpec &t = s->getMeshNode()->getTracks().at(0);
		EXPECT_FLOAT_EQ(t.min_frame, c.start);
		EXPECT_FLOAT_EQ(t.max_frame, c.stop);
		EXPECT_FLOAT_EQ(t.frame, c.current);
	}
	// Played backwards the loop starts from its end.
	s->setAnimationSpeed(-2.f);
	s->setFrameLoop(4, 8);
	EXPECT_FLOAT_EQ(s->getMeshNode()->getTracks().at(0).frame, 8.f);
	EXPECT_FLOAT_EQ(s->getMeshNode()->getTracks().at(0).speed, -2.f);
}

TEST_F(GUISceneTest, BadFrameRangesAndSpeedsAreRefused)
{
	GUIScene *s = framedUnitBox();
	EXPECT_THROW(s->setAnimationSpeed(5.f), std::out_of_range);
	s->setFrameLoop(2, 6);
	vxtest::LogCapture log(LL_WARNING);
	for (f32 bad : {k_scene_test_nan, k_scene_test_inf, -k_scene_test_inf}) {
		s->setFrameLoop(bad, 3);
		s->setFrameLoop(1, bad);
		s->setAnimationSpeed(bad);
	}
	const scene::TrackAnimSpec &t = s->getMeshNode()->getTracks().at(0);
	EXPECT_FLOAT_EQ(t.min_frame, 2.f);
	EXPECT_FLOAT_EQ(t.max_frame, 6.f);
	EXPECT_FLOAT_EQ(t.speed, 1.f);
	EXPECT_EQ(log.lines().size(), 9u);
	// A huge but finite range is kept as given.
	s->setFrameLoop(0, 2147483648.f);
	EXPECT_FLOAT_EQ(s->getMeshNode()->getTracks().at(0).max_frame, 2147483648.f);
}

TEST_F(GUISceneTest, NonFiniteRotationsLeaveTheCameraInPlace)
{
	GUIScene *s = framedUnitBox();
	const core::vector3d<f32> before = s->getCamera()->getPosition();
	s->setCameraRotation(core::vector3d<f32>(k_scene_test_nan, 0, 0));
	s->setCameraRotation(core::vector3d<f32>(0, k_scene_test_inf, 0));
	EXPECT_EQ(s->getCamera()->getPosition(), before);
}

TEST_F(GUISceneTest, MeshIsCentredOnTheOrigin)
{
	GUIScene *s = makeScene();
	scene::AnimatedMeshSceneNode *node = s->setMesh(keep(boxMesh({0, 1, 2}, {2, 3, 4})));
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->getPosition(), core::vector3d<f32>(-1, -2, -3));
	// Replacing the mesh removes the old node; null leaves none. The test
	// holds the old node to see it taken out of the scene.
	node->grab();
	EXPECT_EQ(s->setMesh(nullptr), nullptr);
	EXPECT_EQ(s->getMeshNode(), nullptr);
	EXPECT_EQ(node->getParent(), nullptr);
	node->drop();
}

TEST_F(GUISceneTest, UnusableMeshesShowNothingAndKeepTheDefaultDistance)
{
	vxtest::LogCapture log(LL_WARNING);
	GUIScene *s = makeScene();
	EXPECT_EQ(s->setMesh(keep(boxMesh({0, 0, 0}, {1, 1, 1}, 0))), nullptr);
	scene::SkinnedMesh *nan_box = keep(boxMesh({k_scene_test_nan, 0, 0}, {1, 1, 1}));
	scene::SkinnedMesh *inf_box = keep(boxMesh({0, 0, 0}, {k_scene_test_inf, 1, 1}));
	EXPECT_EQ(s->setMesh(nan_box), nullptr);
	EXPECT_EQ(s->setMesh(inf_box), nullptr);
	s->draw();
	EXPECT_FLOAT_EQ(s->getCameraDistance(), 50.f);
	EXPECT_EQ(log.lines().size(), 3u);

	// A flat model (no height, no depth) leaves the distance finite.
	GUIScene *flat = makeScene();
	flat->setMesh(keep(boxMesh({0, 0, 0}, {0, 0, 0})));
	flat->draw();
	EXPECT_TRUE(std::isfinite(flat->getCameraDistance()));
	EXPECT_TRUE(std::isfinite(flat->getCamera()->getPosition().Z));
}

TEST_F(GUISceneTest, TextureGoesToTheNamedMaterialOnly)
{
	GUIScene *s = makeScene();
	scene::AnimatedMeshSceneNode *node = s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1}, 2)));
	ASSERT_EQ(node->getMaterialCount(), 2u);
	const video::SMaterial untouched = node->getMaterial(0);
	video::ITexture *texture = tsrc->getTexture("skin.png");
	s->setTexture(1, texture);
	const video::SMaterial &m = node->getMaterial(1);
	EXPECT_EQ(m.MaterialType, 42);
	EXPECT_EQ(m.getTexture(0), texture);
	EXPECT_EQ(m.Layers[0].MinFilter, video::ETMINF_NEAREST_MIPMAP_NEAREST);
	EXPECT_EQ(m.Layers[0].MagFilter, video::ETMAGF_NEAREST);
	EXPECT_FALSE(m.BackfaceCulling);
	EXPECT_FALSE(m.FogEnable);
	EXPECT_EQ(m.DepthWrite, video::EZW_AUTO);
	EXPECT_TRUE(node->getMaterial(0) == untouched);
	// Past the materials: nothing changes, nothing breaks.
	s->setTexture(2, texture);
	s->setTexture(0xFFFFFFFF, texture);
	EXPECT_TRUE(node->getMaterial(0) == untouched);
	// Without a mesh there is nothing to texture.
	s->setMesh(nullptr);
	s->setTexture(0, texture);
}

StyleSpec::StateStyles sceneStyles(const std::string &noclip, const std::string &bgcolor)
{
	StyleSpec::StateStyles styles;
	if (!noclip.empty())
		styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::NOCLIP, noclip);
	if (!bgcolor.empty())
		styles[StyleSpec::STATE_DEFAULT].set(StyleSpec::BGCOLOR, bgcolor);
	return styles;
}

TEST_F(GUISceneTest, StylesSetNoClipAndTheBackgroundColour)
{
	struct StyleCase
	{
		const char *noclip, *bgcolor;
		bool no_clip;
		u32 colour;
	} cases[] = {
			{"", "", false, 0},
			{"true", "#ff0000", true, 0xffff0000},
			{"false", "#01000000", false, 0x00010000},
			// Left as it was; the colour parser says why.
			{"", "no colour at all", false, 0},
	};
	for (const StyleCase &c : cases) {
		SCOPED_TRACE(std::string(c.noclip) + " / " + c.bgcolor);
		GUIScene *s = makeScene();
		s->setStyles(sceneStyles(c.noclip, c.bgcolor));
		EXPECT_EQ(s->isNotClipped(), c.no_clip);
		EXPECT_EQ(s->getBackgroundColor().color, c.colour);
		s->remove();
	}
}

TEST_F(GUISceneTest, PaneIsDrawnForAnyColourButZero)
{
	struct PaneCase
	{
		const char *bgcolor;
		bool drawn;
	} cases[] = {
			{"", false},
			{"#00000000", false},
			{"#01000000", true},
			{"#20304050", true},
	};
	for (const PaneCase &c : cases) {
		SCOPED_TRACE(c.bgcolor);
		GUIScene *s = makeScene();
		s->setStyles(sceneStyles("", c.bgcolor));
		driver->clearRecords();
		s->draw();
		EXPECT_EQ(!driver->rects.empty(), c.drawn);
		s->remove();
	}
}

TEST_F(GUISceneTest, RectanglesWithoutAreaDrawNothing)
{
	// Elements are at least 1 x 1: a zero rectangle becomes one pixel.
	for (const core::rect<s32> r : {core::rect<s32>(10, 10, 10, 10), core::rect<s32>(10, 0, 11, 100000),
				 core::rect<s32>(0, 10, 100000, 11)}) {
		SCOPED_TRACE(r.UpperLeftCorner.X);
		GUIScene *s = makeScene(r);
		s->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
		s->setStyles(sceneStyles("", "#ff0000"));
		driver->clearRecords();
		s->draw();
		EXPECT_TRUE(driver->rects.empty());
		EXPECT_FLOAT_EQ(s->getCameraDistance(), 50.f);
		s->remove();
	}
	// Two pixels by a hundred thousand, clipped to the screen: drawn, with
	// a finite aspect.
	GUIScene *sliver = makeScene(core::rect<s32>(10, 0, 12, 100000));
	sliver->setMesh(keep(boxMesh({-1, -1, -1}, {1, 1, 1})));
	sliver->draw();
	EXPECT_TRUE(std::isfinite(sliver->getCamera()->getAspectRatio()));
	EXPECT_GT(sliver->getCamera()->getAspectRatio(), 0.f);
	EXPECT_TRUE(std::isfinite(sliver->getCameraDistance()));
	EXPECT_NE(sliver->getCameraDistance(), 50.f);
}

} // namespace
