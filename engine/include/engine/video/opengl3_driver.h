// The shader-based OpenGL 3 driver (driver type 4), the engine's main
// renderer. The base holds what every OpenGL 3 flavour shares: the context,
// the entry-point table fill, the version and features read once at start,
// the texture-format table and the feature answers. The desktop flavour
// reads version and features from a 3.2+ compatibility context and refuses
// every other context.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/string.h"
#include "engine/video/EColorFormat.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/IMaterialRendererServices.h"
#include "engine/video/null_driver.h"
#include "engine/video/opengl_buffer_object.h"
#include "engine/video/opengl_cache_handler.h"
#include "engine/video/opengl_core_feature.h"

namespace engine
{
namespace video
{

enum class OpenGLProfile : u8
{
	Core = 0,
	Compatibility = 1,
};

// Packed in this order from the lowest byte up.
struct OpenGLVersion
{
	OpenGLProfile Profile = OpenGLProfile::Core;
	u8 Major = 0;
	u8 Minor = 0;
	u8 Release = 0;
};

// How one colour format is handed to GL. The converter, when set, turns
// pixels into what the GL format expects; none of the desktop formats
// needs one.
struct SOpenGLTextureFormat
{
	u32 InternalFormat = 0;
	u32 PixelFormat = 0;
	u32 PixelType = 0;
	void (*Converter)(const void *source, s32 pixelCount, void *target) = nullptr;
};

// Which renderer drew last: 2D images and rectangles, or 3D materials.
enum E_RENDER_MODE : u8
{
	ERM_NONE = 0,
	ERM_2D = 1,
	ERM_3D = 2,
};

// What an OpenGL 3 context offers, as the driver found it at start.
class COpenGL3ExtensionHandler
{
public:
	// The OpenGL ES extensions the shared code asks about by flag.
	enum EESExtension : u32
	{
		EESE_APPLE_TEXTURE_FORMAT_BGRA8888,
		EESE_EXT_BLEND_MINMAX,
		EESE_EXT_TEXTURE_FORMAT_BGRA8888,
		EESE_EXT_TEXTURE_RG,
		EESE_OES_DEPTH_TEXTURE,
		EESE_OES_ELEMENT_INDEX_UINT,
		EESE_OES_PACKED_DEPTH_STENCIL,
		EESE_OES_TEXTURE_FLOAT,
		EESE_OES_TEXTURE_HALF_FLOAT,
		EESE_COUNT,
	};
	static const char *const ESExtensionNames[EESE_COUNT];

	// Looks each ES name up in the entry-point table's extension set;
	// the table must be filled first.
	void initExtensions();
	bool hasESExtension(EESExtension extension) const
	{
		return extension < EESE_COUNT && ESExtensions[extension];
	}
	const COpenGLCoreFeature &getFeature() const { return Feature; }

	struct SLimits
	{
		s64 UniformBlockBytes = 0;
		u8 Anisotropy = 1;
		u32 ElementIndices = 65535;
		u32 TextureSize = 1;
		u32 ArrayTextureLayers = 1;
		f32 TextureLodBias = 0.f;
		f32 LineWidthRange[2] = {1.f, 1.f};
		f32 PointSizeRange[2] = {1.f, 1.f};
	};
	struct SCapabilities
	{
		bool LodBias = false;
		bool AnisotropicFiltering = false;
		bool BlendMinMax = false;
		bool MultisampleTextures = false;
		bool ArrayTextures2D = false;
		bool DebugOutput = false;
		bool FloatColorBuffers = false;
	};
	const SLimits &getContextLimits() const { return Limits; }
	const SCapabilities &getCapabilities() const { return Caps; }
	u32 getDebugLabelMaxLength() const { return DebugLabelMaxLength; }

protected:
	COpenGLCoreFeature Feature;
	SLimits Limits;
	bool StencilBuffer = false;
	bool ESExtensions[EESE_COUNT] = {};
	SCapabilities Caps;
	u32 DebugLabelMaxLength = 0;
};

class COpenGL3DriverBase;
template <class TOpenGLDriver>
class COpenGLCoreTexture;
// The OpenGL 3 driver's texture class (engine/video/opengl_core_texture.h).
using COpenGL3Texture = COpenGLCoreTexture<COpenGL3DriverBase>;
class COpenGL3Renderer2D;
using COpenGL3CacheHandler = COpenGLCoreCacheHandler<COpenGL3DriverBase, COpenGL3Texture>;

class COpenGL3DriverBase : public CNullDriver, public IMaterialRendererServices, public COpenGL3ExtensionHandler
{
public:
	// With a context manager: holds it, makes surface and context, makes
	// the context current and fills the entry-point table. Without one the
	// table is used as it stands (tests install their own answers).
	COpenGL3DriverBase(const SEngineCreationParameters &params, io::IFileSystem *io,
			IContextManager *contextManager);
	~COpenGL3DriverBase() override;

	// Reads version and renderer, then the flavour's features; false (with
	// the reason logged) when the context does not qualify.
	virtual bool genericDriverInit(const core::dimension2d<u32> &screenSize, bool stencilBuffer);
	virtual OpenGLVersion getVersionFromOpenGL() const = 0;
	// Throws std::runtime_error naming why the context is refused.
	virtual void initFeatures() = 0;

	bool isVersionAtLeast(int major, int minor = 0) const;
	const OpenGLVersion &getVersion() const { return Version; }
	// Null until genericDriverInit has succeeded.
	COpenGL3CacheHandler *getCacheHandler() const { return CacheHandler.get(); }

	bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const override;
	// True for a format of the table that GL takes (internal format set).
	bool queryTextureFormat(ECOLOR_FORMAT format) const override;
	using TextureFormat = SOpenGLTextureFormat;
	bool getColorFormatParameters(ECOLOR_FORMAT format, SOpenGLTextureFormat &parameters) const;
	SDriverLimits getLimits() const override;

	// With DriverDebug set: reads the pending GL errors and logs the first
	// by name with the bare file name and line; true when there was one.
	// Without it no error is read.
	bool testGLError(const char *file, int line) const;
	// Where GL's debug output arrives while DriverDebug is set.
	static void debugMessage(u32 source, u32 type, u32 severity, s32 length, const char *message);
	u32 getMaxJointTransforms() const override { return MaxJointTransforms; }
	// Uploads the matrices to the joint buffer and binds it to uniform
	// binding 0, where skinning shaders read them.
	void setJointTransforms(const core::array<core::matrix4> &transforms) override;
	// Fills the shared quad index buffer for maxVertexCount / 4 quads.
	void initQuadsIndices(u32 maxVertexCount = 65536);
	const OGLBufferObject &getQuadIndexBuffer() const { return QuadIndexBuffer; }
	const OGLBufferObject &getJointTransformsBuffer() const { return JointTransformsBuffer; }
	core::string<c8> getVendorInfo() override { return VendorName; }
	const char *getName() const override { return Name.c_str(); }
	const SOpenGLTextureFormat &getTextureFormat(ECOLOR_FORMAT format) const;

	// Empty textures to render into; null with the reason logged.
	ITexture *addRenderTargetTexture(const core::dimension2d<u32> &size, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	ITexture *addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	ITexture *addRenderTargetTextureCubemap(u32 sideLen, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	// Also forgets the texture on the units it is bound to, so that a new
	// texture under the same GL name is bound again.
	void removeTexture(ITexture *texture) override;

	// GL's samples-passed queries (core since 1.5).
	u32 createSamplesQuery() override;
	void deleteSamplesQuery(u32 query) override;
	void beginSamplesQuery(u32 query) override;
	void endSamplesQuery() override;
	bool samplesQueryResult(u32 query, bool wait, u32 &samples) override;

	const core::matrix4 &getTransform(E_TRANSFORMATION_STATE state) const override
	{
		return getLastTransform(state);
	}

	// A shader material from program texts; its new type, or -1 with the
	// compiler's or linker's log.
	s32 addHighLevelShaderMaterial(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
			const c8 *geometryShaderProgram, const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0) override;
	using CNullDriver::addHighLevelShaderMaterialFromFiles;

	// The material of the next draw; its layer textures are bound on their
	// units at once.
	void setMaterial(const SMaterial &material) override;
	void setMaterialTexture(u32 layer, const ITexture *texture);
	const SMaterial &getCurrentMaterial() const { return Material; }
	// Brings GL into the state the current material asks for, through the
	// material's renderer; nothing while the mode is locked.
	void setRenderStates3DMode();
	void setRenderStates2DMode(bool alpha, bool texture, bool alphaChannel);
	// The fixed render states of a material, each sent only on a change.
	void setBasicRenderStates(const SMaterial &material, const SMaterial &lastMaterial,
			bool resetAllRenderstates) override;
	// Sampler states of the textures bound on the material's units.
	void setTextureRenderStates(const SMaterial &material, bool resetAllRenderstates);
	static GLint getTextureWrapMode(u8 clamp);
	bool needsTransparentRenderPass(const SMaterial &material) const override;
	// The material of a 2D draw: the 2D override when enabled (never with
	// depth test or depth writes), else the standard 2D material.
	void chooseMaterial2D();
	E_RENDER_MODE getRenderMode() const { return CurrentRenderMode; }
	void setLockRenderStateMode(bool locked) { LockRenderStateMode = locked; }
	// Shader constants belong to the renderer a callback is handed, not to
	// the driver: these only log the mistake and refuse.
	s32 getVertexShaderConstantID(const c8 *name) override;
	bool setVertexShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setVertexShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setVertexShaderConstant(s32 index, const u32 *ints, int count) override;
	s32 getPixelShaderConstantID(const c8 *name) override;
	bool setPixelShaderConstant(s32 index, const f32 *floats, int count) override;
	bool setPixelShaderConstant(s32 index, const s32 *ints, int count) override;
	bool setPixelShaderConstant(s32 index, const u32 *ints, int count) override;
	IVideoDriver *getVideoDriver() override { return this; }

	// The folder the built-in shaders are read from, with "/" separators
	// and a trailing "/".
	const std::string &getShaderFolder() const { return OGLES2ShaderPath; }
	COpenGL3Renderer2D *getRenderer2D(bool withTexture) const
	{
		return withTexture ? MaterialRenderer2DTexture : MaterialRenderer2DNoTexture;
	}

	enum class AttributeMode : u8
	{
		Regular = 0,
		Normalized = 1,
		Integral = 2,
	};
	// One attribute of a vertex layout, as the programs' fixed locations
	// read it.
	struct VertexAttribute
	{
		u8 Index;
		u8 ComponentCount;
		u32 ComponentType;
		AttributeMode Mode;
		u32 Offset;
	};
	struct VertexType
	{
		u32 VertexSize;
		std::vector<VertexAttribute> Attributes;
	};
	static const VertexType &vertexTypeOf(E_VERTEX_TYPE type);
	static const VertexType vtStandard, vt2TCoords, vtTangents, vt2DImage, vtPrimitive;

	// A buffer's copy in GL memory.
	struct SHWBufferLink_opengl : public SHWBufferLink
	{
		explicit SHWBufferLink_opengl(const scene::HWBuffer *buffer);
		OGLBufferObject Vbo;
		// An index buffer's largest index among its first ScannedCount,
		// as of change ScannedChangedID (0: never scanned).
		u32 ScannedChangedID = 0;
		u64 ScannedCount = 0;
		u32 ScannedLargest = 0;
	};
	using CNullDriver::updateHardwareBuffer;
	SHWBufferLink *createHardwareBuffer(const scene::HWBuffer *buffer) override;
	// Uploads only when the buffer changed since the last upload.
	bool updateHardwareBuffer(SHWBufferLink *link) override;
	void deleteHardwareBuffer(SHWBufferLink *link) override;

	// Draws nothing for zero counts or too many primitives.
	void drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList, u32 primCount,
			E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType) override;
	void draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList, u32 primCount,
			E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType) override;
	// Refuses index buffers too short for the primitive count, or holding
	// an index past the vertex count.
	void drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib, u32 primCount,
			scene::E_PRIMITIVE_TYPE pType) override;
	using CNullDriver::draw2DImage;
	using CNullDriver::draw2DRectangle;
	void draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos, const core::rect<s32> &sourceRect,
			const core::rect<s32> *clipRect = nullptr, SColor color = SColor(0xffffffff),
			bool useAlphaChannelOfTexture = false) override;
	void draw2DImage(const ITexture *texture, const core::rect<s32> &destRect, const core::rect<s32> &sourceRect,
			const core::rect<s32> *clipRect = nullptr, const SColor *const colors = nullptr,
			bool useAlphaChannelOfTexture = false) override;
	// The whole texture over the whole target, corners in clip space.
	void draw2DImage(const ITexture *texture, u32 layer, bool flip);
	// Batches beyond the shared quad index buffer are drawn in parts.
	void draw2DImageBatch(const ITexture *texture, const core::array<core::vector2d<s32>> &positions,
			const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect = nullptr,
			SColor color = SColor(0xffffffff), bool useAlphaChannelOfTexture = false) override;
	void draw2DRectangle(const core::rect<s32> &pos, SColor colorLeftUp, SColor colorRightUp, SColor colorLeftDown,
			SColor colorRightDown, const core::rect<s32> *clip = nullptr) override;
	void draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end,
			SColor color = SColor(0xffffffff)) override;
	void draw3DLine(const core::vector3d<f32> &start, const core::vector3d<f32> &end,
			SColor color = SColor(0xffffffff)) override;

	// Frames, view port and render targets.
	bool beginScene(u16 clearFlag, SColor clearColor, f32 clearDepth, u8 clearStencil,
			const SExposedVideoData &videoData, core::rect<s32> *sourceRect = nullptr) override;
	bool endScene() override;
	void setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat) override;
	void clearBuffers(u16 flag, SColor color = SColor(255, 0, 0, 0), f32 depth = 1.f, u8 stencil = 0) override;
	// Clamped to the current target; an empty result keeps the GL view port.
	void setViewPort(const core::rect<s32> &area) override;
	void setViewPortRaw(u32 width, u32 height);
	void OnResize(const core::dimension2d<u32> &size) override;
	// The current target's pixels, top row first; null on a read error.
	IImage *createScreenShot() override;
	IRenderTarget *addRenderTarget() override;
	bool setRenderTargetEx(IRenderTarget *target, u16 clearFlag, SColor clearColor = SColor(0), f32 clearDepth = 1.f,
			u8 clearStencil = 0) override;
	void blitRenderTarget(IRenderTarget *from, IRenderTarget *to) override;

protected:
	void beginDraw(const VertexType &type, uintptr_t base);
	void endDraw(const VertexType &type);
	// Skinning attributes off, with zero weights: a skinned shader drawing
	// a mesh without weights leaves its vertices where they are.
	void clearSkinningAttributes();
	void drawGeneric(const void *vertices, const void *indexList, u32 primitiveCount, E_VERTEX_TYPE vType,
			scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType);
	void drawArrays(GLenum mode, const VertexType &type, const void *vertices, int count);
	void drawElements(GLenum mode, const VertexType &type, const void *vertices, int vertexCount,
			const u16 *indices, int indexCount);
	void drawQuad(const VertexType &type, const S3DVertex (&vertices)[4]);
	// Unit 0 holds the texture (or nothing); false when it cannot be bound.
	bool bindTexture2D(const ITexture *texture);
	// Scissor from a clip rectangle in target pixels (y down).
	void enableClip(const core::rect<s32> &clip);
	void disableClip();

	bool Transformation3DChanged = true;
protected:
	ITexture *createDeviceDependentTexture(const io::path &name, E_TEXTURE_TYPE type,
			const core::array<IImage *> &images) override;
	// Registers a render-target texture that GL made, or drops it.
	ITexture *keepRenderTargetTexture(COpenGL3Texture *texture);
	void logTextureFormats() const;
	void setUpDebugOutput();
	// The five built-in material types and the two 2D programs. False,
	// with the reason logged, when any of them cannot be built: a missing
	// type would renumber every type after it.
	bool createMaterialRenderers();
	// Both texts or neither (null), with the missing or empty file logged.
	void loadShaderData(const io::path &vertexShaderName, const io::path &fragmentShaderName,
			std::unique_ptr<c8[]> &vertexShaderData, std::unique_ptr<c8[]> &fragmentShaderData);

	std::unique_ptr<COpenGL3CacheHandler> CacheHandler;
	SEngineCreationParameters Params;
	IContextManager *ContextManager = nullptr;
	// False when the context could not be made current or the table lacks
	// the queries every start needs.
	bool ContextReady = false;
	OpenGLVersion Version;
	std::string Name;
	core::string<c8> VendorName;
	SOpenGLTextureFormat TextureFormats[ECF_UNKNOWN + 1];
	u16 MaxJointTransforms = 0;
	// Six u16 indices per quad, shared by every batched quad draw.
	OGLBufferObject QuadIndexBuffer{0x8893 /* GL_ELEMENT_ARRAY_BUFFER */};
	OGLBufferObject JointTransformsBuffer{0x8A11 /* GL_UNIFORM_BUFFER */};
	std::string OGLES2ShaderPath;
	COpenGL3Renderer2D *MaterialRenderer2DActive = nullptr;
	COpenGL3Renderer2D *MaterialRenderer2DTexture = nullptr;
	COpenGL3Renderer2D *MaterialRenderer2DNoTexture = nullptr;
	SMaterial Material;
	SMaterial LastMaterial;
	bool ResetRenderStates = true;
	bool LockRenderStateMode = false;
	E_RENDER_MODE CurrentRenderMode = ERM_NONE;
};

// The desktop flavour: OpenGL 3.2 or newer, compatibility profile.
class COpenGL3Driver : public COpenGL3DriverBase
{
public:
	using COpenGL3DriverBase::COpenGL3DriverBase;

	E_DRIVER_TYPE getDriverType() const override { return EDT_OPENGL3; }
	OpenGLVersion getVersionFromOpenGL() const override;
	void initFeatures() override;
};

// Each returns an owned driver, or null with the reason logged.
IVideoDriver *createOpenGL3Driver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager);
IVideoDriver *createOGLES2Driver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager);
IVideoDriver *createWebGL1Driver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager);

} // namespace video
} // namespace engine
