// The fixed-function OpenGL driver (driver type 1): the fallback for
// contexts the OpenGL 3 driver refuses. It draws through matrix stacks, the
// texture environment, the alpha test and client arrays of a compatibility
// context; its textures, render targets and the core of its state cache
// are the templates both OpenGL drivers share.
#pragma once

// GL/gl.h (through the extension handler) before the core-profile header
// the shared templates include: the fixed-function enumerants live there.
#include "engine/video/opengl_extension_handler.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/video/IMaterialRenderer.h"
#include "engine/video/IMaterialRendererServices.h"
#include "engine/video/null_driver.h"
#include "engine/video/opengl11_procedures.h"
#include "engine/video/opengl3_driver.h"
#include "engine/video/opengl_cache_handler.h"
#include "engine/video/opengl_core_render_target.h"
#include "engine/video/opengl_core_texture.h"

namespace engine
{
namespace video
{

class COpenGLDriver;
class COpenGLCacheHandler;
using COpenGLTexture = COpenGLCoreTexture<COpenGLDriver>;
using COpenGLRenderTarget = COpenGLCoreRenderTarget<COpenGLDriver, COpenGLTexture>;

// Which pipeline the last material used, and the switch between them that
// the next basic render states complete.
enum E_OPENGL_FIXED_PIPELINE_STATE : u32
{
	EOFPS_ENABLE = 0,
	EOFPS_DISABLE = 1,
	EOFPS_ENABLE_TO_DISABLE = 2,
	EOFPS_DISABLE_TO_ENABLE = 3,
};

class COpenGLDriver : public CNullDriver, public IMaterialRendererServices, public COpenGLExtensionHandler
{
public:
	// The shared texture cache switches texture targets on and off per unit.
	static constexpr bool k_fixed_function_pipeline = true;

	// Touches no GL: the context is made by createOpenGLDriver.
	COpenGLDriver(const SEngineCreationParameters &params, io::IFileSystem *io, IContextManager *contextManager);
	~COpenGLDriver() override;

	// Reads the context and puts it into the state the driver mirrors;
	// false when the system library or the context lacks what it needs.
	bool genericDriverInit();

	// "OpenGL " and the version text, cut before the first blank at
	// position 7 or later ("2.1 Mesa 23.1" gives "OpenGL 2.1").
	static std::string driverNameFromVersion(const char *versionText);

	bool beginScene(u16 clearFlag, SColor clearColor, f32 clearDepth, u8 clearStencil,
			const SExposedVideoData &videoData, core::rect<s32> *sourceRect = nullptr) override;
	bool endScene() override;
	bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const override;
	void disableFeature(E_VIDEO_DRIVER_FEATURE feature, bool flag = true) override;
	void setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat) override;
	const core::matrix4 &getTransform(E_TRANSFORMATION_STATE state) const override;
	void setMaterial(const SMaterial &material) override;
	ITexture *addRenderTargetTexture(const core::dimension2d<u32> &size, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	ITexture *addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	ITexture *addRenderTargetTextureCubemap(u32 sideLen, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	// Also forgets the texture on the units it is bound to.
	void removeTexture(ITexture *texture) override;
	IRenderTarget *addRenderTarget() override;
	// Copies colour, depth and stencil between two targets (OpenGL 3.0 on).
	void blitRenderTarget(IRenderTarget *from, IRenderTarget *to) override;
	// Occlusion queries counted by GL (samples passed) when the context
	// offers them.
	void addOcclusionQuery(scene::ISceneNode *node, const scene::IMesh *mesh = nullptr) override;
	void removeOcclusionQuery(scene::ISceneNode *node) override;
	void runOcclusionQuery(scene::ISceneNode *node, bool visible = false) override;
	void updateOcclusionQuery(scene::ISceneNode *node, bool block = true) override;
	u32 getOcclusionQueryResult(const scene::ISceneNode *node) const override;
	// Null returns to the window. Without frame buffers the frame is
	// copied into the previous target's texture, when there was one.
	bool setRenderTargetEx(IRenderTarget *target, u16 clearFlag, SColor clearColor = SColor(0), f32 clearDepth = 1.f,
			u8 clearStencil = 0) override;
	// The current target's pixels, top row first; null on a read error.
	IImage *createScreenShot() override;
	void setViewPort(const core::rect<s32> &area) override;
	void setViewPortRaw(u32 width, u32 height);
	void OnResize(const core::dimension2d<u32> &size) override;
	void setFog(SColor color, E_FOG_TYPE fogType, f32 start, f32 end, f32 density, bool pixelFog = false,
			bool rangeFog = false) override;
	const char *getName() const override { return Name.c_str(); }
	SDriverLimits getLimits() const override;
	E_DRIVER_TYPE getDriverType() const override { return EDT_OPENGL; }
	void clearBuffers(u16 flag, SColor color = SColor(255, 0, 0, 0), f32 depth = 1.f, u8 stencil = 0) override;
	void enableMaterial2D(bool enable = true) override;
	core::string<c8> getVendorInfo() override { return VendorName; }
	bool queryTextureFormat(ECOLOR_FORMAT format) const override;
	bool needsTransparentRenderPass(const SMaterial &material) const override;
	// A GLSL material: its new type, or -1 with the compiler's or
	// linker's log.
	s32 addHighLevelShaderMaterial(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
			const c8 *geometryShaderProgram, const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr, E_MATERIAL_TYPE baseMaterial = EMT_SOLID,
			s32 userData = 0) override;
	using CNullDriver::addHighLevelShaderMaterialFromFiles;

	// Material renderer services.
	void setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates) override;
	virtual void setTextureRenderStates(const SMaterial &material, bool resetAllRenderstates);
	// Constants belong to a shader renderer's services, not to the driver.
	s32 getVertexShaderConstantID(const c8 *name) override;
	bool setVertexShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setVertexShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setVertexShaderConstant(s32 index, const u32 *ints, int count) override;
	s32 getPixelShaderConstantID(const c8 *name) override;
	bool setPixelShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setPixelShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setPixelShaderConstant(s32 index, const u32 *ints, int count) override;
	IVideoDriver *getVideoDriver() override { return this; }

	// A buffer's copy in a GL buffer object, whose storage only grows.
	struct SHWBufferLink_opengl : public SHWBufferLink
	{
		using SHWBufferLink::SHWBufferLink;
		GLuint BufferObject = 0;
		u32 BufferObjectSize = 0;
	};
	using CNullDriver::updateHardwareBuffer;
	SHWBufferLink *createHardwareBuffer(const scene::HWBuffer *buffer) override;
	// Uploads only when the buffer changed since the last upload.
	bool updateHardwareBuffer(SHWBufferLink *link) override;
	void deleteHardwareBuffer(SHWBufferLink *link) override;
	// From buffer objects where the buffers have links, else from memory.
	void drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib, u32 primCount,
			scene::E_PRIMITIVE_TYPE pType) override;

	// Drawing from client memory: nothing for zero counts, too many
	// primitives, or indices past the vertex count.
	void drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList, u32 primCount,
			E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType) override;
	void draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList, u32 primCount,
			E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType) override;
	using CNullDriver::draw2DImage;
	using CNullDriver::draw2DRectangle;
	void draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos, const core::rect<s32> &sourceRect,
			const core::rect<s32> *clipRect = nullptr, SColor color = SColor(0xffffffff),
			bool useAlphaChannelOfTexture = false) override;
	void draw2DImage(const ITexture *texture, const core::rect<s32> &destRect, const core::rect<s32> &sourceRect,
			const core::rect<s32> *clipRect = nullptr, const SColor *const colors = nullptr,
			bool useAlphaChannelOfTexture = false) override;
	// The whole texture over the whole target; a cube map shows face
	// `layer` (0 to 5; others draw nothing).
	void draw2DImage(const ITexture *texture, u32 layer, bool flip);
	// Texture, states and arrays set once, then one quad per image.
	void draw2DImageBatch(const ITexture *texture, const core::array<core::vector2d<s32>> &positions,
			const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect = nullptr,
			SColor color = SColor(0xffffffff), bool useAlphaChannelOfTexture = false) override;
	// Sets the 2D states even when the clip removes the rectangle.
	void draw2DRectangle(SColor color, const core::rect<s32> &pos, const core::rect<s32> *clip = nullptr) override;
	void draw2DRectangle(const core::rect<s32> &pos, SColor colorLeftUp, SColor colorRightUp, SColor colorLeftDown,
			SColor colorRightDown, const core::rect<s32> *clip = nullptr) override;
	// Both end pixels are set.
	void draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end,
			SColor color = SColor(0xffffffff)) override;
	void draw3DLine(const core::vector3d<f32> &start, const core::vector3d<f32> &end,
			SColor color = SColor(0xffffffff)) override;

	// Render states.
	void setRenderStates3DMode();
	void setRenderStates2DMode(bool alpha, bool texture, bool alphaChannel);
	const SMaterial &getCurrentMaterial() const { return Material; }
	E_RENDER_MODE getRenderMode() const { return CurrentRenderMode; }
	E_OPENGL_FIXED_PIPELINE_STATE getFixedPipelineState() const { return FixedPipelineState; }
	void setFixedPipelineState(E_OPENGL_FIXED_PIPELINE_STATE state) { FixedPipelineState = state; }
	// Empties the texture units from this one up.
	void disableTextures(u32 fromStage = 0);
	GLenum getGLBlend(E_BLEND_FACTOR factor) const;
	GLint getTextureWrapMode(u8 clamp) const;

	// What the shared texture, render-target and cache templates ask of a
	// driver.
	using TextureFormat = SOpenGLTextureFormat;
	// False (with GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE) for a format this
	// context cannot store.
	bool getColorFormatParameters(ECOLOR_FORMAT format, SOpenGLTextureFormat &parameters) const;
	struct SContextLimits
	{
		u32 TextureSize = 0;
	};
	struct SContextCapabilities
	{
		bool DebugOutput = false;
	};
	SContextLimits getContextLimits() const { return {MaxTextureSize}; }
	SContextCapabilities getCapabilities() const { return {}; }
	u32 getDebugLabelMaxLength() const { return 0; }
	OpenGLVersion getVersion() const;
	COpenGLCacheHandler *getCacheHandler() const { return CacheHandler.get(); }
	// With DriverDebug set: reads the pending GL errors and logs the first
	// by name; true when there was one. Without it no error is read.
	bool testGLError(const char *file, int line) const;

	static GLenum primitiveTypeToGL(scene::E_PRIMITIVE_TYPE type);
	GLenum getZBufferBits() const;
	const core::matrix4 &getTextureFlipMatrix() const { return TextureFlipMatrix; }
	// The fixed-function functions of the system library the driver uses.
	const SOpenGL11Procedures &GL11;

protected:
	ITexture *createDeviceDependentTexture(const io::path &name, E_TEXTURE_TYPE type,
			const core::array<IImage *> &images) override;
	void createMaterialRenderers();
	ITexture *keepRenderTargetTexture(COpenGLTexture *texture);
	// The size a render-target texture gets: as asked with frame buffers,
	// at most the window's without (powers of two stay powers of two).
	core::dimension2d<u32> renderTargetTextureSize(const core::dimension2d<u32> &size) const;
	// view × world, as glLoadMatrixf(view) then glMultMatrixf(world) leave it.
	core::matrix4 viewWorld() const;
	// Colours as GL reads them when the context has no BGRA arrays.
	void getColorBuffer(const void *vertices, u32 vertexCount, E_VERTEX_TYPE vType);
	void renderArray(const void *indexList, u32 vertexCount, u32 primitiveCount, scene::E_PRIMITIVE_TYPE pType,
			E_INDEX_TYPE iType);
	// The colour array of the client vertices (or ColorBuffer).
	void setColorArray(const void *vertices, u32 stride);
	// Quad2DVertices as a fan, with or without texture coordinates.
	void drawQuad2D(bool textured);
	bool hasBGRAVertexArrays() const;
	SOccQuery *findOcclusionQuery(const scene::ISceneNode *node);
	// The 3D draw: vertices and indices are client memory, or offsets into
	// the bound buffer objects; indexScan is always client memory.
	void drawVertices(const void *vertices, u32 vertexCount, const void *indexList, const void *indexScan,
			u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType,
			bool bufferObjects);
	bool uploadBufferObject(SHWBufferLink_opengl *link, GLenum target);
	// Whether every index lies below vertexCount.
	static bool indicesWithin(const void *indexList, u32 indexCount, E_INDEX_TYPE iType, u32 vertexCount);

	std::vector<u8> ColorBuffer;

	std::unique_ptr<COpenGLCacheHandler> CacheHandler;
	std::string Name;
	core::matrix4 Matrices[ETS_COUNT];
	E_RENDER_MODE CurrentRenderMode = ERM_NONE;
	bool ResetRenderStates = true;
	bool Transformation3DChanged = true;
	u8 AntiAlias;
	SMaterial Material;
	SMaterial LastMaterial;
	core::string<c8> VendorName;
	core::matrix4 TextureFlipMatrix;
	E_OPENGL_FIXED_PIPELINE_STATE FixedPipelineState = EOFPS_ENABLE;
	SEngineCreationParameters Params;
	S3DVertex Quad2DVertices[4];
	IContextManager *ContextManager;
	bool HoldsContextManager = false;
	// Extensions asked on every draw, looked up once at start.
	bool BGRAVertexArrays = false;
	bool AnisotropicFiltering = false;
	// The context was made for this driver (createOpenGLDriver), which
	// ends it; a driver started on a context it was handed leaves it.
	bool OwnsContext = false;

	friend IVideoDriver *createOpenGLDriver(const SEngineCreationParameters &params, io::IFileSystem *io,
			IContextManager *contextManager);
};

// The legacy driver's state cache: the shared core and the fixed-function
// state beside it, each sent only on a change.
class COpenGLCacheHandler : public COpenGLCoreCacheHandler<COpenGLDriver, COpenGLTexture>
{
public:
	explicit COpenGLCacheHandler(COpenGLDriver *driver);

	// A NaN reference is always sent: it never equals the cached one.
	void setAlphaFunc(GLenum mode, GLclampf reference);
	void setAlphaTest(bool enable);
	// Texture coordinates belong to the client-active unit: unit 0 is made
	// client-active before their array is switched.
	void setClientState(bool vertex, bool normal, bool color, bool texCoord0);
	void setClientActiveTexture(GLenum texture);
	void setMatrixMode(GLenum mode);

	GLenum getAlphaFunc() const { return AlphaMode; }
	GLclampf getAlphaReference() const { return AlphaReference; }
	bool getAlphaTest() const { return AlphaTest; }
	GLenum getMatrixMode() const { return MatrixMode; }
	GLenum getClientActiveTexture() const { return ClientActiveTexture; }

private:
	GLenum AlphaMode = GL_ALWAYS;
	GLclampf AlphaReference = 0.f;
	bool AlphaTest = false;
	GLenum MatrixMode = GL_MODELVIEW;
	GLenum ClientActiveTexture = GL_TEXTURE0;
	bool ClientStateVertex = false;
	bool ClientStateNormal = false;
	bool ClientStateColor = false;
	bool ClientStateTexCoord0 = false;
};

// An owned driver on the manager's new context, or null when no surface
// or context could be made or the context could not be started.
IVideoDriver *createOpenGLDriver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager);

} // namespace video
} // namespace engine
