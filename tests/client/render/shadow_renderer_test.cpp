// The shadow renderer over a driver that records every target it binds:
// when it draws which pass into which map, when it swaps and commits, what
// its settings become, and what the shadow uniform setters send.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/settings/settings.h"
#include "client/render/rendering_core.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/render/shadow_renderer.h"
#include "client/render/shadow_uniform_setters.h"
#include "engine/scene/ISceneManager.h"
#include "engine/scene/ISceneNode.h"
#include "tests/client/render/pipeline_doubles.h"
#include "tests/support/global_settings.h"
#include "tests/support/log_capture.h"

using namespace vxtest;

namespace
{

struct TextureBind
{
	video::ITexture *texture;
	u16 clear;
};

class ShadowRecordingDriver : public PipelineRecordingDriver
{
public:
	bool queryFeature(video::E_VIDEO_DRIVER_FEATURE feature) const override
	{
		if (feature == video::EVDF_FLOAT_COLOR_BUFFERS)
			return float_buffers;
		return PipelineRecordingDriver::queryFeature(feature);
	}
	bool setRenderTarget(video::ITexture *texture, u16 clear, video::SColor, f32, u8) override
	{
		texture_binds.push_back({texture, clear});
		return true;
	}
	void drawVertexPrimitiveList(const void *, u32 vertices, const void *, u32, video::E_VERTEX_TYPE,
			scene::E_PRIMITIVE_TYPE, video::E_INDEX_TYPE) override
	{
		drawn_vertices.push_back(vertices);
	}

	bool float_buffers = true;
	std::vector<TextureBind> texture_binds;
	std::vector<u32> drawn_vertices;
};

// A scene node with materials of its own that counts its drawings.
class CountingNode : public scene::ISceneNode
{
public:
	explicit CountingNode(scene::ISceneManager *smgr) :
		ISceneNode(smgr->getRootSceneNode(), smgr, -1)
	{
	}
	void render() override
	{
		++renders;
		seen_type = materials[0].MaterialType;
	}
	const core::aabbox3d<f32> &getBoundingBox() const override { return box; }
	u32 getMaterialCount() const override { return 2; }
	video::SMaterial &getMaterial(u32 i) override { return materials[i]; }

	video::SMaterial materials[2];
	core::aabbox3d<f32> box;
	int renders = 0;
	s32 seen_type = -1;
};

ShadowCameraView test_camera(v3f look = v3f(0, 0, 1))
{
	ShadowCameraView view;
	view.direction = look;
	view.fov_x = 1.4f;
	view.fov_y = 1.2f;
	view.near_value = 1.0f;
	return view;
}

class ShadowRendererTest : public ::testing::Test
{
protected:
	ShadowRendererTest()
	{
		g_settings->set("enable_dynamic_shadows", "true");
		g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
		driver = new ShadowRecordingDriver();
		engine = std::make_unique<RenderingEngine>(nullptr,
				[this](const SEngineCreationParameters &params) {
					device = new PipelineTestDevice(params, driver);
					return device;
				});
		shaders.reset(createShaderSource());
		device->getSceneManager()->addCameraSceneNode();
	}

	// Held by the scene root only: remove() frees it.
	CountingNode *addCountingNode()
	{
		auto *node = new CountingNode(device->getSceneManager());
		node->drop();
		return node;
	}

	std::unique_ptr<ShadowRenderer> make()
	{
		return createShadowRenderer(device, nullptr, shaders.get());
	}

	// Binds of one texture since the last clear of the record.
	size_t bindsOf(video::ITexture *texture) const
	{
		size_t n = 0;
		for (const TextureBind &bind : driver->texture_binds)
			n += bind.texture == texture;
		return n;
	}

	GlobalSettings settings;
	ShadowRecordingDriver *driver = nullptr;
	PipelineTestDevice *device = nullptr;
	std::unique_ptr<RenderingEngine> engine;
	std::unique_ptr<IWritableShaderSource> shaders;
};

struct SettingCase
{
	const char *name;
	const char *value;
	f32 ShadowSettings::*f32_field;
	u32 ShadowSettings::*u32_field;
	u8 ShadowSettings::*u8_field;
	f64 expected;
};

class ShadowSettingClamp : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(ShadowSettingClamp, BadValuesBecomeUsableOnes)
{
	GlobalSettings settings;
	g_settings->set(GetParam().name, GetParam().value);
	const ShadowSettings s = ShadowSettings::read(16384);
	const SettingCase &c = GetParam();
	if (c.f32_field)
		EXPECT_FLOAT_EQ(s.*c.f32_field, (f32)c.expected);
	else if (c.u32_field)
		EXPECT_EQ(s.*c.u32_field, (u32)c.expected);
	else
		EXPECT_EQ(s.*c.u8_field, (u8)c.expected);
}

constexpr auto k_gamma = &ShadowSettings::strength_gamma;
constexpr auto k_distance = &ShadowSettings::max_distance;
constexpr auto k_size = &ShadowSettings::texture_size;
constexpr auto k_frames = &ShadowSettings::update_frames;

INSTANTIATE_TEST_SUITE_P(Values, ShadowSettingClamp,
		::testing::Values(
				SettingCase{"shadow_strength_gamma", "nan", k_gamma, nullptr, nullptr, 1.0},
				SettingCase{"shadow_strength_gamma", "0", k_gamma, nullptr, nullptr, 0.1},
				SettingCase{"shadow_strength_gamma", "dark", k_gamma, nullptr, nullptr, 0.1},
				SettingCase{"shadow_strength_gamma", "20", k_gamma, nullptr, nullptr, 10.0},
				SettingCase{"shadow_strength_gamma", "2.5", k_gamma, nullptr, nullptr, 2.5},
				SettingCase{"shadow_map_max_distance", "-40", k_distance, nullptr, nullptr, 1.0},
				SettingCase{"shadow_map_max_distance", "nan", k_distance, nullptr, nullptr, 140.0},
				SettingCase{"shadow_map_max_distance", "1e9", k_distance, nullptr, nullptr, 3276.0},
				SettingCase{"shadow_map_texture_size", "0", nullptr, k_size, nullptr, 1},
				SettingCase{"shadow_map_texture_size", "-5", nullptr, k_size, nullptr, 1},
				SettingCase{"shadow_map_texture_size", "3", nullptr, k_size, nullptr, 3},
				SettingCase{"shadow_map_texture_size", "65536", nullptr, k_size, nullptr, 16384},
				SettingCase{"shadow_update_frames", "0", nullptr, nullptr, k_frames, 1},
				SettingCase{"shadow_update_frames", "1000", nullptr, nullptr, k_frames, 1000 & 0xFF},
				SettingCase{"shadow_update_frames", "256", nullptr, nullptr, k_frames, 1},
				SettingCase{"shadow_update_frames", "4", nullptr, nullptr, k_frames, 4}));

TEST_F(ShadowRendererTest, TexturesStayWithinTheDriversLimit)
{
	driver->max_texture_size = 4096;
	g_settings->set("shadow_map_texture_size", "65536");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	renderer->setShadowIntensity(1.0f);
	renderer->update();
	ASSERT_NE(renderer->finalTexture(), nullptr);
	EXPECT_EQ(renderer->finalTexture()->getSize(), core::dimension2d<u32>(4096, 4096));
	EXPECT_EQ(renderer->finalTexture()->getName().getPath(), "shadowmap_final_4096");
}

struct SupportCase
{
	video::E_DRIVER_TYPE type;
	u32 gl_major;
	bool float_buffers;
	bool supported;
};

class ShadowSupport : public ::testing::TestWithParam<SupportCase>
{
};

TEST_P(ShadowSupport, OnlyGlDriversWithFloatBuffers)
{
	GlobalSettings settings;
	g_settings->set("enable_dynamic_shadows", "true");
	class Typed : public ShadowRecordingDriver
	{
	public:
		Typed(video::E_DRIVER_TYPE t, u32 major) : m_t(t), m_major(major) {}
		video::E_DRIVER_TYPE getDriverType() const override { return m_t; }
		video::SDriverLimits getLimits() const override
		{
			video::SDriverLimits l = ShadowRecordingDriver::getLimits();
			l.GLVersionMajor = m_major;
			return l;
		}
		video::E_DRIVER_TYPE m_t;
		u32 m_major;
	};
	auto *typed = new Typed(GetParam().type, GetParam().gl_major);
	typed->float_buffers = GetParam().float_buffers;
	EXPECT_EQ(ShadowRenderer::isSupported(typed), GetParam().supported);

	PipelineTestDevice *device = nullptr;
	RenderingEngine engine(nullptr, [&](const SEngineCreationParameters &params) {
		device = new PipelineTestDevice(params, typed);
		return device;
	});
	LogCapture warnings(LL_WARNING);
	auto renderer = createShadowRenderer(device, nullptr, nullptr);
	EXPECT_EQ(renderer != nullptr, GetParam().supported);
	EXPECT_EQ(warnings.count("Disabling dynamic shadows due to being unsupported."),
			GetParam().supported ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ShadowSupport,
		::testing::Values(SupportCase{video::EDT_OPENGL3, 3, true, true},
				SupportCase{video::EDT_OPENGL, 2, true, true},
				SupportCase{video::EDT_OGLES2, 3, true, true},
				SupportCase{video::EDT_OGLES2, 2, true, false},
				SupportCase{video::EDT_OPENGL3, 3, false, false},
				SupportCase{video::EDT_NULL, 3, true, false}));

TEST_F(ShadowRendererTest, OffSettingMakesNoRenderer)
{
	g_settings->set("enable_dynamic_shadows", "false");
	EXPECT_EQ(make(), nullptr);
}

TEST_F(ShadowRendererTest, ShadersAreBuiltWithTheirSetters)
{
	g_settings->set("shadow_map_color", "true");
	const size_t before = driver->programs.size();
	{
		auto renderer = make();
		ASSERT_NE(renderer, nullptr);
		std::vector<std::string> names;
		for (size_t i = before; i < driver->programs.size(); ++i)
			names.push_back(driver->programs[i].name);
		// Array forms only where the shader source offers sampler arrays.
		const size_t arrays = shaders->supportsSampler2DArray() ? 2 : 0;
		EXPECT_EQ(names.size(), 3 + arrays);
		EXPECT_EQ(std::count_if(names.begin(), names.end(),
						  [](const std::string &n) { return n.rfind("shadow/pass2", 0) == 0; }),
				1);
	}
	// The renderer's depth materials go with it.
	EXPECT_GE(driver->deleted.size(), 2u);
}

TEST_F(ShadowRendererTest, WithoutNodesOnlyTheTexturesAreMade)
{
	g_settings->set("shadow_map_color", "true");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	renderer->setShadowIntensity(1.0f);
	const int created = driver->created;
	renderer->update();
	// Dynamic, map, its back buffer, coloured and final.
	EXPECT_EQ(driver->created - created, 5);
	EXPECT_TRUE(driver->texture_binds.empty());
	EXPECT_TRUE(driver->drawn_vertices.empty());
	renderer->update();
	EXPECT_EQ(driver->created - created, 5);
}

TEST_F(ShadowRendererTest, WeakLightDisablesAndDropsTheMaps)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	renderer->setShadowIntensity(1.0f);
	renderer->update();
	ASSERT_NE(renderer->finalTexture(), nullptr);
	renderer->setShadowIntensity(0.005f);
	EXPECT_EQ(renderer->finalTexture(), nullptr);
	EXPECT_EQ(renderer->mapTexture(), nullptr);
	EXPECT_EQ(renderer->strengthForShaders(), 0.0f);
	const int created = driver->created;
	renderer->update();
	EXPECT_EQ(driver->created, created);
}

// With the strength at 0 a frame does no shadow work: the light's box is
// not fitted, no map or caster is drawn, and a camera offset change waits.
// When the strength comes back the box is fitted afresh around the camera
// of that moment and the whole map is drawn at once.
TEST_F(ShadowRendererTest, ZeroStrengthDoesNoShadowWorkUntilTheStrengthComesBack)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	CountingNode *caster = addCountingNode();
	renderer->addNodeToShadowList(caster, ESM_BOTH);
	for (int frame = 0; frame < 3; ++frame) {
		renderer->updateLight(test_camera(), v3f(0.2f, 1.0f, 0.1f), 0.0f,
				video::SColor(255, 0, 0, 0), 0.5f);
		renderer->updateCameraOffset(test_camera());
		driver->texture_binds.clear();
		renderer->update();
		EXPECT_TRUE(driver->texture_binds.empty()) << frame;
	}
	EXPECT_FALSE(renderer->getDirectionalLight().isFrustumPending());
	EXPECT_EQ(renderer->getMaxShadowFar(), 0.0f);
	EXPECT_EQ(caster->renders, 0);

	// On, fitted, drawn, then off again: the maps go and nothing is drawn.
	renderer->updateLight(test_camera(), v3f(0.2f, 1.0f, 0.1f), 1.0f, video::SColor(255, 0, 0, 0), 0.5f);
	EXPECT_TRUE(renderer->getDirectionalLight().isFrustumPending());
	renderer->update();
	EXPECT_EQ(caster->renders, 1);
	renderer->updateLight(test_camera(v3f(1, 0, 0)), v3f(0.2f, 1.0f, 0.1f), 0.0f,
			video::SColor(255, 0, 0, 0), 0.5f);
	driver->texture_binds.clear();
	renderer->update();
	EXPECT_TRUE(driver->texture_binds.empty());
	EXPECT_EQ(caster->renders, 1);

	// Back on, looking elsewhere: one frame draws the whole map and commits
	// the box fitted to the new look.
	ShadowCameraView turned = test_camera(v3f(1, 0, 0));
	turned.position = v3f(500.0f, 0.0f, 0.0f);
	renderer->updateLight(turned, v3f(0.2f, 1.0f, 0.1f), 1.0f, video::SColor(255, 0, 0, 0), 0.5f);
	renderer->update();
	EXPECT_FALSE(renderer->getDirectionalLight().isFrustumPending());
	EXPECT_EQ(renderer->getDirectionalLight().getPlayerPos(),
			renderer->getDirectionalLight().getFuturePlayerPos());
	EXPECT_GT(renderer->getDirectionalLight().getPlayerPos().X, 400.0f);
	EXPECT_EQ(caster->renders, 2);
	renderer->removeNodeFromShadowList(caster);
	caster->remove();
}

// The first-person hand lives in a scene of its own: it takes the final
// map to receive, but is never drawn as a caster into the world's map.
TEST_F(ShadowRendererTest, NodeOfAnotherSceneOnlyReceives)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	scene::ISceneManager *hand_scene = device->getSceneManager()->createNewSceneManager(false);
	auto *hand = new CountingNode(hand_scene);
	hand->drop();
	CountingNode *world = addCountingNode();
	renderer->addNodeToShadowList(hand, ESM_BOTH);
	renderer->addNodeToShadowList(world, ESM_BOTH);
	renderer->updateLight(test_camera(), v3f(0.2f, 1.0f, 0.1f), 1.0f, video::SColor(255, 0, 0, 0), 0.5f);
	renderer->update();
	EXPECT_EQ(world->renders, 1);
	EXPECT_EQ(hand->renders, 0);
	ASSERT_NE(renderer->finalTexture(), nullptr);
	EXPECT_EQ(hand->materials[0].getTexture(3), renderer->finalTexture());
	renderer->removeNodeFromShadowList(hand);
	renderer->removeNodeFromShadowList(world);
	world->remove();
	hand->remove();
	hand_scene->drop();
}

TEST_F(ShadowRendererTest, StrengthFollowsTheGammaCurve)
{
	g_settings->set("shadow_strength_gamma", "2");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	renderer->setShadowIntensity(0.25f);
	EXPECT_FLOAT_EQ(renderer->strengthForShaders(), 0.5f);
}

TEST_F(ShadowRendererTest, OneFrameUpdateRendersAndCommitsAfterEachRefit)
{
	g_settings->set("shadow_update_frames", "1");
	g_settings->set("shadow_map_color", "true");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	CountingNode *node = addCountingNode();
	renderer->addNodeToShadowList(node, ESM_BOTH);
	for (v3f look : {v3f(0, 0, 1), v3f(1, 0, 0)}) {
		renderer->updateLight(test_camera(look), v3f(0.2f, 1.0f, 0.1f), 1.0f,
				video::SColor(255, 0, 0, 0), 0.5f);
		ASSERT_TRUE(renderer->getDirectionalLight().isFrustumPending());
		driver->texture_binds.clear();
		renderer->update();
		EXPECT_EQ(renderer->mapBackBuffer(), nullptr);
		EXPECT_EQ(bindsOf(renderer->mapTexture()), 1u);
		EXPECT_EQ(bindsOf(renderer->coloredTexture()), 1u);
		EXPECT_FALSE(renderer->getDirectionalLight().isFrustumPending());
		EXPECT_EQ(renderer->getDirectionalLight().getPlayerPos(),
				renderer->getDirectionalLight().getFuturePlayerPos());
	}
	renderer->removeNodeFromShadowList(node);
	node->remove();
}

TEST_F(ShadowRendererTest, SixteenFramesSpreadTheMapAndSwapAtTheEnd)
{
	g_settings->set("shadow_update_frames", "16");
	g_settings->set("shadow_map_color", "true");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	CountingNode *node = addCountingNode();
	renderer->addNodeToShadowList(node, ESM_BOTH);
	renderer->updateLight(test_camera(), v3f(0.2f, 1.0f, 0.1f), 1.0f, video::SColor(255, 0, 0, 0), 0.5f);

	renderer->update();
	video::ITexture *front = renderer->mapTexture();
	video::ITexture *back = renderer->mapBackBuffer();
	ASSERT_NE(back, nullptr);
	ASSERT_NE(front, back);
	// Frame 0 just ran; 1 to 14 draw only the solid share.
	for (int frame = 1; frame < 15; ++frame) {
		driver->texture_binds.clear();
		renderer->update();
		EXPECT_EQ(bindsOf(back), 1u) << frame;
		EXPECT_EQ(bindsOf(renderer->coloredTexture()), 0u) << frame;
		EXPECT_TRUE(renderer->getDirectionalLight().isFrustumPending()) << frame;
		EXPECT_EQ(renderer->mapTexture(), front) << frame;
	}
	driver->texture_binds.clear();
	renderer->update();
	EXPECT_EQ(bindsOf(back), 1u);
	EXPECT_EQ(bindsOf(renderer->coloredTexture()), 1u);
	EXPECT_EQ(renderer->mapTexture(), back);
	EXPECT_EQ(renderer->mapBackBuffer(), front);
	EXPECT_FALSE(renderer->getDirectionalLight().isFrustumPending());

	// A finished map is not drawn again until the next refit.
	driver->texture_binds.clear();
	renderer->update();
	EXPECT_EQ(bindsOf(renderer->mapTexture()) + bindsOf(renderer->mapBackBuffer()), 0u);
	// The moving casters and the composition still run every frame.
	EXPECT_EQ(bindsOf(renderer->dynamicTexture()), 1u);
	EXPECT_EQ(bindsOf(renderer->finalTexture()), 1u);
	renderer->removeNodeFromShadowList(node);
	node->remove();
}

TEST_F(ShadowRendererTest, ForcedUpdateDrawsTheWholeMapAtOnce)
{
	g_settings->set("shadow_update_frames", "16");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	CountingNode *node = addCountingNode();
	renderer->addNodeToShadowList(node, ESM_BOTH);
	renderer->updateLight(test_camera(), v3f(0.2f, 1.0f, 0.1f), 1.0f, video::SColor(255, 0, 0, 0), 0.5f);
	ShadowCameraView moved = test_camera();
	moved.offset = v3s16(0, 0, 3);
	renderer->updateCameraOffset(moved);
	renderer->update();
	EXPECT_FALSE(renderer->getDirectionalLight().isFrustumPending());
	// Drawn whole into the back buffer and swapped in at once.
	EXPECT_EQ(bindsOf(renderer->mapTexture()), 1u);
	EXPECT_EQ(bindsOf(renderer->mapBackBuffer()), 0u);
	// It finished the cycle: until a refit starts the next one, no share is
	// drawn into the other buffer (an older map) and that is never swapped
	// in, however many frames pass.
	video::ITexture *forced = renderer->mapTexture();
	for (int frame = 0; frame < 20; ++frame) {
		driver->texture_binds.clear();
		renderer->update();
		EXPECT_EQ(bindsOf(renderer->mapTexture()) + bindsOf(renderer->mapBackBuffer()), 0u) << frame;
		EXPECT_EQ(renderer->mapTexture(), forced) << frame;
	}

	// A forced redraw without a refit starts from a cleared map too.
	driver->texture_binds.clear();
	renderer->forceFullUpdate();
	renderer->update();
	video::ITexture *drawn = renderer->mapTexture();
	bool cleared_colour = false;
	for (const TextureBind &bind : driver->texture_binds)
		if (bind.texture == drawn)
			cleared_colour = bind.clear & video::ECBF_COLOR;
	EXPECT_TRUE(cleared_colour);
	renderer->removeNodeFromShadowList(node);
	node->remove();
}

TEST_F(ShadowRendererTest, CastersDrawWithTheDepthShaderAndKeepTheirMaterials)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	CountingNode *caster = addCountingNode();
	CountingNode *receiver = addCountingNode();
	CountingNode *hidden = addCountingNode();
	hidden->setVisible(false);
	caster->materials[0].MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
	caster->materials[0].BackfaceCulling = false;
	renderer->addNodeToShadowList(caster, ESM_BOTH);
	renderer->addNodeToShadowList(receiver, ESM_RECEIVE);
	renderer->addNodeToShadowList(hidden, ESM_BOTH);
	renderer->updateLight(test_camera(), v3f(0.2f, 1.0f, 0.1f), 1.0f, video::SColor(255, 0, 0, 0), 0.5f);
	renderer->update();

	EXPECT_EQ(caster->renders, 1);
	EXPECT_EQ(receiver->renders, 0);
	EXPECT_EQ(hidden->renders, 0);
	EXPECT_GE(caster->seen_type, 100) << "the renderer's depth material";
	EXPECT_EQ(caster->materials[0].MaterialType, video::EMT_TRANSPARENT_ALPHA_CHANNEL);
	EXPECT_FALSE(caster->materials[0].BackfaceCulling);
	// The composition quad: six vertices.
	ASSERT_FALSE(driver->drawn_vertices.empty());
	EXPECT_EQ(driver->drawn_vertices.back(), 6u);

	for (CountingNode *n : {caster, receiver, hidden}) {
		EXPECT_EQ(n->materials[1].getTexture(3), renderer->finalTexture());
		renderer->removeNodeFromShadowList(n);
		EXPECT_EQ(n->materials[1].getTexture(3), nullptr);
		n->remove();
	}
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
}

TEST_F(ShadowRendererTest, NodeAddedLaterGetsTheFinalMap)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	renderer->setShadowIntensity(1.0f);
	CountingNode *early = addCountingNode();
	renderer->addNodeToShadowList(early, ESM_BOTH);
	EXPECT_EQ(early->materials[0].getTexture(3), nullptr);
	renderer->update();
	EXPECT_EQ(early->materials[0].getTexture(3), renderer->finalTexture());
	CountingNode *late = addCountingNode();
	renderer->addNodeToShadowList(late, ESM_BOTH);
	EXPECT_EQ(late->materials[0].getTexture(3), renderer->finalTexture());
	// Disabling takes the map off every node.
	renderer->setShadowIntensity(0.0f);
	EXPECT_EQ(early->materials[0].getTexture(3), nullptr);
	EXPECT_EQ(late->materials[1].getTexture(3), nullptr);
	for (CountingNode *n : {early, late}) {
		renderer->removeNodeFromShadowList(n);
		n->remove();
	}
}

TEST_F(ShadowRendererTest, RemovingAnUnknownNodeLogsOneLine)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	CountingNode *known = addCountingNode();
	CountingNode *stranger = addCountingNode();
	renderer->addNodeToShadowList(known, ESM_BOTH);
	LogCapture info(LL_INFO);
	renderer->removeNodeFromShadowList(stranger);
	EXPECT_EQ(info.count("removeNodeFromShadowList: "), 1u);
	EXPECT_EQ(info.count(" not found"), 1u);
	EXPECT_EQ(renderer->shadowNodeCount(), 1u);
	renderer->removeNodeFromShadowList(known);
	EXPECT_EQ(renderer->shadowNodeCount(), 0u);
	known->remove();
	stranger->remove();
}

TEST_F(ShadowRendererTest, CoreOwnsTheRendererAndPublishesItForCasters)
{
	ShadowRenderer::preInit(shaders.get());
	EXPECT_EQ(getShadowCasterList(), nullptr);
	CreatePipelineResult result;
	createPipeline("none", device, nullptr, nullptr, result, shaders.get());
	ASSERT_NE(result.shadow_renderer, nullptr);
	ShadowRenderer *renderer = result.shadow_renderer.get();
	{
		RenderingCore core(device, nullptr, nullptr, std::move(result.shadow_renderer),
				std::move(result.pipeline), result.virtual_size_scale);
		EXPECT_EQ(core.getShadowRenderer(), renderer);
		EXPECT_EQ(getShadowCasterList(), renderer);
	}
	EXPECT_EQ(getShadowCasterList(), nullptr);
}

// Uniforms.

struct FactoryCase
{
	const char *name;
	bool gets_setter;
};

class ShadowFactory : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(ShadowFactory, ShadowShadersGetNoReceiverUniforms)
{
	ShadowUniformSetterFactory factory;
	std::unique_ptr<IShaderUniformSetter> setter(factory.create(GetParam().name));
	EXPECT_EQ(setter != nullptr, GetParam().gets_setter);
}

INSTANTIATE_TEST_SUITE_P(Names, ShadowFactory,
		::testing::Values(FactoryCase{"shadow/pass1", false}, FactoryCase{"shadow/pass2", false},
				FactoryCase{"shadow/", false}, FactoryCase{"shadow", true},
				FactoryCase{"nodes_shader", true}, FactoryCase{"object_shader", true}));

TEST_F(ShadowRendererTest, PreInitRegistersTheFactoryOnlyWhenOn)
{
	// A shader built afterwards carries the receiver uniforms.
	g_settings->set("enable_dynamic_shadows", "false");
	ShadowRenderer::preInit(shaders.get());
	shaders->getShader("object_shader", {}, video::EMT_SOLID);
	RecordingServices services(driver);
	ASSERT_FALSE(driver->callbacks.empty());
	driver->callbacks.back()->OnSetConstants(&services, 0);
	EXPECT_EQ(services.uploads.count("f_shadow_strength"), 0u);

	g_settings->set("enable_dynamic_shadows", "true");
	std::unique_ptr<IWritableShaderSource> on(createShaderSource());
	ShadowRenderer::preInit(on.get());
	// The receivers find the renderer through the running core.
	engine->initialize(nullptr, nullptr);
	ASSERT_NE(engine->getRenderingCore()->getShadowRenderer(), nullptr);
	on->getShader("object_shader", {}, video::EMT_SOLID);
	RecordingServices with(driver);
	driver->callbacks.back()->OnSetConstants(&with, 0);
	EXPECT_EQ(with.uploads.count("f_shadow_strength"), 1u);
	EXPECT_EQ(with.last["ShadowMapSampler"], std::vector<double>{3});
}

TEST_F(ShadowRendererTest, DisabledStrengthIsZeroWhileTheRestFollowsTheLight)
{
	g_settings->set("shadow_map_texture_size", "512");
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	// Fitted while on, then the strength falls to 0.
	renderer->updateLight(test_camera(), v3f(0, 1, 0), 1.0f, video::SColor(255, 128, 64, 32), 0.25f);
	renderer->getDirectionalLight().commitFrustum();
	renderer->updateLight(test_camera(), v3f(0, 1, 0), 0.0f, video::SColor(255, 128, 64, 32), 0.25f);
	RecordingServices services(driver);
	ShadowUniformSetter setter;
	setter.setUniformsFrom(*renderer, &services);

	EXPECT_EQ(services.last["f_shadow_strength"], std::vector<double>{0.0});
	EXPECT_EQ(services.last["v_LightDirection"], (std::vector<double>{0.0, -1.0, 0.0}));
	EXPECT_EQ(services.last["f_textureresolution"], std::vector<double>{512.0});
	EXPECT_EQ(services.last["f_timeofday"], std::vector<double>{0.25});
	ASSERT_EQ(services.last["shadow_tint"].size(), 3u);
	EXPECT_FLOAT_EQ(services.last["shadow_tint"][0], 128.0f / 255.0f);
	EXPECT_FLOAT_EQ(services.last["shadow_tint"][1], 64.0f / 255.0f);
	EXPECT_FLOAT_EQ(services.last["shadow_tint"][2], 32.0f / 255.0f);
	EXPECT_FLOAT_EQ(services.last["f_shadowfar"][0], renderer->getMaxShadowFar());
	EXPECT_GT(renderer->getMaxShadowFar(), 0.0f);
	EXPECT_FLOAT_EQ(services.last["xyPerspectiveBias1"][0], 1.0f - 0.8f + 0.00001f);
	// The bias uniforms go to both stages.
	EXPECT_EQ(services.uploads["xyPerspectiveBias0"], 2);

	// The light's matrices, projection first.
	const DirectionalLight &light = renderer->getDirectionalLight();
	const core::matrix4 view_proj = light.getProjectionMatrix() * light.getViewMatrix();
	ASSERT_EQ(services.last["m_ShadowViewProj"].size(), 16u);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_FLOAT_EQ(services.last["m_ShadowViewProj"][i], view_proj[i]) << i;
	f32 camera[4];
	shadow_transform_point(view_proj, light.getPlayerPos(), camera);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_FLOAT_EQ(services.last["CameraPos"][i], camera[i]) << i;

	// Unchanged values are not sent again.
	const int sent = services.total();
	setter.setUniformsFrom(*renderer, &services);
	EXPECT_EQ(services.total(), sent);
}

// While the hand is drawn the receivers look their shadow up at the point
// the renderer was given; before and after, at their own surfaces.
TEST_F(ShadowRendererTest, HeldItemPointReachesTheShadersOnlyWhileSet)
{
	auto renderer = make();
	ASSERT_NE(renderer, nullptr);
	RecordingServices services(driver);
	ShadowUniformSetter setter;
	setter.setUniformsFrom(*renderer, &services);
	EXPECT_EQ(services.last["HeldItemShadowPoint"], (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
	const v3f eye(12.0f, 17.0f, -3.0f);
	renderer->setHeldItemShadowPoint(&eye);
	setter.setUniformsFrom(*renderer, &services);
	EXPECT_EQ(services.last["HeldItemShadowPoint"], (std::vector<double>{12.0, 17.0, -3.0, 1.0}));
	renderer->setHeldItemShadowPoint(nullptr);
	setter.setUniformsFrom(*renderer, &services);
	EXPECT_EQ(services.last["HeldItemShadowPoint"], (std::vector<double>{0.0, 0.0, 0.0, 0.0}));
}

TEST_F(ShadowRendererTest, DepthSetterSendsTheLightTransformOfTheNode)
{
	core::matrix4 view, projection, world;
	view.setTranslation(v3f(1, 2, 3));
	projection[0] = 0.5f;
	world.setTranslation(v3f(10, 0, 0));
	driver->transforms[video::ETS_VIEW] = view;
	driver->transforms[video::ETS_PROJECTION] = projection;
	driver->transforms[video::ETS_WORLD] = world;

	ShadowDepthUniformSetter *setter = new ShadowDepthUniformSetter();
	setter->camera_pos = v3f(4, 0, 0);
	setter->max_far = 1400.0f;
	setter->bias_xy = 0.8f;
	RecordingServices services(driver);
	setter->onSetUniforms(&services);

	const core::matrix4 mvp = projection * view * world;
	for (u32 i = 0; i < 16; ++i)
		EXPECT_FLOAT_EQ(services.last["LightMVP"][i], mvp[i]) << i;
	// The camera point goes through projection and view only: (4+1)*0.5.
	EXPECT_FLOAT_EQ(services.last["CameraPos"][0], 2.5f);
	EXPECT_FLOAT_EQ(services.last["CameraPos"][3], 1.0f);
	EXPECT_EQ(services.last["MaxFar"], std::vector<double>{1400.0});
	EXPECT_EQ(services.last["ColorMapSampler"], std::vector<double>{0});
	setter->drop();
}

TEST(ShadowScreenQuadSetter, BindsTheThreeMapsToUnits)
{
	vxtest::RecordingDriver driver(video::EDT_OPENGL3);
	RecordingServices services(&driver);
	ShadowScreenQuadUniformSetter *setter = new ShadowScreenQuadUniformSetter();
	setter->onSetUniforms(&services);
	EXPECT_EQ(services.last["ShadowMapClientMap"], std::vector<double>{0});
	EXPECT_EQ(services.last["ShadowMapClientMapTraslucent"], std::vector<double>{1});
	EXPECT_EQ(services.last["ShadowMapSamplerdynamic"], std::vector<double>{2});
	setter->drop();
}

TEST(ShadowUniforms, OnlyTheSamplerUnitIsSentWithoutARenderingCore)
{
	vxtest::RecordingDriver driver(video::EDT_OPENGL3);
	RecordingServices services(&driver);
	ShadowUniformSetter setter;
	setter.onSetUniforms(&services);
	EXPECT_EQ(services.total(), 1);
	EXPECT_EQ(services.last["ShadowMapSampler"], std::vector<double>{3});
}

} // namespace
