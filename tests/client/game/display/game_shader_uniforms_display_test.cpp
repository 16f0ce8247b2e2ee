// The game's shader constants and global uniforms on the OpenGL 3 driver
// under Mesa llvmpipe: the shipped node and object shaders compile with the
// node constants, and every global uniform a linked program declares is
// found by the name the setter looks it up by.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/game/game_shader_setters.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IVideoDriver.h"
#include "tests/support/global_settings.h"

using namespace vxtest;

namespace
{

// The ids the driver's own services answered to the game's setter, per
// shader and name; forwards everything.
struct FoundIds
{
	std::map<std::string, std::map<std::string, s32>> by_shader;
};

class IdRecordingServices : public video::IMaterialRendererServices
{
public:
	IdRecordingServices(video::IMaterialRendererServices *real, std::map<std::string, s32> &ids) :
		m_real(real), m_ids(ids)
	{
	}
	void setBasicRenderStates(const video::SMaterial &m, const video::SMaterial &last, bool reset) override
	{
		m_real->setBasicRenderStates(m, last, reset);
	}
	s32 getVertexShaderConstantID(const c8 *name) override
	{
		return keep(name, m_real->getVertexShaderConstantID(name));
	}
	s32 getPixelShaderConstantID(const c8 *name) override
	{
		return keep(name, m_real->getPixelShaderConstantID(name));
	}
	bool setVertexShaderConstant(s32 i, const f32 *v, int n) override { return m_real->setVertexShaderConstant(i, v, n); }
	bool setVertexShaderConstant(s32 i, const s32 *v, int n) override { return m_real->setVertexShaderConstant(i, v, n); }
	bool setVertexShaderConstant(s32 i, const u32 *v, int n) override { return m_real->setVertexShaderConstant(i, v, n); }
	bool setPixelShaderConstant(s32 i, const f32 *v, int n) override { return m_real->setPixelShaderConstant(i, v, n); }
	bool setPixelShaderConstant(s32 i, const s32 *v, int n) override { return m_real->setPixelShaderConstant(i, v, n); }
	bool setPixelShaderConstant(s32 i, const u32 *v, int n) override { return m_real->setPixelShaderConstant(i, v, n); }
	video::IVideoDriver *getVideoDriver() override { return m_real->getVideoDriver(); }

private:
	s32 keep(const c8 *name, s32 id)
	{
		// One program holds a uniform for both stages: any stage's find counts.
		auto [it, fresh] = m_ids.emplace(name, id);
		if (!fresh && id != -1)
			it->second = id;
		return id;
	}
	video::IMaterialRendererServices *m_real;
	std::map<std::string, s32> &m_ids;
};

class IdRecordingSetter : public IShaderUniformSetter
{
public:
	IdRecordingSetter(IShaderUniformSetter *inner, std::map<std::string, s32> &ids) : m_inner(inner), m_ids(ids) {}
	void onSetMaterial(const video::SMaterial &material) override { m_inner->onSetMaterial(material); }
	void onSetUniforms(video::IMaterialRendererServices *services) override
	{
		IdRecordingServices recording(services, m_ids);
		m_inner->onSetUniforms(&recording);
	}

private:
	std::unique_ptr<IShaderUniformSetter> m_inner;
	std::map<std::string, s32> &m_ids;
};

// The game's factory with each setter wrapped to keep the ids it was given.
class IdRecordingFactory : public IShaderUniformSetterFactory
{
public:
	IdRecordingFactory(GameUniformInputs &inputs, FoundIds &found) : m_game(inputs), m_found(found) {}
	IShaderUniformSetter *create(const std::string &name) override
	{
		IShaderUniformSetter *inner = m_game.create(name);
		return inner ? new IdRecordingSetter(inner, m_found.by_shader[name]) : nullptr;
	}
	GameGlobalShaderUniformSetterFactory m_game;

private:
	FoundIds &m_found;
};

struct StillGame : GameUniformInputs
{
	u64 animationTimeMs() const override { return 4321; }
	u32 animationTimeStepMs() const override { return 16; }
	u32 dayNightRatio() const override { return 800; }
	bool minimapYaw(f32 &yaw, bool &round) const override
	{
		yaw = 30.0f;
		round = true;
		return true;
	}
	v3s16 cameraOffset() const override { return v3s16(0, 0, 0); }
	v3f cameraPosition() const override { return v3f(0, 0, -10); }
	v3f cameraNodePosition() const override { return v3f(0, 0, -10); }
	core::matrix4 cameraViewProjection() const override { return core::matrix4(); }
	Lighting playerLighting() const override { return Lighting(); }
	u32 crackAnimationLength() const override { return 5; }
};

const char *const k_global_uniforms[] = {"animationTimer", "animationTimerDelta", "crackAnimationLength",
	"crackLevel", "crackTextureScale", "dayLight", "yawVec", "cameraOffset", "cameraPosition", "texelSize0",
	"exposureParams", "bloomIntensity", "bloomStrength", "bloomRadius", "saturation", "sunPositionScreen",
	"sunBrightness", "moonPositionScreen", "moonBrightness", "volumetricLightStrength"};

// The global uniforms a stage text declares.
std::set<std::string> declared_globals(const std::string &text)
{
	std::set<std::string> names;
	for (const char *name : k_global_uniforms) {
		const std::regex declaration(std::string("uniform[^;]*\\b") + name + "\\s*;");
		if (std::regex_search(text, declaration))
			names.insert(name);
	}
	return names;
}

std::string read_shader_file(const std::string &name, const char *file)
{
	std::string text;
	fs::ReadFile(std::string(VX_SOURCE_DIR) + "/client/shaders/" + name + "/" + file, text, false);
	return text;
}

} // namespace

TEST(GameShaderUniformsDisplay, ShippedShadersTakeTheGameConstantsAndFindTheirUniforms)
{
	ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
	GlobalSettings settings;
	struct ShareFolder
	{
		std::string old = porting::path_share;
		ShareFolder() { porting::path_share = VX_SOURCE_DIR; }
		~ShareFolder() { porting::path_share = old; }
	} share;
	g_settings->set("video_driver", "opengl3");
	g_settings->set("screen_w", "32");
	g_settings->set("screen_h", "32");
	g_settings->set("shader_path", std::string(VX_SOURCE_DIR) + "/client/shaders");
	g_settings->set("enable_waving_water", "true");
	g_settings->set("enable_waving_leaves", "true");
	g_settings->set("enable_bloom", "true");
	g_settings->set("enable_volumetric_lighting", "true");
	RenderingEngine engine(nullptr);
	video::IVideoDriver *driver = RenderingEngine::get_video_driver();
	ASSERT_EQ(driver->getDriverType(), video::EDT_OPENGL3);

	ShaderSource shaders;
	StillGame game;
	FoundIds found;
	shaders.addShaderConstantSetter(std::make_unique<NodeShaderConstantSetter>());
	shaders.addShaderUniformSetterFactory(std::make_unique<IdRecordingFactory>(game, found));
	shaders.addShaderUniformSetterFactory(std::make_unique<FogShaderUniformSetterFactory>());

	ShaderFeatures features;
	struct Request
	{
		std::string name;
		u32 id;
	};
	std::vector<Request> requests;
	for (MaterialType kind : {TILE_MATERIAL_BASIC, TILE_MATERIAL_WAVING_LEAVES, TILE_MATERIAL_WAVING_PLANTS,
				 TILE_MATERIAL_LIQUID_OPAQUE, TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT}) {
		SCOPED_TRACE("node shader of material kind " + std::to_string(kind));
		u32 id = 0;
		ASSERT_NO_THROW(id = shaders.getShader("nodes_shader", kind, 0, features));
		ASSERT_NE(id, 0u);
		requests.push_back({"nodes_shader", id});
	}
	u32 object_id = 0;
	ASSERT_NO_THROW(object_id = shaders.getShader("object_shader", TILE_MATERIAL_OPAQUE, 0, features));
	requests.push_back({"object_shader", object_id});
	// The dug node's draws take the node shader built with the crack, the
	// only one that reads the crack uniforms; asked again, the same one.
	const s32 plain = shaders.getShaderInfo(requests.front().id).material;
	const s32 cracked = shaders.getMaterialWith(plain, "USE_CRACK");
	ASSERT_GE(cracked, 0);
	EXPECT_NE(cracked, plain);
	EXPECT_EQ(shaders.getMaterialWith(plain, "USE_CRACK"), cracked);

	// One triangle with each shader: the driver runs the setters then.
	auto *triangle = new scene::CMeshBuffer<video::S3DVertex>();
	triangle->Vertices->Data = {video::S3DVertex(), video::S3DVertex(), video::S3DVertex()};
	triangle->Vertices->Data[1].Pos = v3f(1, 0, 0);
	triangle->Vertices->Data[2].Pos = v3f(0, 1, 0);
	triangle->Indices->Data = {0, 1, 2};
	driver->beginScene(video::ECBF_ALL, video::SColor(255, 0, 0, 0), 1.0f, 0, video::SExposedVideoData());
	for (const Request &r : requests) {
		video::SMaterial material;
		material.MaterialType = shaders.getShaderInfo(r.id).material;
		ASSERT_GE(material.MaterialType, 0) << r.name;
		driver->setMaterial(material);
		driver->drawMeshBuffer(triangle);
	}
	video::SMaterial with_crack;
	with_crack.MaterialType = cracked;
	driver->setMaterial(with_crack);
	driver->drawMeshBuffer(triangle);
	driver->endScene();
	triangle->drop();

	for (const std::string name : {"nodes_shader", "object_shader"}) {
		SCOPED_TRACE(name);
		const auto it = found.by_shader.find(name);
		ASSERT_NE(it, found.by_shader.end()) << "the setter never ran";
		const std::map<std::string, s32> &ids = it->second;
		// The setter asked for every uniform it sends (the exposure group
		// by member); a declared one must be found in the linked program.
		EXPECT_TRUE(ids.count("dayLight"));
		EXPECT_TRUE(ids.count("exposureParams.compensationFactor"));
		EXPECT_TRUE(ids.count("sunPositionScreen"));
		const std::set<std::string> declared = declared_globals(
				read_shader_file(name, "opengl_vertex.glsl") + read_shader_file(name, "opengl_fragment.glsl"));
		for (const std::string &uniform : declared) {
			const auto found_id = ids.find(uniform);
			ASSERT_NE(found_id, ids.end()) << uniform << " was never looked up";
			EXPECT_NE(found_id->second, -1) << uniform << " is declared but not found";
		}
		for (const auto &[uniform, id] : ids)
			if (!declared.count(uniform) && uniform.rfind("exposureParams.", 0) != 0)
				EXPECT_EQ(id, -1) << uniform << " found without a declaration";
	}
	// The node shader's waving uses the animation clock.
	EXPECT_TRUE(declared_globals(read_shader_file("nodes_shader", "opengl_vertex.glsl")).count("animationTimer"));
}
