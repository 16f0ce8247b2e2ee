// The null driver's bookkeeping: frames, fog, viewport, drawing fallbacks,
// render targets, material renderers and shader materials from files.
#include "engine/video/null_driver.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "engine/os/logger.h"
#include "engine/video/image.h"

namespace engine
{
namespace video
{

CNullDriver::CNullDriver(io::IFileSystem *io, const core::dimension2d<u32> &screenSize) :
	FileSystem(io), ViewPort(0, 0, 0, 0), ScreenSize(screenSize)
{
	setFog();
	setTextureCreationFlag(ETCF_ALWAYS_32_BIT, true);
	setTextureCreationFlag(ETCF_CREATE_MIP_MAPS, true);
	setTextureCreationFlag(ETCF_ALLOW_MEMORY_COPY, false);
	ViewPort = core::rect<s32>(0, 0, static_cast<s32>(screenSize.Width),
			static_cast<s32>(screenSize.Height));

	MeshManipulator = scene::createMeshManipulator();
	if (FileSystem)
		FileSystem->grab();

	// Tried last to first: JPEG, then PNG, then TGA.
	SurfaceLoader.push_back(createImageLoaderTGA());
	SurfaceLoader.push_back(createImageLoaderPNG());
	SurfaceLoader.push_back(createImageLoaderJPG());
	SurfaceWriter.push_back(createImageWriterJPG());
	SurfaceWriter.push_back(createImageWriterPNG());

	for (bool &enabled : FeatureEnabled)
		enabled = true;

	InitMaterial2D.DepthFunc = ECFN_DISABLED;
	InitMaterial2D.AntiAliasing = EAAM_OFF;
	InitMaterial2D.DepthWrite = EZW_OFF;
	InitMaterial2D.UseMipMaps = false;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
		SMaterialLayer &layer = InitMaterial2D.Layers[i];
		layer.WrapU = ETC_REPEAT;
		layer.WrapV = ETC_REPEAT;
		layer.WrapW = ETC_REPEAT;
		layer.MinFilter = ETMINF_NEAREST_MIPMAP_NEAREST;
		layer.MagFilter = ETMAGF_NEAREST;
	}
	OverrideMaterial2D = InitMaterial2D;
}

CNullDriver::~CNullDriver()
{
	if (FileSystem)
		FileSystem->drop();
	if (MeshManipulator)
		MeshManipulator->drop();
	removeAllRenderTargets();
	deleteAllTextures();
	for (u32 i = 0; i < SurfaceLoader.size(); ++i)
		SurfaceLoader[i]->drop();
	for (u32 i = 0; i < SurfaceWriter.size(); ++i)
		SurfaceWriter[i]->drop();
	deleteMaterialRenders();
	removeAllHardwareBuffers();
	// The queries drop their nodes and meshes as the members go.
}

bool CNullDriver::beginScene(u16, SColor, f32, u8, const SExposedVideoData &, core::rect<s32> *)
{
	FrameStats = {};
	return true;
}

bool CNullDriver::endScene()
{
	expireHardwareBuffers();
	updateAllOcclusionQueries(true);
	return true;
}

void CNullDriver::setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat)
{
	if (state < ETS_COUNT)
		LastTransforms[state] = mat;
}

void CNullDriver::disableFeature(E_VIDEO_DRIVER_FEATURE feature, bool flag)
{
	if (feature >= EVDF_COUNT) {
		static bool reported = false;
		if (!reported) {
			reported = true;
			char text[96];
			std::snprintf(text, sizeof(text), "Ignoring unknown video driver feature %u",
					static_cast<unsigned>(feature));
			os::Printer::log(text, ELL_DEBUG);
		}
		return;
	}
	FeatureEnabled[feature] = !flag;
}

void CNullDriver::removeRenderTarget(IRenderTarget *renderTarget)
{
	if (!renderTarget)
		return;
	for (u32 i = 0; i < RenderTargets.size(); ++i) {
		if (RenderTargets[i] == renderTarget) {
			if (SharedRenderTarget == renderTarget)
				SharedRenderTarget = nullptr;
			if (CurrentRenderTarget == renderTarget)
				CurrentRenderTarget = nullptr;
			RenderTargets[i]->drop();
			RenderTargets.erase(i);
			return;
		}
	}
}

void CNullDriver::removeAllRenderTargets()
{
	for (u32 i = 0; i < RenderTargets.size(); ++i)
		RenderTargets[i]->drop();
	RenderTargets.clear();
	SharedRenderTarget = nullptr;
	CurrentRenderTarget = nullptr;
}

bool CNullDriver::setRenderTarget(ITexture *texture, u16 clearFlag, SColor clearColor,
		f32 clearDepth, u8 clearStencil)
{
	if (!texture)
		return setRenderTargetEx(nullptr, clearFlag, clearColor, clearDepth, clearStencil);

	// A driver without render targets (the null driver) cannot bind the
	// texture: say so once and leave everything as it was.
	if (!SharedRenderTarget)
		SharedRenderTarget = addRenderTarget();
	if (!SharedRenderTarget) {
		os::Printer::log("Could not set render target: this driver has no render targets",
				texture->getName().getPath(), ELL_WARNING);
		return false;
	}

	ITexture *depthTexture = nullptr;
	for (u32 i = 0; i < SharedDepthTextures.size(); ++i) {
		if (SharedDepthTextures[i]->getSize() == texture->getSize()) {
			depthTexture = SharedDepthTextures[i];
			break;
		}
	}
	if (!depthTexture) {
		depthTexture = addRenderTargetTexture(texture->getSize(), "ENGINE_DEPTH_STENCIL", ECF_D24S8);
		if (!depthTexture) {
			os::Printer::log("Could not set render target: no depth-stencil texture",
					texture->getName().getPath(), ELL_WARNING);
			return false;
		}
		SharedDepthTextures.push_back(depthTexture);
	}
	ITexture *colour[1] = {texture};
	SharedRenderTarget->setTextures(colour, 1, depthTexture);
	return setRenderTargetEx(SharedRenderTarget, clearFlag, clearColor, clearDepth, clearStencil);
}

void CNullDriver::drawVertexPrimitiveList(const void *, u32 vertexCount, const void *,
		u32 primCount, E_VERTEX_TYPE, scene::E_PRIMITIVE_TYPE, E_INDEX_TYPE iType)
{
	if (iType == EIT_16BIT && vertexCount > 65536)
		os::Printer::log("Too many vertices for 16bit index type, render artifacts may occur.");
	++FrameStats.Drawcalls;
	FrameStats.PrimitivesDrawn += primCount;
}

void CNullDriver::draw2DVertexPrimitiveList(const void *vertices, u32 vertexCount,
		const void *indexList, u32 primCount, E_VERTEX_TYPE vType,
		scene::E_PRIMITIVE_TYPE pType, E_INDEX_TYPE iType)
{
	CNullDriver::drawVertexPrimitiveList(vertices, vertexCount, indexList, primCount, vType,
			pType, iType);
}

void CNullDriver::draw3DBox(const core::aabbox3d<f32> &box, SColor color)
{
	const core::vector3d<f32> c = box.getCenter();
	const core::vector3d<f32> e = (box.MaxEdge - box.MinEdge) / 2.f;
	S3DVertex v[8];
	for (u32 i = 0; i < 8; ++i) {
		v[i].Pos.set((i & 4) ? c.X + e.X : c.X - e.X, (i & 1) ? c.Y + e.Y : c.Y - e.Y,
				(i & 2) ? c.Z + e.Z : c.Z - e.Z);
		v[i].Normal.set(0, 0, 0);
		v[i].TCoords.set(0, 0);
		v[i].Color = color;
	}
	static const u16 k_box_edge_indices[24] = {5, 1, 1, 3, 3, 7, 7, 5, 0, 2, 2, 6, 6, 4, 4, 0,
			1, 0, 3, 2, 7, 6, 5, 4};
	drawVertexPrimitiveList(v, 8, k_box_edge_indices, 12, EVT_STANDARD, scene::EPT_LINES,
			EIT_16BIT);
}

void CNullDriver::draw2DImage(const ITexture *texture, const core::vector2d<s32> &destPos,
		bool useAlphaChannelOfTexture)
{
	if (!texture)
		return;
	const core::dimension2d<u32> &size = texture->getOriginalSize();
	draw2DImage(texture, destPos,
			core::rect<s32>(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height)),
			nullptr, SColor(0xffffffff), useAlphaChannelOfTexture);
}

void CNullDriver::draw2DImageBatch(const ITexture *texture,
		const core::array<core::vector2d<s32>> &positions,
		const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect,
		SColor color, bool useAlphaChannelOfTexture)
{
	const u32 n = positions.size() < sourceRects.size() ? positions.size() : sourceRects.size();
	for (u32 i = 0; i < n; ++i)
		draw2DImage(texture, positions[i], sourceRects[i], clipRect, color,
				useAlphaChannelOfTexture);
}

void CNullDriver::draw2DImage(const ITexture *texture, const core::rect<s32> &destRect,
		const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect,
		const SColor *const colors, bool useAlphaChannelOfTexture)
{
	if (destRect.LowerRightCorner.X < destRect.UpperLeftCorner.X ||
			destRect.LowerRightCorner.Y < destRect.UpperLeftCorner.Y)
		return;
	draw2DImage(texture, destRect.UpperLeftCorner, sourceRect, clipRect,
			colors ? colors[0] : SColor(0xffffffff), useAlphaChannelOfTexture);
}

void CNullDriver::draw2DRectangle(SColor color, const core::rect<s32> &pos,
		const core::rect<s32> *clip)
{
	draw2DRectangle(pos, color, color, color, color, clip);
}

void CNullDriver::drawMeshBuffer(const scene::IMeshBuffer *mb)
{
	if (!mb)
		return;
	const u32 primCount = scene::getPrimitiveCountOf(mb->getPrimitiveType(), mb->getIndexCount());
	drawBuffers(mb->getVertexBuffer(), mb->getIndexBuffer(), primCount, mb->getPrimitiveType());
}

void CNullDriver::drawBuffers(const scene::IVertexBuffer *vb, const scene::IIndexBuffer *ib,
		u32 primCount, scene::E_PRIMITIVE_TYPE pType)
{
	if (!vb || !ib)
		return;
	drawVertexPrimitiveList(vb->getData(), vb->getCount(), ib->getData(), primCount,
			vb->getType(), pType, ib->getType());
}

void CNullDriver::drawMeshBufferNormals(const scene::IMeshBuffer *mb, f32 length, SColor color)
{
	if (!mb)
		return;
	const scene::IVertexBuffer *vb = mb->getVertexBuffer();
	for (u32 i = 0; i < vb->getCount(); ++i) {
		const core::vector3d<f32> &pos = vb->getPosition(i);
		draw3DLine(pos, pos + vb->getNormal(i) * length, color);
	}
}

void CNullDriver::setFog(SColor color, E_FOG_TYPE fogType, f32 start, f32 end, f32 density,
		bool pixelFog, bool rangeFog)
{
	FogColor = color;
	FogType = fogType;
	FogStart = start;
	FogEnd = end;
	FogDensity = density;
	PixelFog = pixelFog;
	RangeFog = rangeFog;
}

void CNullDriver::getFog(SColor &color, E_FOG_TYPE &fogType, f32 &start, f32 &end,
		f32 &density, bool &pixelFog, bool &rangeFog)
{
	color = FogColor;
	fogType = FogType;
	start = FogStart;
	end = FogEnd;
	density = FogDensity;
	pixelFog = PixelFog;
	rangeFog = RangeFog;
}

const core::dimension2d<u32> &CNullDriver::getCurrentRenderTargetSize() const
{
	return CurrentRenderTargetSize.Width != 0 ? CurrentRenderTargetSize : ScreenSize;
}

void CNullDriver::addExternalImageLoader(IImageLoader *loader)
{
	if (!loader)
		return;
	loader->grab();
	SurfaceLoader.push_back(loader);
}

void CNullDriver::addExternalImageWriter(IImageWriter *writer)
{
	if (!writer)
		return;
	writer->grab();
	SurfaceWriter.push_back(writer);
}

SDriverLimits CNullDriver::getLimits() const
{
	SDriverLimits limits;
	limits.MaxPrimitiveCount = 0xFFFFFFFF;
	limits.MaxTextureSize = 0x10000;
	limits.MaxArrayTextureLayers = 0;
	return limits;
}

void CNullDriver::OnResize(const core::dimension2d<u32> &size)
{
	if (ViewPort.getWidth() == static_cast<s32>(ScreenSize.Width) &&
			ViewPort.getHeight() == static_cast<s32>(ScreenSize.Height))
		ViewPort = core::rect<s32>(0, 0, static_cast<s32>(size.Width),
				static_cast<s32>(size.Height));
	ScreenSize = size;
}

s32 CNullDriver::addMaterialRenderer(IMaterialRenderer *renderer, const c8 *name)
{
	if (!renderer)
		return -1;
	SMaterialRenderer entry;
	if (name)
		entry.Name = name;
	else if (MaterialRenderers.size() < 5)
		entry.Name = sBuiltInMaterialTypeNames[MaterialRenderers.size()];
	entry.Renderer = renderer;
	renderer->grab();
	MaterialRenderers.push_back(entry);
	return static_cast<s32>(MaterialRenderers.size() - 1);
}

IMaterialRenderer *CNullDriver::getMaterialRenderer(u32 idx) const
{
	return idx < MaterialRenderers.size() ? MaterialRenderers[idx].Renderer : nullptr;
}

const c8 *CNullDriver::getMaterialRendererName(u32 idx) const
{
	return idx < MaterialRenderers.size() ? MaterialRenderers[idx].Name.c_str() : nullptr;
}

void CNullDriver::swapMaterialRenderers(u32 idx1, u32 idx2, bool swapNames)
{
	if (idx1 >= MaterialRenderers.size() || idx2 >= MaterialRenderers.size())
		return;
	std::swap(MaterialRenderers[idx1].Renderer, MaterialRenderers[idx2].Renderer);
	if (swapNames)
		std::swap(MaterialRenderers[idx1].Name, MaterialRenderers[idx2].Name);
}

bool CNullDriver::needsTransparentRenderPass(const SMaterial &material) const
{
	if (material.MaterialType < 0)
		return false;
	const IMaterialRenderer *renderer = getMaterialRenderer(static_cast<u32>(material.MaterialType));
	return renderer && renderer->isTransparent();
}

s32 CNullDriver::addHighLevelShaderMaterial(const c8 *, const c8 *, const c8 *, const c8 *,
		scene::E_PRIMITIVE_TYPE, scene::E_PRIMITIVE_TYPE, u32, IShaderConstantSetCallBack *,
		E_MATERIAL_TYPE, s32)
{
	os::Printer::log("Shader materials not available in this driver", ELL_ERROR);
	return -1;
}

s32 CNullDriver::addHighLevelShaderMaterialFromFiles(const io::path &vertexShaderProgramFileName,
		const io::path &pixelShaderProgramFileName, const io::path &geometryShaderProgramFileName,
		const c8 *shaderName, scene::E_PRIMITIVE_TYPE inType, scene::E_PRIMITIVE_TYPE outType,
		u32 verticesOut, IShaderConstantSetCallBack *callback, E_MATERIAL_TYPE baseMaterial,
		s32 userData)
{
	auto openProgram = [this](const io::path &name, const c8 *failure) -> io::IReadFile * {
		if (name.size() == 0)
			return nullptr;
		io::IReadFile *file = FileSystem ? FileSystem->createAndOpenFile(name) : nullptr;
		if (!file)
			os::Printer::log(failure, name, ELL_WARNING);
		return file;
	};
	io::IReadFile *vsfile = openProgram(vertexShaderProgramFileName,
			"Could not open vertex shader program file");
	io::IReadFile *psfile = openProgram(pixelShaderProgramFileName,
			"Could not open pixel shader program file");
	io::IReadFile *gsfile = openProgram(geometryShaderProgramFileName,
			"Could not open geometry shader program file");
	const s32 result = addHighLevelShaderMaterialFromFiles(vsfile, psfile, gsfile, shaderName,
			inType, outType, verticesOut, callback, baseMaterial, userData);
	if (vsfile)
		vsfile->drop();
	if (psfile)
		psfile->drop();
	if (gsfile)
		gsfile->drop();
	return result;
}

s32 CNullDriver::addHighLevelShaderMaterialFromFiles(io::IReadFile *vertexShaderProgram,
		io::IReadFile *pixelShaderProgram, io::IReadFile *geometryShaderProgram,
		const c8 *shaderName, scene::E_PRIMITIVE_TYPE inType, scene::E_PRIMITIVE_TYPE outType,
		u32 verticesOut, IShaderConstantSetCallBack *callback, E_MATERIAL_TYPE baseMaterial,
		s32 userData)
{
	// The same file may serve several stages: read each from its start.
	// A file that cannot be read whole counts as absent.
	auto readProgram = [](io::IReadFile *file) -> std::unique_ptr<c8[]> {
		if (!file || file->getSize() <= 0)
			return nullptr;
		const long size = file->getSize();
		std::unique_ptr<c8[]> text(new c8[static_cast<size_t>(size) + 1]);
		file->seek(0);
		if (file->read(text.get(), static_cast<size_t>(size)) != static_cast<size_t>(size)) {
			os::Printer::log("Could not read shader program file", file->getFileName(), ELL_WARNING);
			return nullptr;
		}
		text[size] = 0;
		return text;
	};
	std::unique_ptr<c8[]> vs = readProgram(vertexShaderProgram);
	std::unique_ptr<c8[]> ps = readProgram(pixelShaderProgram);
	std::unique_ptr<c8[]> gs = readProgram(geometryShaderProgram);
	return addHighLevelShaderMaterial(vs.get(), ps.get(), gs.get(), shaderName, inType, outType,
			verticesOut, callback, baseMaterial, userData);
}

void CNullDriver::deleteShaderMaterial(s32 material)
{
	if (material < 5 || static_cast<size_t>(material) >= MaterialRenderers.size())
		return;
	MaterialRenderers[material].Renderer->drop();
	if (static_cast<size_t>(material) == MaterialRenderers.size() - 1) {
		MaterialRenderers.pop_back();
		return;
	}
	// Later material types keep their numbers: a plain renderer holds the
	// place.
	MaterialRenderers[material].Renderer = new IMaterialRenderer();
	MaterialRenderers[material].Name = "";
}

bool CNullDriver::checkPrimitiveCount(u32 primitiveCount) const
{
	const u32 limit = getLimits().MaxPrimitiveCount;
	if (primitiveCount <= limit)
		return true;
	char text[128];
	std::snprintf(text, sizeof(text), "Could not draw triangles, too many primitives(%u), maximum is %u.",
			primitiveCount, limit);
	os::Printer::log(text, ELL_ERROR);
	return false;
}

void CNullDriver::deleteMaterialRenders()
{
	for (SMaterialRenderer &entry : MaterialRenderers)
		entry.Renderer->drop();
	MaterialRenderers.clear();
}

s32 CNullDriver::addAndDropMaterialRenderer(IMaterialRenderer *renderer)
{
	const s32 id = addMaterialRenderer(renderer);
	if (renderer)
		renderer->drop();
	return id;
}

void CNullDriver::printVersion()
{
	core::string<c8> text("Using renderer: ");
	text += getName();
	os::Printer::log(text.c_str(), ELL_INFORMATION);
}

IVideoDriver *createNullDriver(io::IFileSystem *io, const core::dimension2d<u32> &screenSize)
{
	CNullDriver *driver = new CNullDriver(io, screenSize);
	// The five built-in material types, drawing nothing.
	for (u32 i = 0; i < 5; ++i)
		driver->addAndDropMaterialRenderer(new IMaterialRenderer());
	return driver;
}

} // namespace video
} // namespace engine
