// The engine layer's one drawing interface: frames, transforms, materials,
// textures and images, render targets, 2D and 3D drawing, fog and the
// material renderers. The null driver (null_driver.h) implements all of it
// without drawing and is the base of the drawing drivers.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/SEngineCreationParameters.h"
#include "engine/core/aabbox3d.h"
#include "engine/core/array.h"
#include "engine/core/dimension2d.h"
#include "engine/core/matrix4.h"
#include "engine/core/rect.h"
#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/io/path.h"
#include "engine/io/IReadFile.h"
#include "engine/io/IWriteFile.h"
#include "engine/scene/IIndexBuffer.h"
#include "engine/scene/buffer_kinds.h"
#include "engine/video/EColorFormat.h"
#include "engine/video/IRenderTarget.h"
#include "engine/video/ITexture.h"
#include "engine/video/S3DVertex.h"
#include "engine/video/SColor.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace scene
{
class HWBuffer;
class IMesh;
class ISceneNode;
class IMeshBuffer;
class IVertexBuffer;
class IIndexBuffer;
class IMeshManipulator;
} // namespace scene

namespace video
{

class IImage;
class IImageLoader;
class IImageWriter;
class IMaterialRenderer;
class IGPUProgrammingServices;
class SMaterial;
class SOverrideMaterial;
struct SExposedVideoData;

enum E_TRANSFORMATION_STATE : u32
{
	ETS_VIEW = 0,
	ETS_WORLD = 1,
	ETS_PROJECTION = 2,
	ETS_TEXTURE_0 = 3,
	ETS_TEXTURE_1 = 4,
	ETS_TEXTURE_2 = 5,
	ETS_TEXTURE_3 = 6,
	ETS_COUNT = 7,
};

enum E_FOG_TYPE : u32
{
	EFT_FOG_EXP = 0,
	EFT_FOG_LINEAR = 1,
	EFT_FOG_EXP2 = 2,
};

// Feature numbers 0 to 41; the drawing drivers say what each one means.
// Numbers without a name here are capabilities every OpenGL driver offers
// or none does.
enum E_VIDEO_DRIVER_FEATURE : u32
{
	EVDF_SEVERAL_TEXTURE_UNITS = 2,
	EVDF_AUTOMATIC_MIP_MAPS = 5,
	EVDF_STENCIL_BUFFER = 6,
	EVDF_GLSL_SHADERS = 18,
	EVDF_TEXTURE_NSQUARE = 20,
	EVDF_TEXTURE_NPOT = 21,
	EVDF_FRAMEBUFFER_OBJECTS = 22,
	EVDF_VERTEX_BUFFER_OBJECTS = 23,
	EVDF_ALPHA_TO_COVERAGE = 24,
	EVDF_MULTIPLE_RENDER_TARGETS = 26,
	EVDF_PER_TARGET_BLEND_ENABLE = 27,
	EVDF_PER_TARGET_COLOR_MASK = 28,
	EVDF_PER_TARGET_BLEND_FUNCTIONS = 29,
	EVDF_GEOMETRY_SHADERS = 30,
	EVDF_OCCLUSION_QUERIES = 31,
	EVDF_POLYGON_OFFSET = 32,
	EVDF_BLEND_OPERATIONS = 33,
	EVDF_SEPARATE_BLEND_FUNCTIONS = 34,
	EVDF_CUBE_MAP_TEXTURES = 36,
	EVDF_SEAMLESS_CUBE_MAPS = 37,
	EVDF_DEPTH_CLAMP = 38,
	EVDF_MULTISAMPLE_TEXTURES = 39,
	EVDF_ARRAY_TEXTURES_2D = 40,
	EVDF_FLOAT_COLOR_BUFFERS = 41,
	EVDF_COUNT = 42,
};

// Bits of the clear flags of beginScene and the render-target switches.
enum E_CLEAR_BUFFER_FLAG : u16
{
	ECBF_NONE = 0,
	ECBF_COLOR = 1,
	ECBF_DEPTH = 2,
	ECBF_STENCIL = 4,
	ECBF_ALL = ECBF_COLOR | ECBF_DEPTH | ECBF_STENCIL,
};

// Counted per frame; beginScene zeroes all six.
struct SFrameStats
{
	u32 Drawcalls = 0;
	u32 PrimitivesDrawn = 0;
	u32 HWBuffersUploaded = 0;
	u32 HWBuffersActive = 0;
	u32 SWSkinnedMeshes = 0;
	u32 HWSkinnedMeshes = 0;
};

struct SDriverLimits
{
	u32 GLVersionMajor = 0;
	u32 GLVersionMinor = 0;
	u32 MaxPrimitiveCount = 0;
	u32 MaxTextureSize = 0;
	u32 MaxArrayTextureLayers = 0;
};

class IVideoDriver : public virtual IReferenceCounted
{
public:
	virtual bool beginScene(u16 clearFlag, SColor clearColor, f32 clearDepth, u8 clearStencil,
			const SExposedVideoData &videoData, core::rect<s32> *sourceRect = nullptr) = 0;
	virtual bool endScene() = 0;

	virtual bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const = 0;
	virtual void disableFeature(E_VIDEO_DRIVER_FEATURE feature, bool flag = true) = 0;

	virtual void setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat) = 0;
	virtual u32 getMaxJointTransforms() const = 0;
	virtual void setJointTransforms(const core::array<core::matrix4> &transforms) = 0;
	virtual const core::matrix4 &getTransform(E_TRANSFORMATION_STATE state) const = 0;

	virtual u32 getImageLoaderCount() const = 0;
	virtual IImageLoader *getImageLoader(u32 n) = 0;
	virtual u32 getImageWriterCount() const = 0;
	virtual IImageWriter *getImageWriter(u32 n) = 0;

	virtual void setMaterial(const SMaterial &material) = 0;

	// Textures: the registry lends its pointers; callers grab to keep.
	virtual ITexture *getTexture(const io::path &filename) = 0;
	virtual ITexture *getTexture(io::IReadFile *file) = 0;
	virtual u32 getTextureCount() const = 0;
	virtual ITexture *addTexture(const core::dimension2d<u32> &size, const io::path &name,
			ECOLOR_FORMAT format = ECF_A8R8G8B8) = 0;
	virtual ITexture *addTexture(const io::path &name, IImage *image) = 0;
	virtual ITexture *addArrayTexture(const io::path &name, IImage *const *images, u32 count) = 0;
	virtual ITexture *addTextureCubemap(const io::path &name, IImage *imagePosX,
			IImage *imageNegX, IImage *imagePosY, IImage *imageNegY, IImage *imagePosZ,
			IImage *imageNegZ) = 0;
	virtual ITexture *addTextureCubemap(u32 sideLen, const io::path &name,
			ECOLOR_FORMAT format = ECF_A8R8G8B8) = 0;
	virtual ITexture *addRenderTargetTexture(const core::dimension2d<u32> &size,
			const io::path &name = "rt", ECOLOR_FORMAT format = ECF_UNKNOWN) = 0;
	virtual ITexture *addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa,
			const io::path &name = "rt", ECOLOR_FORMAT format = ECF_UNKNOWN) = 0;
	virtual ITexture *addRenderTargetTextureCubemap(u32 sideLen,
			const io::path &name = "rt", ECOLOR_FORMAT format = ECF_UNKNOWN) = 0;
	virtual void removeTexture(ITexture *texture) = 0;
	virtual void removeAllTextures() = 0;
	virtual ITexture *findTexture(const io::path &filename) = 0;

	// Render targets: the driver keeps one reference to each.
	virtual IRenderTarget *addRenderTarget() = 0;
	virtual void removeRenderTarget(IRenderTarget *renderTarget) = 0;
	virtual void removeAllRenderTargets() = 0;
	virtual void blitRenderTarget(IRenderTarget *from, IRenderTarget *to) = 0;
	virtual bool setRenderTargetEx(IRenderTarget *target, u16 clearFlag, SColor clearColor = SColor(0),
			f32 clearDepth = 1.f, u8 clearStencil = 0) = 0;
	virtual bool setRenderTarget(ITexture *texture, u16 clearFlag = ECBF_COLOR | ECBF_DEPTH,
			SColor clearColor = SColor(0), f32 clearDepth = 1.f, u8 clearStencil = 0) = 0;

	virtual void setViewPort(const core::rect<s32> &area) = 0;
	virtual const core::rect<s32> &getViewPort() const = 0;

	virtual void drawVertexPrimitiveList(const void *vertices, u32 vertexCount,
			const void *indexList, u32 primCount, E_VERTEX_TYPE vType,
			scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType) = 0;
	virtual void draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount,
			const void *indexList, u32 primCount, E_VERTEX_TYPE vType,
			scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType) = 0;
	virtual void draw3DLine(const core::vector3d<f32> &start, const core::vector3d<f32> &end,
			SColor color = SColor(0xffffffff)) = 0;
	virtual void draw3DBox(const core::aabbox3d<f32> &box, SColor color = SColor(0xffffffff)) = 0;
	virtual void draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
			bool useAlphaChannelOfTexture = false) = 0;
	virtual void draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect = nullptr,
			SColor color = SColor(0xffffffff), bool useAlphaChannelOfTexture = false) = 0;
	virtual void draw2DImageBatch(const ITexture *texture,
			const core::array<core::vector2d<s32>> &positions,
			const core::array<core::rect<s32>> &sourceRects,
			const core::rect<s32> *clipRect = nullptr, SColor color = SColor(0xffffffff),
			bool useAlphaChannelOfTexture = false) = 0;
	virtual void draw2DImage(const ITexture *texture, const core::rect<s32> &destRect,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect = nullptr,
			const SColor *const colors = nullptr, bool useAlphaChannelOfTexture = false) = 0;
	virtual void draw2DRectangle(SColor color, const core::rect<s32> &pos,
			const core::rect<s32> *clip = nullptr) = 0;
	virtual void draw2DRectangle(const core::rect<s32> &pos, SColor colorLeftUp,
			SColor colorRightUp, SColor colorLeftDown, SColor colorRightDown,
			const core::rect<s32> *clip = nullptr) = 0;
	virtual void draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end,
			SColor color = SColor(0xffffffff)) = 0;
	virtual void drawMeshBuffer(const scene::IMeshBuffer *mb) = 0;
	virtual void drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib,
			u32 primCount, scene::E_PRIMITIVE_TYPE pType) = 0;
	virtual void drawMeshBufferNormals(const scene::IMeshBuffer *mb, f32 length = 10.f,
			SColor color = SColor(0xffffffff)) = 0;

	virtual void setFog(SColor color = SColor(0, 255, 255, 255), E_FOG_TYPE fogType = EFT_FOG_LINEAR,
			f32 start = 50.0f, f32 end = 100.0f, f32 density = 0.01f, bool pixelFog = false,
			bool rangeFog = false) = 0;
	virtual void getFog(SColor &color, E_FOG_TYPE &fogType, f32 &start, f32 &end,
			f32 &density, bool &pixelFog, bool &rangeFog) = 0;

	virtual const core::dimension2d<u32> &getScreenSize() const = 0;
	virtual const core::dimension2d<u32> &getCurrentRenderTargetSize() const = 0;
	virtual const SFrameStats &getFrameStats() const = 0;
	virtual const char *getName() const = 0;

	// Asked before the built-in ones; null is ignored.
	virtual void addExternalImageLoader(IImageLoader *loader) = 0;
	virtual void addExternalImageWriter(IImageWriter *writer) = 0;

	virtual SDriverLimits getLimits() const = 0;

	virtual void setTextureCreationFlag(E_TEXTURE_CREATION_FLAG flag, bool enabled = true) = 0;
	virtual bool getTextureCreationFlag(E_TEXTURE_CREATION_FLAG flag) const = 0;

	// Decodes the file with the first image loader that takes it; null
	// when none does. The caller owns the image.
	virtual IImage *createImageFromFile(const io::path &filename) = 0;
	virtual IImage *createImageFromFile(io::IReadFile *file) = 0;

	// Creates the file and offers it to the image writers that take the
	// name's extension, the latest registered first, until one writes it.
	// param is the JPEG quality (0 meaning 75); the PNG writer ignores it.
	virtual bool writeImageToFile(IImage *image, const io::path &filename,
			u32 param = 0) = 0;
	virtual bool writeImageToFile(IImage *image, io::IWriteFile *file, u32 param = 0) = 0;

	// An image over data: with ownForeignMemory the image uses data itself
	// (freed with array delete when deleteMemory is set), otherwise a copy.
	// Null when the size is refused.
	virtual IImage *createImageFromData(ECOLOR_FORMAT format,
			const core::dimension2d<u32> &size, void *data,
			bool ownForeignMemory = false, bool deleteMemory = true) = 0;

	// A new image of that format and size owned by the caller, or null.
	virtual IImage *createImage(ECOLOR_FORMAT format,
			const core::dimension2d<u32> &size) = 0;
	// A copy of a region of the texture's pixels, or null when the texture
	// cannot be read or the region lies outside it.
	virtual IImage *createImage(ITexture *texture, const core::vector2d<s32> &pos,
			const core::dimension2d<u32> &size) = 0;

	virtual void OnResize(const core::dimension2d<u32> &size) = 0;

	virtual s32 addMaterialRenderer(IMaterialRenderer *renderer, const c8 *name = nullptr) = 0;
	virtual IMaterialRenderer *getMaterialRenderer(u32 idx) const = 0;
	virtual u32 getMaterialRendererCount() const = 0;
	virtual const c8 *getMaterialRendererName(u32 idx) const = 0;
	virtual void swapMaterialRenderers(u32 idx1, u32 idx2, bool swapNames = true) = 0;

	virtual const SExposedVideoData &getExposedVideoData() = 0;
	virtual E_DRIVER_TYPE getDriverType() const = 0;
	virtual IGPUProgrammingServices *getGPUProgrammingServices() = 0;
	virtual scene::IMeshManipulator *getMeshManipulator() = 0;

	virtual void clearBuffers(u16 flag, SColor color = SColor(255, 0, 0, 0), f32 depth = 1.f,
			u8 stencil = 0) = 0;

	// The frame buffer of the current render target, top row first, as a
	// new image owned by the caller; null when the driver cannot read it.
	virtual IImage *createScreenShot() = 0;

	// Buffers worth a copy on the graphics card get one, kept while used:
	// a link unused for 1,500 frames, or whose buffer only the link still
	// holds, is deleted at a frame's end.
	virtual void updateHardwareBuffer(const scene::HWBuffer *buffer) = 0;
	virtual void removeHardwareBuffer(const scene::HWBuffer *buffer) = 0;
	virtual void removeAllHardwareBuffers() = 0;
	virtual void setMinHardwareBufferVertexCount(u32 count) = 0;

	// One query per node, drawing mesh (null: the node's own mesh, for
	// mesh and animated mesh nodes). The query holds node and mesh; it
	// ends with removeOcclusionQuery, after 1,000 frames without a run,
	// or once the query is the node's last holder.
	virtual void addOcclusionQuery(scene::ISceneNode *node, const scene::IMesh *mesh = nullptr) = 0;
	virtual void removeOcclusionQuery(scene::ISceneNode *node) = 0;
	virtual void removeAllOcclusionQueries() = 0;
	// visible: draw the query mesh with its materials rather than with
	// colour and depth writes off.
	virtual void runOcclusionQuery(scene::ISceneNode *node, bool visible = false) = 0;
	virtual void runAllOcclusionQueries(bool visible = false) = 0;
	virtual void updateOcclusionQuery(scene::ISceneNode *node, bool block = true) = 0;
	virtual void updateAllOcclusionQueries(bool block = true) = 0;
	// Samples that passed at the last update; 0xFFFFFFFF when unknown.
	virtual u32 getOcclusionQueryResult(const scene::ISceneNode *node) const = 0;

	// Counting queries the caller owns by number, for draws whose passing
	// samples decide what else to draw: createSamplesQuery gives 0 when
	// the driver has none. Between begin and end the samples of every draw
	// that pass the depth test are counted; samplesQueryResult reads the
	// count, with wait false only when it is ready (false otherwise), with
	// wait true after the draws before it are done.
	virtual u32 createSamplesQuery() = 0;
	virtual void deleteSamplesQuery(u32 query) = 0;
	virtual void beginSamplesQuery(u32 query) = 0;
	virtual void endSamplesQuery() = 0;
	virtual bool samplesQueryResult(u32 query, bool wait, u32 &samples) = 0;
	virtual SOverrideMaterial &getOverrideMaterial() = 0;
	virtual SMaterial &getMaterial2D() = 0;
	virtual void enableMaterial2D(bool enable = true) = 0;
	virtual core::string<c8> getVendorInfo() = 0;
	virtual void setAllowZWriteOnTransparent(bool flag) = 0;
	virtual bool queryTextureFormat(ECOLOR_FORMAT format) const = 0;
	virtual bool needsTransparentRenderPass(const SMaterial &material) const = 0;
};

} // namespace video
} // namespace engine
