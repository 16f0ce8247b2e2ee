// The null driver's bookkeeping: its factory table, frame statistics, the
// 16-bit index warning, fallbacks, viewport, features, render targets,
// material renderers and shader materials from files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/io/IFileSystem.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/video/null_driver.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace video
{
namespace
{

// A null driver that records what its draw calls and render-target
// switches receive, the hooks a drawing driver overrides.
class RecordingNullDriver : public CNullDriver
{
public:
	RecordingNullDriver(io::IFileSystem *fs) : CNullDriver(fs, core::dimension2d<u32>(640, 480)) {}

	struct DrawRecord
	{
		std::vector<S3DVertex> Vertices;
		std::vector<u16> Indices;
		u32 PrimitiveCount;
		scene::E_PRIMITIVE_TYPE Type;
		E_INDEX_TYPE IndexType;
	};

	void drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
			u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType,
			E_INDEX_TYPE iType) override
	{
		DrawRecord r{{}, {}, primCount, pType, iType};
		// The box's vertices and line indices; other draws are counted only.
		if (vType == EVT_STANDARD && vertexCount <= 8 && pType == scene::EPT_LINES) {
			const auto *v = static_cast<const S3DVertex *>(vertices);
			r.Vertices.assign(v, v + vertexCount);
			const auto *i = static_cast<const u16 *>(indexList);
			r.Indices.assign(i, i + primCount * 2);
		}
		Draws.push_back(r);
		CNullDriver::drawVertexPrimitiveList(vertices, vertexCount, indexList, primCount, vType,
				pType, iType);
	}

	bool setRenderTargetEx(IRenderTarget *target, u16, SColor, f32, u8) override
	{
		TargetsBound.push_back(target);
		return target != nullptr;
	}

	std::vector<DrawRecord> Draws;
	std::vector<IRenderTarget *> TargetsBound;
};

struct DriverFileSystem
{
	DriverFileSystem() : Fs(io::createFileSystem()) {}
	~DriverFileSystem() { Fs->drop(); }
	io::IFileSystem *Fs;
};

TEST(NullDriver, FactoryTable)
{
	DriverFileSystem fs;
	EngineLogLines log;
	IVideoDriver *driver = createNullDriver(fs.Fs, core::dimension2d<u32>(320, 200));
	EXPECT_EQ(driver->getReferenceCount(), 1);
	EXPECT_EQ(driver->getMaterialRendererCount(), 5u);
	EXPECT_STREQ(driver->getName(), "Engine NullDevice");
	EXPECT_EQ(driver->getDriverType(), EDT_NULL);
	EXPECT_EQ(driver->getScreenSize(), core::dimension2d<u32>(320, 200));
	EXPECT_EQ(driver->getViewPort(), core::rect<s32>(0, 0, 320, 200));
	EXPECT_EQ(driver->getCurrentRenderTargetSize(), core::dimension2d<u32>(320, 200));
	const SDriverLimits limits = driver->getLimits();
	EXPECT_EQ(limits.MaxPrimitiveCount, 0xFFFFFFFFu);
	EXPECT_EQ(limits.MaxTextureSize, 0x10000u);
	EXPECT_EQ(limits.MaxArrayTextureLayers, 0u);
	EXPECT_EQ(driver->getImageLoaderCount(), 3u);
	EXPECT_EQ(driver->getImageWriterCount(), 2u);
	EXPECT_EQ(driver->getImageLoader(3), nullptr);
	EXPECT_EQ(driver->getImageWriter(2), nullptr);
	EXPECT_EQ(driver->createScreenShot(), nullptr);
	EXPECT_TRUE(driver->queryTextureFormat(ECF_A8R8G8B8));
	EXPECT_FALSE(driver->queryTextureFormat(ECF_R8G8B8));
	EXPECT_STREQ(driver->getVendorInfo().c_str(), "Not available on this driver.");
	EXPECT_NE(driver->getMeshManipulator(), nullptr);

	SColor colour;
	E_FOG_TYPE type;
	f32 start, end, density;
	bool pixel, range;
	driver->getFog(colour, type, start, end, density, pixel, range);
	EXPECT_EQ(colour.color, 0x00FFFFFFu);
	EXPECT_EQ(type, EFT_FOG_LINEAR);
	EXPECT_EQ(start, 50.f);
	EXPECT_EQ(end, 100.f);
	EXPECT_FLOAT_EQ(density, 0.01f);
	EXPECT_FALSE(pixel || range);

	const SMaterial &m2d = driver->getMaterial2D();
	EXPECT_EQ(m2d.DepthFunc, ECFN_DISABLED);
	EXPECT_EQ(m2d.DepthWrite, EZW_OFF);
	EXPECT_FALSE(m2d.UseMipMaps);
	EXPECT_EQ(m2d.Layers[3].MagFilter, ETMAGF_NEAREST);

	IGPUProgrammingServices *gpu = driver->getGPUProgrammingServices();
	ASSERT_NE(gpu, nullptr);
	log.Lines.clear(), log.Levels.clear();
	EXPECT_EQ(gpu->addHighLevelShaderMaterial("void main(){}", "void main(){}", nullptr), -1);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines[0], "Shader materials not available in this driver");
	EXPECT_EQ(log.Levels[0], ELL_ERROR);
	EXPECT_EQ(driver->getMaterialRendererCount(), 5u);
	driver->drop();
}

TEST(NullDriver, RendererNamesAndDeletedShadersKeepLaterNumbers)
{
	IVideoDriver *driver = createNullDriver(nullptr, core::dimension2d<u32>(8, 8));
	const char *builtIn[] = {"solid", "trans_alpha", "trans_alpha_ref", "trans_vertex_alpha",
		"onetexture_blend"};
	for (u32 i = 0; i < 5; ++i)
		EXPECT_STREQ(driver->getMaterialRendererName(i), builtIn[i]);
	EXPECT_EQ(driver->addMaterialRenderer(nullptr), -1);

	IMaterialRenderer *r5 = new IMaterialRenderer(), *r6 = new IMaterialRenderer(),
			*r7 = new IMaterialRenderer();
	EXPECT_EQ(driver->addMaterialRenderer(r5), 5);
	EXPECT_EQ(driver->addMaterialRenderer(r6, "water"), 6);
	EXPECT_EQ(driver->addMaterialRenderer(r7), 7);
	EXPECT_STREQ(driver->getMaterialRendererName(5), "");
	EXPECT_STREQ(driver->getMaterialRendererName(6), "water");
	EXPECT_EQ(driver->getMaterialRendererName(8), nullptr);
	EXPECT_EQ(r6->getReferenceCount(), 2);

	IGPUProgrammingServices *gpu = driver->getGPUProgrammingServices();
	gpu->deleteShaderMaterial(6);
	EXPECT_EQ(r6->getReferenceCount(), 1);
	EXPECT_EQ(driver->getMaterialRendererCount(), 8u);
	EXPECT_EQ(driver->getMaterialRenderer(7), r7);
	EXPECT_NE(driver->getMaterialRenderer(6), nullptr);
	EXPECT_NE(driver->getMaterialRenderer(6), r6);
	EXPECT_STREQ(driver->getMaterialRendererName(6), "");
	gpu->deleteShaderMaterial(7);
	EXPECT_EQ(driver->getMaterialRendererCount(), 7u);
	EXPECT_EQ(r7->getReferenceCount(), 1);
	// Built-in, negative and unknown types are ignored.
	for (s32 type : {0, 4, -1, 7, 1000})
		gpu->deleteShaderMaterial(type);
	EXPECT_EQ(driver->getMaterialRendererCount(), 7u);
	EXPECT_EQ(driver->getMaterialRenderer(100), nullptr);

	driver->swapMaterialRenderers(0, 5, false);
	EXPECT_EQ(driver->getMaterialRenderer(0), r5);
	EXPECT_STREQ(driver->getMaterialRendererName(0), "solid");
	driver->swapMaterialRenderers(0, 5, true);
	EXPECT_STREQ(driver->getMaterialRendererName(0), "");
	driver->swapMaterialRenderers(0, 99, true);
	EXPECT_STREQ(driver->getMaterialRendererName(0), "");

	SMaterial material;
	material.MaterialType = 5;
	EXPECT_FALSE(driver->needsTransparentRenderPass(material));
	material.MaterialType = 99;
	EXPECT_FALSE(driver->needsTransparentRenderPass(material));
	driver->drop();
	for (IMaterialRenderer *r : {r5, r6, r7}) {
		EXPECT_EQ(r->getReferenceCount(), 1);
		r->drop();
	}
}

TEST(NullDriver, FrameStatisticsOfKnownDraws)
{
	RecordingNullDriver driver(nullptr);
	auto *triangles = new scene::CMeshBuffer<S3DVertex>();
	triangles->Vertices->Data.resize(4);
	triangles->Indices->Data = {0, 1, 2, 0, 2, 3};
	struct PrimitiveCountCase
	{
		u32 Type;
		u32 Expected;
	};
	// Six indices under every primitive type, and one the table lacks.
	const PrimitiveCountCase cases[] = {{scene::EPT_POINTS, 6}, {scene::EPT_LINE_STRIP, 5},
		{scene::EPT_LINE_LOOP, 6}, {scene::EPT_LINES, 3}, {scene::EPT_TRIANGLE_STRIP, 4},
		{scene::EPT_TRIANGLE_FAN, 4}, {scene::EPT_TRIANGLES, 2}, {scene::EPT_POINT_SPRITES, 6},
		{99, 0}};
	driver.beginScene(ECBF_ALL, SColor(0), 1.f, 0, SExposedVideoData());
	u32 primitives = 0;
	for (const PrimitiveCountCase &c : cases) {
		triangles->setPrimitiveType(static_cast<scene::E_PRIMITIVE_TYPE>(c.Type));
		driver.drawMeshBuffer(triangles);
		EXPECT_EQ(driver.Draws.back().PrimitiveCount, c.Expected) << c.Type;
		primitives += c.Expected;
	}
	driver.drawMeshBuffer(nullptr);
	driver.drawBuffers(nullptr, triangles->getIndexBuffer(), 2, scene::EPT_TRIANGLES);
	driver.draw2DVertexPrimitiveList(triangles->Vertices->Data.data(), 4,
			triangles->Indices->Data.data(), 2, EVT_STANDARD, scene::EPT_TRIANGLES, EIT_16BIT);
	driver.draw3DBox(core::aabbox3d<f32>(0, 0, 0, 1, 1, 1));
	EXPECT_EQ(driver.getFrameStats().Drawcalls, 9u + 1u + 1u);
	EXPECT_EQ(driver.getFrameStats().PrimitivesDrawn, primitives + 2u + 12u);
	driver.endScene();
	EXPECT_EQ(driver.getFrameStats().Drawcalls, 11u);
	driver.beginScene(ECBF_NONE, SColor(0), 1.f, 0, SExposedVideoData());
	EXPECT_EQ(driver.getFrameStats().Drawcalls, 0u);
	EXPECT_EQ(driver.getFrameStats().PrimitivesDrawn, 0u);
	triangles->drop();
}

TEST(NullDriver, SixteenBitIndexWarningThreshold)
{
	CNullDriver driver(nullptr, core::dimension2d<u32>(8, 8));
	EngineLogLines log;
	const std::string warning = "Too many vertices for 16bit index type, render artifacts may occur.";
	struct IndexWarningCase
	{
		u32 Vertices;
		E_INDEX_TYPE Type;
		bool Warns;
	};
	for (const IndexWarningCase &c : {IndexWarningCase{65536, EIT_16BIT, false},
				IndexWarningCase{65537, EIT_16BIT, true}, IndexWarningCase{70000, EIT_32BIT, false}}) {
		log.Lines.clear(), log.Levels.clear();
		driver.drawVertexPrimitiveList(nullptr, c.Vertices, nullptr, 1, EVT_STANDARD,
				scene::EPT_POINTS, c.Type);
		ASSERT_EQ(log.Lines.size(), c.Warns ? 1u : 0u) << c.Vertices;
		if (c.Warns) {
			EXPECT_EQ(log.Lines[0], warning);
			EXPECT_EQ(log.Levels[0], ELL_INFORMATION);
		}
	}
	EXPECT_TRUE(driver.checkPrimitiveCount(0xFFFFFFFFu));
}

TEST(NullDriver, BoxIsTwelveLinesOverEightCorners)
{
	RecordingNullDriver driver(nullptr);
	driver.draw3DBox(core::aabbox3d<f32>(0, 0, 0, 1, 2, 3), SColor(0xFF102030));
	ASSERT_EQ(driver.Draws.size(), 1u);
	const auto &d = driver.Draws[0];
	ASSERT_EQ(d.Vertices.size(), 8u);
	EXPECT_EQ(d.PrimitiveCount, 12u);
	EXPECT_EQ(d.Type, scene::EPT_LINES);
	EXPECT_EQ(d.IndexType, EIT_16BIT);
	EXPECT_EQ(d.Vertices[0].Pos, core::vector3d<f32>(0, 0, 0));
	EXPECT_EQ(d.Vertices[7].Pos, core::vector3d<f32>(1, 2, 3));
	EXPECT_EQ(d.Vertices[3].Pos, core::vector3d<f32>(0, 2, 3));
	EXPECT_EQ(d.Vertices[6].Pos, core::vector3d<f32>(1, 0, 3));
	for (const S3DVertex &v : d.Vertices) {
		EXPECT_EQ(v.Color.color, 0xFF102030u);
		EXPECT_EQ(v.Normal, core::vector3d<f32>(0, 0, 0));
	}
	auto linePoint = [&](u32 line, u32 end) { return d.Vertices[d.Indices[line * 2 + end]].Pos; };
	EXPECT_EQ(linePoint(0, 0), core::vector3d<f32>(1, 2, 0));
	EXPECT_EQ(linePoint(0, 1), core::vector3d<f32>(0, 2, 0));
	EXPECT_EQ(linePoint(11, 0), core::vector3d<f32>(1, 2, 0));
	EXPECT_EQ(linePoint(11, 1), core::vector3d<f32>(1, 0, 0));
}

TEST(NullDriver, ResizeKeepsAPartialViewport)
{
	struct ResizeCase
	{
		bool FullViewport;
		core::rect<s32> Expected;
	};
	for (const ResizeCase &c : {ResizeCase{true, core::rect<s32>(0, 0, 1024, 768)},
				ResizeCase{false, core::rect<s32>(10, 10, 100, 100)}}) {
		// The null driver's setViewPort does nothing: a drawing driver
		// stores it, as this one does.
		struct ViewportDriver : CNullDriver
		{
			ViewportDriver() : CNullDriver(nullptr, core::dimension2d<u32>(640, 480)) {}
			void setViewPort(const core::rect<s32> &area) override { ViewPort = area; }
		} driver;
		if (!c.FullViewport)
			driver.setViewPort(core::rect<s32>(10, 10, 100, 100));
		driver.OnResize(core::dimension2d<u32>(1024, 768));
		EXPECT_EQ(driver.getViewPort(), c.Expected);
		EXPECT_EQ(driver.getScreenSize(), core::dimension2d<u32>(1024, 768));
	}
}

TEST(NullDriver, FeatureSwitchesStayInsideTheirTable)
{
	CNullDriver driver(nullptr, core::dimension2d<u32>(8, 8));
	EXPECT_TRUE(driver.isFeatureEnabled(EVDF_TEXTURE_NPOT));
	driver.disableFeature(EVDF_TEXTURE_NPOT);
	EXPECT_FALSE(driver.isFeatureEnabled(EVDF_TEXTURE_NPOT));
	EXPECT_TRUE(driver.isFeatureEnabled(EVDF_TEXTURE_NSQUARE));
	driver.disableFeature(EVDF_TEXTURE_NPOT, false);
	EXPECT_TRUE(driver.isFeatureEnabled(EVDF_TEXTURE_NPOT));
	for (u32 feature : {42u, 43u, 1000u, 0xFFFFFFFFu}) {
		driver.disableFeature(static_cast<E_VIDEO_DRIVER_FEATURE>(feature));
		EXPECT_FALSE(driver.queryFeature(static_cast<E_VIDEO_DRIVER_FEATURE>(feature)));
		EXPECT_FALSE(driver.isFeatureEnabled(static_cast<E_VIDEO_DRIVER_FEATURE>(feature)));
	}
	for (u32 feature = 0; feature < EVDF_COUNT; ++feature)
		EXPECT_FALSE(driver.queryFeature(static_cast<E_VIDEO_DRIVER_FEATURE>(feature)));
}

TEST(NullDriver, TextureCreationFlagExclusions)
{
	CNullDriver driver(nullptr, core::dimension2d<u32>(8, 8));
	EXPECT_TRUE(driver.getTextureCreationFlag(ETCF_ALWAYS_32_BIT));
	EXPECT_TRUE(driver.getTextureCreationFlag(ETCF_CREATE_MIP_MAPS));
	EXPECT_FALSE(driver.getTextureCreationFlag(ETCF_ALLOW_MEMORY_COPY));
	struct CreationFlagCase
	{
		E_TEXTURE_CREATION_FLAG Enabled;
		E_TEXTURE_CREATION_FLAG Cleared;
	};
	for (const CreationFlagCase &c : {CreationFlagCase{ETCF_ALWAYS_16_BIT, ETCF_ALWAYS_32_BIT},
				CreationFlagCase{ETCF_ALWAYS_32_BIT, ETCF_ALWAYS_16_BIT},
				CreationFlagCase{ETCF_OPTIMIZED_FOR_SPEED, ETCF_ALWAYS_32_BIT},
				CreationFlagCase{ETCF_OPTIMIZED_FOR_QUALITY, ETCF_OPTIMIZED_FOR_SPEED}}) {
		driver.setTextureCreationFlag(c.Cleared, true);
		driver.setTextureCreationFlag(c.Enabled, true);
		EXPECT_TRUE(driver.getTextureCreationFlag(c.Enabled));
		EXPECT_FALSE(driver.getTextureCreationFlag(c.Cleared)) << c.Enabled;
	}
	// Enabling mip maps clears nothing; disabling clears only its bit.
	driver.setTextureCreationFlag(ETCF_NO_ALPHA_CHANNEL, true);
	driver.setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, true);
	EXPECT_TRUE(driver.getTextureCreationFlag(ETCF_OPTIMIZED_FOR_QUALITY));
	EXPECT_TRUE(driver.getTextureCreationFlag(ETCF_NO_ALPHA_CHANNEL));
	driver.setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, false);
	EXPECT_FALSE(driver.getTextureCreationFlag(ETCF_CREATE_MIP_MAPS));
	EXPECT_TRUE(driver.getTextureCreationFlag(ETCF_NO_ALPHA_CHANNEL));
}

// A render target that remembers its attachments (and holds them, as the
// drawing drivers' targets do).
class AttachmentRecorder : public IRenderTarget
{
public:
	~AttachmentRecorder() override { setTextures(nullptr, 0, nullptr, nullptr, 0); }
	void setTextures(ITexture *const *textures, u32 count, ITexture *depthStencil,
			const E_CUBE_SURFACE *, u32) override
	{
		for (ITexture *t : Textures)
			t->drop();
		if (DepthStencil)
			DepthStencil->drop();
		Textures.clear();
		for (u32 i = 0; i < count; ++i) {
			textures[i]->grab();
			Textures.push_back(textures[i]);
		}
		DepthStencil = depthStencil;
		if (DepthStencil)
			DepthStencil->grab();
	}
};

// A driver with render targets: its targets record, its depth textures
// are registry entries as a drawing driver's are.
class TargetMakingDriver : public RecordingNullDriver
{
public:
	TargetMakingDriver() : RecordingNullDriver(nullptr) {}
	IRenderTarget *addRenderTarget() override
	{
		IRenderTarget *target = new AttachmentRecorder();
		RenderTargets.push_back(target);
		return target;
	}
	ITexture *addRenderTargetTexture(const core::dimension2d<u32> &size, const io::path &name,
			ECOLOR_FORMAT) override
	{
		IImage *image = createImage(ECF_A8R8G8B8, size);
		ITexture *texture = addTexture(name, image);
		image->drop();
		return texture;
	}
	u32 sharedDepthTextureCount() const { return SharedDepthTextures.size(); }
	u32 renderTargetCount() const { return RenderTargets.size(); }
};

TEST(NullDriver, SetRenderTargetSharesDepthTexturesPerSize)
{
	TargetMakingDriver driver;
	IImage *small = driver.createImage(ECF_A8R8G8B8, core::dimension2d<u32>(16, 16));
	IImage *large = driver.createImage(ECF_A8R8G8B8, core::dimension2d<u32>(32, 16));
	ITexture *a = driver.addTexture("a", small);
	ITexture *b = driver.addTexture("b", small);
	ITexture *c = driver.addTexture("c", large);
	small->drop();
	large->drop();

	EXPECT_TRUE(driver.setRenderTarget(a));
	ASSERT_EQ(driver.TargetsBound.size(), 1u);
	IRenderTarget *shared = driver.TargetsBound[0];
	ASSERT_NE(shared, nullptr);
	ASSERT_EQ(shared->getTexture().size(), 1u);
	EXPECT_EQ(shared->getTexture()[0], a);
	ITexture *depth = shared->getDepthStencil();
	ASSERT_NE(depth, nullptr);
	EXPECT_STREQ(depth->getName().getPath().c_str(), "ENGINE_DEPTH_STENCIL");
	EXPECT_TRUE(driver.setRenderTarget(b));
	EXPECT_EQ(shared->getDepthStencil(), depth);
	EXPECT_EQ(driver.sharedDepthTextureCount(), 1u);
	EXPECT_TRUE(driver.setRenderTarget(c));
	EXPECT_NE(shared->getDepthStencil(), depth);
	EXPECT_EQ(shared->getDepthStencil()->getSize(), core::dimension2d<u32>(32, 16));
	EXPECT_EQ(driver.sharedDepthTextureCount(), 2u);
	EXPECT_EQ(driver.renderTargetCount(), 1u);
	EXPECT_EQ(driver.TargetsBound.back(), shared);
	// Null goes back to the window.
	driver.setRenderTarget(nullptr);
	EXPECT_EQ(driver.TargetsBound.back(), nullptr);
	// Dropping every texture detaches them from the targets first.
	driver.removeAllTextures();
	EXPECT_EQ(shared->getTexture().size(), 0u);
	EXPECT_EQ(driver.sharedDepthTextureCount(), 0u);
	driver.removeRenderTarget(shared);
	EXPECT_EQ(driver.renderTargetCount(), 0u);
}

TEST(NullDriver, SetRenderTargetWithoutTargetsIsRefused)
{
	RecordingNullDriver driver(nullptr);
	EngineLogLines log;
	IImage *image = driver.createImage(ECF_A8R8G8B8, core::dimension2d<u32>(4, 4));
	ITexture *texture = driver.addTexture("target", image);
	image->drop();
	EXPECT_FALSE(driver.setRenderTarget(texture));
	EXPECT_TRUE(driver.TargetsBound.empty());
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Levels[0], ELL_WARNING);
	EXPECT_EQ(driver.getTextureCount(), 1u);
	EXPECT_EQ(driver.getCurrentRenderTarget(), nullptr);
	EXPECT_EQ(driver.getCurrentRenderTargetSize(), driver.getScreenSize());
	// The plain null driver's window switch answers false.
	CNullDriver plain(nullptr, core::dimension2d<u32>(8, 8));
	EXPECT_FALSE(plain.setRenderTarget(nullptr));
	EXPECT_EQ(plain.addRenderTargetTexture(core::dimension2d<u32>(8, 8)), nullptr);
	EXPECT_EQ(plain.addRenderTarget(), nullptr);
	plain.removeRenderTarget(nullptr);
}

// Captures the program texts the file forms hand over.
class ShaderTextDriver : public CNullDriver
{
public:
	explicit ShaderTextDriver(io::IFileSystem *fs) : CNullDriver(fs, core::dimension2d<u32>(8, 8)) {}
	s32 addHighLevelShaderMaterial(const c8 *vs, const c8 *ps, const c8 *gs, const c8 *,
			scene::E_PRIMITIVE_TYPE, scene::E_PRIMITIVE_TYPE, u32, IShaderConstantSetCallBack *,
			E_MATERIAL_TYPE, s32) override
	{
		Texts = {vs ? vs : "<none>", ps ? ps : "<none>", gs ? gs : "<none>"};
		return -1;
	}
	std::vector<std::string> Texts;
};

TEST(NullDriver, ShaderProgramsFromFiles)
{
	vxtest::TempDir dir;
	dir.write("both.glsl", "void main() { gl_FragColor = vec4(1.0); }\n");
	dir.write("empty.glsl", "");
	DriverFileSystem fs;
	ShaderTextDriver driver(fs.Fs);
	EngineLogLines log;
	const io::path both(dir.file("both.glsl").c_str());
	const io::path empty(dir.file("empty.glsl").c_str());
	const io::path missing(dir.file("missing.glsl").c_str());

	// The same file for two stages is read whole twice.
	driver.addHighLevelShaderMaterialFromFiles(both, both, "");
	const std::string text = "void main() { gl_FragColor = vec4(1.0); }\n";
	EXPECT_EQ(driver.Texts, (std::vector<std::string>{text, text, "<none>"}));
	EXPECT_TRUE(log.Lines.empty()) << log.joined();

	// Empty, missing and unreadable (a folder) files count as absent;
	// those that cannot be opened are named in a warning.
	driver.addHighLevelShaderMaterialFromFiles(empty, missing, both);
	EXPECT_EQ(driver.Texts, (std::vector<std::string>{"<none>", "<none>", text}));
	ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
	EXPECT_EQ(log.Lines[0], "Could not open pixel shader program file: " + std::string(missing.c_str()));
	EXPECT_EQ(log.Levels[0], ELL_WARNING);

	log.Lines.clear(), log.Levels.clear();
	driver.addHighLevelShaderMaterialFromFiles(io::path(dir.path().c_str()), "", missing);
	EXPECT_EQ(driver.Texts, (std::vector<std::string>{"<none>", "<none>", "<none>"}));
	EXPECT_GE(log.Lines.size(), 1u);

	// The null driver itself answers -1 with its error.
	CNullDriver plain(fs.Fs, core::dimension2d<u32>(8, 8));
	log.Lines.clear(), log.Levels.clear();
	EXPECT_EQ(plain.addHighLevelShaderMaterialFromFiles(both, both, ""), -1);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines[0], "Shader materials not available in this driver");
}

TEST(NullDriver, ExternalCodecsAreHeldOnceAndReleased)
{
	struct CountingLoader : IImageLoader
	{
		bool isALoadableFileExtension(const core::string<c8> &) const override { return false; }
		bool isALoadableFileFormat(io::IReadFile *) const override { return false; }
		IImage *loadImage(io::IReadFile *) const override { return nullptr; }
	};
	IImageLoader *loader = new CountingLoader();
	IVideoDriver *driver = createNullDriver(nullptr, core::dimension2d<u32>(8, 8));
	driver->addExternalImageLoader(loader);
	driver->addExternalImageLoader(nullptr);
	driver->addExternalImageWriter(nullptr);
	EXPECT_EQ(driver->getImageLoaderCount(), 4u);
	EXPECT_EQ(driver->getImageLoader(3), loader);
	EXPECT_EQ(loader->getReferenceCount(), 2);
	driver->drop();
	EXPECT_EQ(loader->getReferenceCount(), 1);
	loader->drop();
}

} // namespace
} // namespace video
} // namespace engine
