// The video driver that draws nothing: the base the drawing drivers build
// on, and the driver of type EDT_NULL. It keeps all bookkeeping shared by
// every driver: frame statistics, transforms, fog, viewport, the texture
// registry and images, render targets and the material renderer table.
#pragma once

#include <vector>

#include "engine/core/array.h"
#include "engine/io/IFileSystem.h"
#include "engine/scene/IMeshManipulator.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IGPUProgrammingServices.h"
#include "engine/video/IMaterialRenderer.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/SMaterial.h"
#include "engine/video/SOverrideMaterial.h"
#include "engine/video/image_codecs.h"

namespace engine
{
namespace video
{

class CNullDriver : public IVideoDriver, public IGPUProgrammingServices
{
public:
	// Keeps a reference to the file system (may be null: then only the
	// forms taking file objects work).
	CNullDriver(io::IFileSystem *io, const core::dimension2d<u32> &screenSize);
	~CNullDriver() override;

	bool beginScene(u16 clearFlag, SColor clearColor, f32 clearDepth, u8 clearStencil,
			const SExposedVideoData &videoData, core::rect<s32> *sourceRect = nullptr) override;
	bool endScene() override;

	// The null driver has no features; a drawing driver consults
	// FeatureEnabled in its own answer.
	bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const override { return false; }
	// Numbers outside the feature table are ignored.
	void disableFeature(E_VIDEO_DRIVER_FEATURE feature, bool flag = true) override;

	// Draws nothing; the last matrix of each state is kept for
	// getLastTransform.
	void setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat) override;
	u32 getMaxJointTransforms() const override { return 0; }
	void setJointTransforms(const core::array<core::matrix4> &transforms) override {}
	const core::matrix4 &getTransform(E_TRANSFORMATION_STATE state) const override
	{
		return TransformationMatrix;
	}

	u32 getImageLoaderCount() const override { return SurfaceLoader.size(); }
	IImageLoader *getImageLoader(u32 n) override { return n < SurfaceLoader.size() ? SurfaceLoader[n] : nullptr; }
	u32 getImageWriterCount() const override { return SurfaceWriter.size(); }
	IImageWriter *getImageWriter(u32 n) override { return n < SurfaceWriter.size() ? SurfaceWriter[n] : nullptr; }

	void setMaterial(const SMaterial &material) override {}

	ITexture *getTexture(const io::path &filename) override;
	ITexture *getTexture(io::IReadFile *file) override;
	u32 getTextureCount() const override { return Textures.size(); }
	ITexture *addTexture(const core::dimension2d<u32> &size, const io::path &name,
			ECOLOR_FORMAT format = ECF_A8R8G8B8) override;
	ITexture *addTexture(const io::path &name, IImage *image) override;
	ITexture *addArrayTexture(const io::path &name, IImage *const *images, u32 count) override;
	ITexture *addTextureCubemap(const io::path &name, IImage *imagePosX, IImage *imageNegX,
			IImage *imagePosY, IImage *imageNegY, IImage *imagePosZ,
			IImage *imageNegZ) override;
	ITexture *addTextureCubemap(u32 sideLen, const io::path &name,
			ECOLOR_FORMAT format = ECF_A8R8G8B8) override;
	ITexture *addRenderTargetTexture(const core::dimension2d<u32> &size,
			const io::path &name = "rt", ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	ITexture *addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa,
			const io::path &name = "rt", ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	ITexture *addRenderTargetTextureCubemap(u32 sideLen, const io::path &name = "rt",
			ECOLOR_FORMAT format = ECF_UNKNOWN) override;
	void removeTexture(ITexture *texture) override;
	void removeAllTextures() override;
	ITexture *findTexture(const io::path &filename) override;

	IRenderTarget *addRenderTarget() override { return nullptr; }
	void removeRenderTarget(IRenderTarget *renderTarget) override;
	void removeAllRenderTargets() override;
	void blitRenderTarget(IRenderTarget *from, IRenderTarget *to) override {}
	bool setRenderTargetEx(IRenderTarget *target, u16 clearFlag, SColor clearColor = SColor(0),
			f32 clearDepth = 1.f, u8 clearStencil = 0) override { return false; }
	bool setRenderTarget(ITexture *texture, u16 clearFlag = ECBF_COLOR | ECBF_DEPTH,
			SColor clearColor = SColor(0), f32 clearDepth = 1.f, u8 clearStencil = 0) override;

	void setViewPort(const core::rect<s32> &area) override {}
	const core::rect<s32> &getViewPort() const override { return ViewPort; }

	void drawVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
			u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType,
			E_INDEX_TYPE iType) override;
	void draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount, const void *indexList,
			u32 primCount, E_VERTEX_TYPE vType, scene::E_PRIMITIVE_TYPE pType,
			E_INDEX_TYPE iType) override;
	void draw3DLine(const core::vector3d<f32> &start, const core::vector3d<f32> &end,
			SColor color = SColor(0xffffffff)) override {}
	void draw3DBox(const core::aabbox3d<f32> &box, SColor color = SColor(0xffffffff)) override;
	void draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
			bool useAlphaChannelOfTexture = false) override;
	void draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect = nullptr,
			SColor color = SColor(0xffffffff), bool useAlphaChannelOfTexture = false) override {}
	void draw2DImageBatch(const ITexture *texture,
			const core::array<core::vector2d<s32>> &positions,
			const core::array<core::rect<s32>> &sourceRects,
			const core::rect<s32> *clipRect = nullptr, SColor color = SColor(0xffffffff),
			bool useAlphaChannelOfTexture = false) override;
	void draw2DImage(const ITexture *texture, const core::rect<s32> &destRect,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect = nullptr,
			const SColor *const colors = nullptr, bool useAlphaChannelOfTexture = false) override;
	void draw2DRectangle(SColor color, const core::rect<s32> &pos,
			const core::rect<s32> *clip = nullptr) override;
	void draw2DRectangle(const core::rect<s32> &pos, SColor colorLeftUp, SColor colorRightUp,
			SColor colorLeftDown, SColor colorRightDown,
			const core::rect<s32> *clip = nullptr) override {}
	void draw2DLine(const core::vector2d<s32> &start, const core::vector2d<s32> &end,
			SColor color = SColor(0xffffffff)) override {}
	void drawMeshBuffer(const scene::IMeshBuffer *mb) override;
	void drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib,
			u32 primCount, scene::E_PRIMITIVE_TYPE pType) override;
	void drawMeshBufferNormals(const scene::IMeshBuffer *mb, f32 length = 10.f,
			SColor color = SColor(0xffffffff)) override;

	void setFog(SColor color = SColor(0, 255, 255, 255), E_FOG_TYPE fogType = EFT_FOG_LINEAR,
			f32 start = 50.0f, f32 end = 100.0f, f32 density = 0.01f, bool pixelFog = false,
			bool rangeFog = false) override;
	void getFog(SColor &color, E_FOG_TYPE &fogType, f32 &start, f32 &end, f32 &density,
			bool &pixelFog, bool &rangeFog) override;

	const core::dimension2d<u32> &getScreenSize() const override { return ScreenSize; }
	const core::dimension2d<u32> &getCurrentRenderTargetSize() const override;
	const SFrameStats &getFrameStats() const override { return FrameStats; }
	const char *getName() const override { return "Engine NullDevice"; }

	void addExternalImageLoader(IImageLoader *loader) override;
	void addExternalImageWriter(IImageWriter *writer) override;

	SDriverLimits getLimits() const override;

	void setTextureCreationFlag(E_TEXTURE_CREATION_FLAG flag, bool enabled = true) override;
	bool getTextureCreationFlag(E_TEXTURE_CREATION_FLAG flag) const override
	{
		return (TextureCreationFlags & flag) != 0;
	}

	IImage *createImageFromFile(const io::path &filename) override;
	IImage *createImageFromFile(io::IReadFile *file) override;
	bool writeImageToFile(IImage *image, const io::path &filename, u32 param = 0) override;
	bool writeImageToFile(IImage *image, io::IWriteFile *file, u32 param = 0) override;
	IImage *createImageFromData(ECOLOR_FORMAT format, const core::dimension2d<u32> &size,
			void *data, bool ownForeignMemory = false, bool deleteMemory = true) override;
	IImage *createImage(ECOLOR_FORMAT format, const core::dimension2d<u32> &size) override;
	// The region is limited to the texture; a region wholly outside it
	// gives null.
	IImage *createImage(ITexture *texture, const core::vector2d<s32> &pos,
			const core::dimension2d<u32> &size) override;

	// A viewport that covered the whole window keeps covering it.
	void OnResize(const core::dimension2d<u32> &size) override;

	s32 addMaterialRenderer(IMaterialRenderer *renderer, const c8 *name = nullptr) override;
	IMaterialRenderer *getMaterialRenderer(u32 idx) const override;
	u32 getMaterialRendererCount() const override { return static_cast<u32>(MaterialRenderers.size()); }
	// Null past the table.
	const c8 *getMaterialRendererName(u32 idx) const override;
	void swapMaterialRenderers(u32 idx1, u32 idx2, bool swapNames = true) override;

	const SExposedVideoData &getExposedVideoData() override { return ExposedData; }
	E_DRIVER_TYPE getDriverType() const override { return EDT_NULL; }
	IGPUProgrammingServices *getGPUProgrammingServices() override { return this; }
	scene::IMeshManipulator *getMeshManipulator() override { return MeshManipulator; }

	void clearBuffers(u16 flag, SColor color = SColor(255, 0, 0, 0), f32 depth = 1.f,
			u8 stencil = 0) override {}

	// A driver that draws nothing has no frame to read back.
	IImage *createScreenShot() override { return nullptr; }

	void updateHardwareBuffer(const scene::HWBuffer *buffer) override;
	void removeHardwareBuffer(const scene::HWBuffer *buffer) override;
	void removeAllHardwareBuffers() override;
	void setMinHardwareBufferVertexCount(u32 count) override { MinVertexCountForVBO = count; }

	void addOcclusionQuery(scene::ISceneNode *node, const scene::IMesh *mesh = nullptr) override;
	void removeOcclusionQuery(scene::ISceneNode *node) override;
	void removeAllOcclusionQueries() override;
	void runOcclusionQuery(scene::ISceneNode *node, bool visible = false) override;
	void runAllOcclusionQueries(bool visible = false) override;
	void updateOcclusionQuery(scene::ISceneNode *node, bool block = true) override {}
	void updateAllOcclusionQueries(bool block = true) override;
	// The null driver has no results.
	u32 getOcclusionQueryResult(const scene::ISceneNode *node) const override { return 0xFFFFFFFF; }
	// No counting queries here: callers draw everything.
	u32 createSamplesQuery() override { return 0; }
	void deleteSamplesQuery(u32 query) override {}
	void beginSamplesQuery(u32 query) override {}
	void endSamplesQuery() override {}
	bool samplesQueryResult(u32 query, bool wait, u32 &samples) override { return false; }
	SOverrideMaterial &getOverrideMaterial() override { return OverrideMaterial; }
	SMaterial &getMaterial2D() override { return OverrideMaterial2D; }
	void enableMaterial2D(bool enable = true) override { OverrideMaterial2DEnabled = enable; }
	core::string<c8> getVendorInfo() override { return "Not available on this driver."; }
	void setAllowZWriteOnTransparent(bool flag) override { AllowZWriteOnTransparent = flag; }
	bool queryTextureFormat(ECOLOR_FORMAT format) const override { return format == ECF_A8R8G8B8; }
	bool needsTransparentRenderPass(const SMaterial &material) const override;

	// Shader materials: the null driver has none (error, -1).
	s32 addHighLevelShaderMaterial(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
			const c8 *geometryShaderProgram, const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0) override;
	s32 addHighLevelShaderMaterialFromFiles(const io::path &vertexShaderProgramFileName,
			const io::path &pixelShaderProgramFileName,
			const io::path &geometryShaderProgramFileName, const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0) override;
	// Reads each present, non-empty file whole (files may repeat).
	s32 addHighLevelShaderMaterialFromFiles(io::IReadFile *vertexShaderProgram,
			io::IReadFile *pixelShaderProgram, io::IReadFile *geometryShaderProgram,
			const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0);
	void deleteShaderMaterial(s32 material) override;

	// A drawing driver's record of one buffer's copy on the graphics card.
	// It holds a reference on the buffer and is the buffer's Link while it
	// lives.
	struct SHWBufferLink
	{
		explicit SHWBufferLink(const scene::HWBuffer *buffer);
		virtual ~SHWBufferLink();
		SHWBufferLink(const SHWBufferLink &) = delete;
		SHWBufferLink &operator=(const SHWBufferLink &) = delete;

		// How many hold the buffer, this link included; 0 without one.
		s32 bufferReferenceCount() const;

		const scene::HWBuffer *Buffer;
		size_t ListPosition = static_cast<size_t>(-1);
		// The buffer's change counter at the last upload.
		u32 ChangedID = 0;
		// Frame ends since the last upload or use.
		u16 LastUsed = 0;

	private:
		const IReferenceCounted *BufferHolder;
	};

	// An occlusion query: the node it answers for and the mesh it draws,
	// both held.
	struct SOccQuery
	{
		SOccQuery(scene::ISceneNode *node, const scene::IMesh *mesh);
		SOccQuery(SOccQuery &&other) noexcept;
		SOccQuery &operator=(SOccQuery &&other) noexcept;
		~SOccQuery();

		scene::ISceneNode *Node = nullptr;
		const scene::IMesh *Mesh = nullptr;
		// The graphics card's query, made by a drawing driver.
		void *PID = nullptr;
		u32 Result = 0xFFFFFFFF;
		// Frames since the last run; 0xFFFFFFFF until the first.
		u32 Run = 0xFFFFFFFF;
	};

	// The link of a buffer worth one: its existing link or a new one (null
	// on the null driver, which makes none).
	virtual SHWBufferLink *getBufferLink(const scene::HWBuffer *buffer);
	// Uploads the buffer if it changed; the null driver has nowhere to.
	virtual bool updateHardwareBuffer(SHWBufferLink *link) { return false; }
	// A drawing driver frees its copy first, then calls this.
	virtual void deleteHardwareBuffer(SHWBufferLink *link);
	virtual SHWBufferLink *createHardwareBuffer(const scene::HWBuffer *buffer) { return nullptr; }
	// Never for the "never" hint; vertex buffers from MinVertexCountForVBO
	// vertices, index buffers from three times as many indices.
	virtual bool isHardwareBufferRecommend(const scene::HWBuffer *buffer);
	void registerHardwareBuffer(SHWBufferLink *link);
	// Run at every frame's end.
	void expireHardwareBuffers();
	u32 getHardwareBufferLinkCount() const { return static_cast<u32>(HWBufferList.size()); }
	u32 getOcclusionQueryCount() const { return OcclusionQueries.size(); }

	// The last matrix setTransform received for state (identity before).
	const core::matrix4 &getLastTransform(E_TRANSFORMATION_STATE state) const
	{
		return LastTransforms[state < ETS_COUNT ? state : ETS_VIEW];
	}

	// For the drawing drivers.
	bool checkPrimitiveCount(u32 primitiveCount) const;
	void deleteMaterialRenders();
	s32 addAndDropMaterialRenderer(IMaterialRenderer *renderer);
	void printVersion();
	IRenderTarget *getCurrentRenderTarget() const { return CurrentRenderTarget; }
	bool isFeatureEnabled(E_VIDEO_DRIVER_FEATURE feature) const
	{
		return feature < EVDF_COUNT && FeatureEnabled[feature];
	}

	// Grabs the texture and appends it to the registry (no check for an
	// existing entry of the same name).
	void addTexture(ITexture *texture);

protected:
	// Turns images into the driver's own texture (owned by the caller);
	// the null driver makes plain 2D and cube-map records.
	virtual ITexture *createDeviceDependentTexture(const io::path &name, E_TEXTURE_TYPE type,
			const core::array<IImage *> &images);
	// All images present and of the first one's format and size.
	bool checkImage(const core::array<IImage *> &images) const;
	ITexture *loadTextureFromFile(io::IReadFile *file, const io::path &hashName = "");
	void deleteAllTextures();

	struct SSurface
	{
		ITexture *Surface = nullptr;
		bool operator<(const SSurface &other) const
		{
			return Surface->getName().getInternalName() < other.Surface->getName().getInternalName();
		}
		bool operator==(const SSurface &other) const
		{
			return !(*this < other) && !(other < *this);
		}
	};

	struct SMaterialRenderer
	{
		core::string<c8> Name;
		IMaterialRenderer *Renderer = nullptr;
	};

	// The null driver's texture: sizes and names only, no pixels.
	class SDummyTexture : public ITexture
	{
	public:
		SDummyTexture(const io::path &name, E_TEXTURE_TYPE type) : ITexture(name, type) {}
		void setSize(const core::dimension2d<u32> &size)
		{
			SourceSize = size;
			Size = size;
		}
		void *lock(E_TEXTURE_LOCK_MODE, u32, u32, E_TEXTURE_LOCK_FLAGS) override { return nullptr; }
		void unlock() override {}
		void regenerateMipMapLevels() override {}
	};

	core::array<SSurface> Textures;
	core::array<IRenderTarget *> RenderTargets;
	IRenderTarget *SharedRenderTarget = nullptr;
	core::array<ITexture *> SharedDepthTextures;
	IRenderTarget *CurrentRenderTarget = nullptr;
	core::dimension2d<u32> CurrentRenderTargetSize;
	core::array<IImageLoader *> SurfaceLoader;
	core::array<IImageWriter *> SurfaceWriter;
	std::vector<SMaterialRenderer> MaterialRenderers;
	io::IFileSystem *FileSystem;
	scene::IMeshManipulator *MeshManipulator = nullptr;
	core::rect<s32> ViewPort;
	core::dimension2d<u32> ScreenSize;
	core::matrix4 TransformationMatrix;
	core::matrix4 LastTransforms[ETS_COUNT];
	std::vector<SHWBufferLink *> HWBufferList;
	core::array<SOccQuery> OcclusionQueries;
	SFrameStats FrameStats;
	u32 MinVertexCountForVBO = 500;
	u32 TextureCreationFlags = 0;
	f32 FogStart = 50.f;
	f32 FogEnd = 100.f;
	f32 FogDensity = 0.01f;
	SColor FogColor = SColor(0x00ffffff);
	SExposedVideoData ExposedData;
	SOverrideMaterial OverrideMaterial;
	SMaterial OverrideMaterial2D;
	SMaterial InitMaterial2D;
	bool OverrideMaterial2DEnabled = false;
	E_FOG_TYPE FogType = EFT_FOG_LINEAR;
	bool PixelFog = false;
	bool RangeFog = false;
	bool AllowZWriteOnTransparent = false;
	bool FeatureEnabled[EVDF_COUNT];
};

// The driver of type EDT_NULL (owned by the caller).
IVideoDriver *createNullDriver(io::IFileSystem *io, const core::dimension2d<u32> &screenSize);

} // namespace video
} // namespace engine
