// The fixed-function driver's life: creation on a new context, start-up
// into the state it mirrors, transforms, view port, fog, the colour-format
// table its textures are made with, and the textures and render targets
// built from the shared templates.
#include "engine/video/opengl_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/os/logger.h"
#include "engine/video/IContextManager.h"
#include "engine/video/IImage.h"
#include "engine/video/gl_procedures.h"
#include "engine/video/opengl_fixed_material_renderers.h"
#include "engine/video/opengl_glsl_material_renderer.h"

namespace engine
{
namespace video
{

namespace
{
// Errors read after the first before giving up on a context that keeps
// answering them.
constexpr int k_legacy_error_drain_limit = 64;
constexpr u32 k_legacy_max_primitive_count = 0x7FFFFFFF;

// What the shared templates and the state cache call through the
// process-wide table; every compatibility context from 1.3 on has them
// under one of their names.
bool hasLegacyTableEntries()
{
	return GL.glActiveTexture && GL.glBindTexture && GL.glBlendFunc && GL.glEnable && GL.glDisable &&
			GL.glColorMask && GL.glCullFace && GL.glDepthFunc && GL.glDepthMask && GL.glViewport &&
			GL.glGenTextures && GL.glDeleteTextures && GL.glTexImage2D && GL.glTexSubImage2D &&
			GL.glTexParameteri && GL.glGetTexImage && GL.glGetIntegerv && GL.glHint;
}

const char *glErrorName(GLenum error)
{
	switch (error) {
	case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
	case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
	case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
	case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
	case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
	case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
	case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
	default: return "GL error";
	}
}
} // namespace

COpenGLDriver::COpenGLDriver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager) :
	CNullDriver(io, params.WindowSize),
	GL11(openGL11Procedures()), AntiAlias(params.AntiAlias), Params(params), ContextManager(contextManager)
{
}

COpenGLDriver::~COpenGLDriver()
{
	deleteMaterialRenders();
	if (CacheHandler)
		CacheHandler->getTextureCache().clear();
	removeAllRenderTargets();
	removeAllTextures();
	removeAllOcclusionQueries();
	removeAllHardwareBuffers();
	CacheHandler.reset();
	if (ContextManager && HoldsContextManager) {
		if (OwnsContext) {
			ContextManager->destroyContext();
			ContextManager->destroySurface();
			ContextManager->terminate();
		}
		ContextManager->drop();
	}
}

std::string COpenGLDriver::driverNameFromVersion(const char *versionText)
{
	std::string name = std::string("OpenGL ") + (versionText ? versionText : "");
	const size_t blank = name.find(' ', 7);
	if (blank != std::string::npos)
		name.resize(blank);
	return name;
}

IVideoDriver *createOpenGLDriver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager)
{
	if (!contextManager)
		return nullptr;
	auto *driver = new COpenGLDriver(params, io, contextManager);
	if (!contextManager->generateSurface() || !contextManager->generateContext()) {
		driver->drop();
		return nullptr;
	}
	driver->OwnsContext = true;
	const SExposedVideoData context = contextManager->getContext();
	contextManager->activateContext(context, false);
	GL.LoadAllProcedures(contextManager);
	if (!driver->genericDriverInit()) {
		driver->drop();
		return nullptr;
	}
	return driver;
}

bool COpenGLDriver::genericDriverInit()
{
	if (ContextManager) {
		ContextManager->grab();
		HoldsContextManager = true;
		ExposedData = ContextManager->getContext();
	}
	// Without these every later call would go through null.
	if (!GL11.Complete) {
		os::Printer::log("OpenGL driver: the system OpenGL library (libGL.so.1) is missing or incomplete",
				ELL_ERROR);
		return false;
	}
	if (!hasLegacyTableEntries()) {
		os::Printer::log("OpenGL driver could not load the OpenGL entry points it needs", ELL_ERROR);
		return false;
	}
	const GLubyte *version = GL11.glGetString(GL_VERSION);
	Name = driverNameFromVersion(reinterpret_cast<const char *>(version));
	printVersion();
	const GLubyte *renderer = GL11.glGetString(GL_RENDERER);
	const GLubyte *vendor = GL11.glGetString(GL_VENDOR);
	if (renderer && vendor) {
		os::Printer::log(reinterpret_cast<const char *>(renderer), reinterpret_cast<const char *>(vendor),
				ELL_INFORMATION);
		VendorName = reinterpret_cast<const char *>(vendor);
	}
	initExtensions(ContextManager, Params.Stencilbuffer);
	BGRAVertexArrays = hasKnownExtension("GL_ARB_vertex_array_bgra") || hasKnownExtension("GL_EXT_vertex_array_bgra");
	AnisotropicFiltering = hasKnownExtension("GL_EXT_texture_filter_anisotropic");

	CacheHandler.reset();
	CacheHandler = std::make_unique<COpenGLCacheHandler>(this);

	if (queryFeature(EVDF_GLSL_SHADERS)) {
		// The handler keeps one digit after the point (GLSL 1.30 is 103);
		// GLSL versions always end in 0, so the text is written the way
		// the language names itself.
		char text[32];
		std::snprintf(text, sizeof text, "%u.%u0", ShaderLanguageVersion / 100u, ShaderLanguageVersion % 100u);
		os::Printer::log("GLSL version", text, ELL_INFORMATION);
	} else {
		os::Printer::log("GLSL not available.", ELL_INFORMATION);
	}
	GL11.glPixelStorei(GL_PACK_ALIGNMENT, 1);
	// Texture rows are handed over packed: with GL's default of 4 an RGB
	// image whose width is not a multiple of 4 would arrive skewed.
	GL11.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	for (u32 state = 0; state < ETS_COUNT; ++state)
		setTransform(static_cast<E_TRANSFORMATION_STATE>(state), core::IdentityMatrix);
	GL11.glClearDepth(1.0);
	GL11.glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
	GL11.glFrontFace(GL_CW);
	if (hasKnownExtension("GL_ARB_provoking_vertex") && glProvokingVertex)
		glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
	else if (glProvokingVertexEXT && hasKnownExtension("GL_EXT_provoking_vertex"))
		glProvokingVertexEXT(GL_FIRST_VERTEX_CONVENTION_EXT);

	const core::vector3d<f32> corners[4] = {{-1, 1, 0}, {1, 1, 0}, {1, -1, 0}, {-1, -1, 0}};
	const core::vector2d<f32> uvs[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
	for (u32 i = 0; i < 4; ++i)
		Quad2DVertices[i] = S3DVertex(corners[i], core::vector3d<f32>(0, 0, 0), SColor(0xFFFFFFFF), uvs[i]);

	createMaterialRenderers();
	setRenderStates3DMode();
	setFog(FogColor, FogType, FogStart, FogEnd, FogDensity, PixelFog, RangeFog);

	// (u, v) -> (u, 1 - v): render targets hold their rows bottom up.
	TextureFlipMatrix = core::matrix4();
	for (u32 i = 0; i < 16; ++i)
		TextureFlipMatrix[i] = 0.f;
	TextureFlipMatrix[0] = 1.f;
	TextureFlipMatrix[5] = -1.f;
	TextureFlipMatrix[9] = 1.f;
	TextureFlipMatrix[10] = 1.f;
	TextureFlipMatrix[15] = 1.f;
	ResetRenderStates = true;
	testGLError(__FILE__, __LINE__);
	return true;
}

void COpenGLDriver::createMaterialRenderers()
{
	addAndDropMaterialRenderer(new COpenGLMaterialRenderer_SOLID(this));
	addAndDropMaterialRenderer(new COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL(this));
	addAndDropMaterialRenderer(new COpenGLMaterialRenderer_TRANSPARENT_ALPHA_CHANNEL_REF(this));
	addAndDropMaterialRenderer(new COpenGLMaterialRenderer_TRANSPARENT_VERTEX_ALPHA(this));
	addAndDropMaterialRenderer(new COpenGLMaterialRenderer_ONETEXTURE_BLEND(this));
}

bool COpenGLDriver::beginScene(u16 clearFlag, SColor clearColor, f32 clearDepth, u8 clearStencil,
		const SExposedVideoData &videoData, core::rect<s32> *sourceRect)
{
	CNullDriver::beginScene(clearFlag, clearColor, clearDepth, clearStencil, videoData, sourceRect);
	if (ContextManager)
		ContextManager->activateContext(videoData, true);
	clearBuffers(clearFlag, clearColor, clearDepth, clearStencil);
	return true;
}

bool COpenGLDriver::endScene()
{
	CNullDriver::endScene();
	GL11.glFlush();
	return ContextManager ? ContextManager->swapBuffers() : false;
}

void COpenGLDriver::clearBuffers(u16 flag, SColor color, f32 depth, u8 stencil)
{
	if (!CacheHandler)
		return;
	GLbitfield mask = 0;
	const u8 colorMask = CacheHandler->getColorMask();
	const bool depthMask = CacheHandler->getDepthMask();
	if (flag & ECBF_COLOR) {
		CacheHandler->setColorMask(ECP_ALL);
		GL11.glClearColor(color.getRed() / 255.f, color.getGreen() / 255.f, color.getBlue() / 255.f,
				color.getAlpha() / 255.f);
		mask |= GL_COLOR_BUFFER_BIT;
	}
	if (flag & ECBF_DEPTH) {
		CacheHandler->setDepthMask(true);
		GL11.glClearDepth(depth);
		mask |= GL_DEPTH_BUFFER_BIT;
	}
	if (flag & ECBF_STENCIL) {
		GL11.glClearStencil(stencil);
		mask |= GL_STENCIL_BUFFER_BIT;
	}
	if (mask)
		GL11.glClear(mask);
	// Clearing must not change what the material left writable.
	CacheHandler->setColorMask(colorMask);
	CacheHandler->setDepthMask(depthMask);
}

bool COpenGLDriver::queryFeature(E_VIDEO_DRIVER_FEATURE feature) const
{
	if (!isFeatureEnabled(feature))
		return false;
	return COpenGLExtensionHandler::queryFeature(feature);
}

void COpenGLDriver::disableFeature(E_VIDEO_DRIVER_FEATURE feature, bool flag)
{
	CNullDriver::disableFeature(feature, flag);
	if (feature != EVDF_SEAMLESS_CUBE_MAPS || !CacheHandler)
		return;
	if (queryFeature(EVDF_SEAMLESS_CUBE_MAPS))
		GL11.glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
	else if (COpenGLExtensionHandler::queryFeature(EVDF_SEAMLESS_CUBE_MAPS))
		GL11.glDisable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
}

void COpenGLDriver::setTransform(E_TRANSFORMATION_STATE state, const core::matrix4 &mat)
{
	if (state >= ETS_COUNT)
		return;
	Matrices[state] = mat;
	Transformation3DChanged = true;
	if (!CacheHandler)
		return;
	switch (state) {
	case ETS_VIEW:
	case ETS_WORLD:
		CacheHandler->setMatrixMode(GL_MODELVIEW);
		GL11.glLoadMatrixf(Matrices[ETS_VIEW].pointer());
		GL11.glMultMatrixf(Matrices[ETS_WORLD].pointer());
		break;
	case ETS_PROJECTION:
		CacheHandler->setMatrixMode(GL_PROJECTION);
		GL11.glLoadMatrixf(mat.pointer());
		break;
	default:
		// Texture matrices reach GL with the texture states.
		break;
	}
}

const core::matrix4 &COpenGLDriver::getTransform(E_TRANSFORMATION_STATE state) const
{
	return state < ETS_COUNT ? Matrices[state] : core::IdentityMatrix;
}

core::matrix4 COpenGLDriver::viewWorld() const
{
	const core::matrix4 &view = Matrices[ETS_VIEW];
	const core::matrix4 &world = Matrices[ETS_WORLD];
	core::matrix4 product;
	for (u32 c = 0; c < 4; ++c)
		for (u32 r = 0; r < 4; ++r) {
			f32 sum = 0.f;
			for (u32 k = 0; k < 4; ++k)
				sum += view[4 * k + r] * world[4 * c + k];
			product[4 * c + r] = sum;
		}
	return product;
}

void COpenGLDriver::setViewPort(const core::rect<s32> &area)
{
	const core::dimension2d<u32> &target = getCurrentRenderTargetSize();
	const s32 width = static_cast<s32>(target.Width);
	const s32 height = static_cast<s32>(target.Height);
	core::rect<s32> clamped = area;
	clamped.UpperLeftCorner.X = std::clamp(area.UpperLeftCorner.X, 0, width);
	clamped.UpperLeftCorner.Y = std::clamp(area.UpperLeftCorner.Y, 0, height);
	clamped.LowerRightCorner.X = std::clamp(area.LowerRightCorner.X, 0, width);
	clamped.LowerRightCorner.Y = std::clamp(area.LowerRightCorner.Y, 0, height);
	if (CacheHandler && clamped.getWidth() > 0 && clamped.getHeight() > 0)
		CacheHandler->setViewport(clamped.UpperLeftCorner.X, height - clamped.LowerRightCorner.Y,
				clamped.getWidth(), clamped.getHeight());
	ViewPort = clamped;
}

void COpenGLDriver::setViewPortRaw(u32 width, u32 height)
{
	if (CacheHandler)
		CacheHandler->setViewport(0, 0, static_cast<s32>(width), static_cast<s32>(height));
	ViewPort = core::rect<s32>(0, 0, static_cast<s32>(width), static_cast<s32>(height));
}

void COpenGLDriver::OnResize(const core::dimension2d<u32> &size)
{
	CNullDriver::OnResize(size);
	if (CacheHandler)
		CacheHandler->setViewport(0, 0, static_cast<s32>(size.Width), static_cast<s32>(size.Height));
	Transformation3DChanged = true;
}

void COpenGLDriver::setFog(SColor color, E_FOG_TYPE fogType, f32 start, f32 end, f32 density, bool pixelFog,
		bool rangeFog)
{
	CNullDriver::setFog(color, fogType, start, end, density, pixelFog, rangeFog);
	if (!GL11.Complete)
		return;
	const GLenum mode = fogType == EFT_FOG_LINEAR ? GL_LINEAR : fogType == EFT_FOG_EXP ? GL_EXP : GL_EXP2;
	GL11.glFogf(GL_FOG_MODE, static_cast<GLfloat>(mode));
	if (hasKnownExtension("GL_EXT_fog_coord"))
		GL11.glFogi(GL_FOG_COORDINATE_SOURCE, GL_FRAGMENT_DEPTH);
	if (hasKnownExtension("GL_NV_fog_distance"))
		GL11.glFogi(GL_FOG_DISTANCE_MODE_NV, rangeFog ? GL_EYE_RADIAL_NV : GL_EYE_PLANE_ABSOLUTE_NV);
	if (fogType == EFT_FOG_LINEAR) {
		GL11.glFogf(GL_FOG_START, start);
		GL11.glFogf(GL_FOG_END, end);
	} else {
		GL11.glFogf(GL_FOG_DENSITY, density);
	}
	GL11.glHint(GL_FOG_HINT, pixelFog ? GL_NICEST : GL_FASTEST);
	const GLfloat channels[4] = {color.getRed() / 255.f, color.getGreen() / 255.f, color.getBlue() / 255.f,
		color.getAlpha() / 255.f};
	GL11.glFogfv(GL_FOG_COLOR, channels);
}

SDriverLimits COpenGLDriver::getLimits() const
{
	SDriverLimits limits;
	limits.GLVersionMajor = Version / 100u;
	limits.GLVersionMinor = Version % 100u;
	limits.MaxPrimitiveCount = k_legacy_max_primitive_count;
	limits.MaxTextureSize = MaxTextureSize;
	limits.MaxArrayTextureLayers = 0;
	return limits;
}

OpenGLVersion COpenGLDriver::getVersion() const
{
	OpenGLVersion version;
	version.Profile = OpenGLProfile::Compatibility;
	version.Major = static_cast<u8>(Version / 100u);
	version.Minor = static_cast<u8>(Version % 100u);
	return version;
}

bool COpenGLDriver::testGLError(const char *file, int line) const
{
	if (!Params.DriverDebug || !GL11.glGetError)
		return false;
	const GLenum first = GL11.glGetError();
	if (first == GL_NO_ERROR)
		return false;
	// A lost context may keep answering errors: stop after a bounded drain.
	bool older = false;
	for (int drained = 0; drained < k_legacy_error_drain_limit && GL11.glGetError() != GL_NO_ERROR; ++drained)
		older = true;
	const char *bare = file ? file : "";
	for (const char *at = bare; *at; ++at)
		if (*at == '/' || *at == '\\')
			bare = at + 1;
	char text[96];
	std::snprintf(text, sizeof(text), "%s %s:%d%s", glErrorName(first), bare, line,
			older ? " (older errors exist)" : "");
	os::Printer::log(text, ELL_ERROR);
	return true;
}

bool COpenGLDriver::getColorFormatParameters(ECOLOR_FORMAT format, SOpenGLTextureFormat &parameters) const
{
	parameters.InternalFormat = GL_RGBA;
	parameters.PixelFormat = GL_RGBA;
	parameters.PixelType = GL_UNSIGNED_BYTE;
	const bool rg = hasKnownExtension("GL_ARB_texture_rg");
	const bool floats = hasKnownExtension("GL_ARB_texture_float");
	const GLenum halfOrFloat = hasKnownExtension("GL_ARB_half_float_pixel") ? GL_HALF_FLOAT : GL_FLOAT;
	auto set = [&](GLenum internal, GLenum pixelFormat, GLenum pixelType) {
		parameters.InternalFormat = internal;
		parameters.PixelFormat = pixelFormat;
		parameters.PixelType = pixelType;
		return true;
	};
	switch (format) {
	case ECF_A1R5G5B5: return set(GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV);
	case ECF_R5G6B5: return set(GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
	case ECF_R8G8B8: return set(GL_RGB, GL_RGB, GL_UNSIGNED_BYTE);
	case ECF_A8R8G8B8:
		return set(GL_RGBA, GL_BGRA, Version > 101 ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_BYTE);
	case ECF_R16F: return rg && set(GL_R16F, GL_RED, halfOrFloat);
	case ECF_G16R16F: return rg && set(GL_RG16F, GL_RG, halfOrFloat);
	case ECF_A16B16G16R16F: return floats && set(GL_RGBA16F, GL_RGBA, halfOrFloat);
	case ECF_R32F: return rg && set(GL_R32F, GL_RED, GL_FLOAT);
	case ECF_G32R32F: return rg && set(GL_RG32F, GL_RG, GL_FLOAT);
	case ECF_A32B32G32R32F: return floats && set(GL_RGBA32F, GL_RGBA, GL_FLOAT);
	case ECF_R8: return rg && set(GL_R8, GL_RED, GL_UNSIGNED_BYTE);
	case ECF_R8G8: return rg && set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE);
	case ECF_R16: return rg && set(GL_R16, GL_RED, GL_UNSIGNED_SHORT);
	case ECF_R16G16: return rg && set(GL_RG16, GL_RG, GL_UNSIGNED_SHORT);
	case ECF_D16: return set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT);
	case ECF_D32: return set(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT);
	case ECF_D24S8:
		return (Version >= 300 || hasKnownExtension("GL_EXT_packed_depth_stencil")) &&
				set(GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8);
	default: return false;
	}
}

bool COpenGLDriver::queryTextureFormat(ECOLOR_FORMAT format) const
{
	SOpenGLTextureFormat parameters;
	return getColorFormatParameters(format, parameters);
}

GLenum COpenGLDriver::primitiveTypeToGL(scene::E_PRIMITIVE_TYPE type)
{
	switch (type) {
	case scene::EPT_POINTS: return GL_POINTS;
	case scene::EPT_LINE_STRIP: return GL_LINE_STRIP;
	case scene::EPT_LINE_LOOP: return GL_LINE_LOOP;
	case scene::EPT_LINES: return GL_LINES;
	case scene::EPT_TRIANGLE_STRIP: return GL_TRIANGLE_STRIP;
	case scene::EPT_TRIANGLE_FAN: return GL_TRIANGLE_FAN;
	case scene::EPT_TRIANGLES: return GL_TRIANGLES;
	case scene::EPT_POINT_SPRITES: return GL_POINT_SPRITE;
	default: return GL_TRIANGLES;
	}
}

GLenum COpenGLDriver::getZBufferBits() const
{
	switch (Params.ZBufferBits) {
	case 16: return GL_DEPTH_COMPONENT16;
	case 24: return GL_DEPTH_COMPONENT24;
	case 32: return GL_DEPTH_COMPONENT32;
	default: return GL_DEPTH_COMPONENT;
	}
}

ITexture *COpenGLDriver::createDeviceDependentTexture(const io::path &name, E_TEXTURE_TYPE type,
		const core::array<IImage *> &images)
{
	std::vector<IImage *> list;
	for (u32 i = 0; i < images.size(); ++i)
		list.push_back(images[i]);
	return new COpenGLTexture(name, list, type, this);
}

ITexture *COpenGLDriver::keepRenderTargetTexture(COpenGLTexture *texture)
{
	if (!texture->getOpenGLTextureName()) {
		texture->drop();
		return nullptr;
	}
	addTexture(texture);
	texture->drop();
	return texture;
}

core::dimension2d<u32> COpenGLDriver::renderTargetTextureSize(const core::dimension2d<u32> &size) const
{
	// With frame buffers a target has its own storage; without them it is
	// drawn on the window and copied, so it cannot be larger.
	if (Feature.ColorAttachmentCount > 0)
		return size;
	auto isPowerOfTwo = [](u32 side) { return side && !(side & (side - 1)); };
	auto floorPowerOfTwo = [](u32 side) {
		u32 power = 1;
		while (power * 2 <= side && power < 0x80000000u)
			power *= 2;
		return side ? power : 0u;
	};
	core::dimension2d<u32> fitted(std::min(size.Width, ScreenSize.Width), std::min(size.Height, ScreenSize.Height));
	if (isPowerOfTwo(size.Width) && isPowerOfTwo(size.Height)) {
		fitted.Width = floorPowerOfTwo(fitted.Width);
		fitted.Height = floorPowerOfTwo(fitted.Height);
	}
	return fitted;
}

ITexture *COpenGLDriver::addRenderTargetTexture(const core::dimension2d<u32> &size, const io::path &name,
		ECOLOR_FORMAT format)
{
	return addRenderTargetTextureMs(size, 0, name, format);
}

ITexture *COpenGLDriver::addRenderTargetTextureMs(const core::dimension2d<u32> &size, u8 msaa, const io::path &name,
		ECOLOR_FORMAT format)
{
	return keepRenderTargetTexture(new COpenGLTexture(name, renderTargetTextureSize(size), msaa ? ETT_2D_MS : ETT_2D,
			format, this, msaa));
}

ITexture *COpenGLDriver::addRenderTargetTextureCubemap(u32 sideLen, const io::path &name, ECOLOR_FORMAT format)
{
	return keepRenderTargetTexture(new COpenGLTexture(name,
			renderTargetTextureSize(core::dimension2d<u32>(sideLen, sideLen)), ETT_CUBEMAP, format, this));
}

void COpenGLDriver::blitRenderTarget(IRenderTarget *from, IRenderTarget *to)
{
	if (Version < 300) {
		os::Printer::log("glBlitFramebuffer not supported by OpenGL < 3.0", ELL_ERROR);
		return;
	}
	if (!from || !to || !CacheHandler || !GL.glBlitFramebuffer || from->getDriverType() != EDT_OPENGL ||
			to->getDriverType() != EDT_OPENGL)
		return;
	auto *source = static_cast<COpenGLRenderTarget *>(from);
	auto *destination = static_cast<COpenGLRenderTarget *>(to);
	const GLuint previous = CacheHandler->getFBO();
	GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, source->getBufferID());
	GL.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination->getBufferID());
	GL.glBlitFramebuffer(0, 0, static_cast<GLint>(source->getSize().Width), static_cast<GLint>(source->getSize().Height),
			0, 0, static_cast<GLint>(destination->getSize().Width), static_cast<GLint>(destination->getSize().Height),
			GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
	GL.glBindFramebuffer(GL_FRAMEBUFFER, previous);
}

void COpenGLDriver::removeTexture(ITexture *texture)
{
	if (!texture)
		return;
	if (CacheHandler)
		CacheHandler->getTextureCache().remove(texture);
	CNullDriver::removeTexture(texture);
}

IRenderTarget *COpenGLDriver::addRenderTarget()
{
	auto *target = new COpenGLRenderTarget(this);
	RenderTargets.push_back(target);
	return target;
}

bool COpenGLDriver::setRenderTargetEx(IRenderTarget *target, u16 clearFlag, SColor clearColor, f32 clearDepth,
		u8 clearStencil)
{
	if (!CacheHandler)
		return false;
	if (target && target->getDriverType() != EDT_OPENGL) {
		os::Printer::log("Fatal Error: Tried to set a render target not owned by this driver.", ELL_ERROR);
		return false;
	}
	auto *previous = static_cast<COpenGLRenderTarget *>(CurrentRenderTarget);
	if (previous)
		for (u32 i = 0; i < previous->getTexture().size(); ++i)
			if (ITexture *texture = previous->getTexture()[i])
				texture->regenerateMipMapLevels();
	const bool frameBuffers = Feature.ColorAttachmentCount > 0;
	core::dimension2d<u32> size(0, 0);
	if (target) {
		auto *next = static_cast<COpenGLRenderTarget *>(target);
		if (frameBuffers) {
			CacheHandler->setFBO(next->getBufferID());
			next->update();
		}
		size = next->getSize();
		setViewPortRaw(size.Width, size.Height);
	} else {
		if (frameBuffers) {
			CacheHandler->setFBO(0);
		} else if (previous) {
			// Without frame buffers the frame was drawn on the window:
			// it becomes the previous target's texture. With no previous
			// target there is nothing to copy into.
			ITexture *copyInto = nullptr;
			for (u32 i = 0; i < previous->getTexture().size() && !copyInto; ++i)
				copyInto = previous->getTexture()[i];
			if (copyInto) {
				const ITexture *held = CacheHandler->getTextureCache().get(0);
				if (held)
					held->grab();
				CacheHandler->getTextureCache().set(0, copyInto, EST_ACTIVE_ALWAYS);
				GL11.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, static_cast<GLsizei>(copyInto->getSize().Width),
						static_cast<GLsizei>(copyInto->getSize().Height));
				CacheHandler->getTextureCache().set(0, held, EST_ACTIVE_ALWAYS);
				if (held)
					held->drop();
			}
		}
		setViewPortRaw(ScreenSize.Width, ScreenSize.Height);
	}
	if (!(size == CurrentRenderTargetSize)) {
		CurrentRenderTargetSize = size;
		Transformation3DChanged = true;
	}
	CurrentRenderTarget = target;
	clearBuffers(frameBuffers ? clearFlag : static_cast<u16>(clearFlag | ECBF_COLOR | ECBF_DEPTH), clearColor,
			clearDepth, clearStencil);
	return true;
}

IImage *COpenGLDriver::createScreenShot()
{
	const bool invert = hasKnownExtension("GL_MESA_pack_invert");
	const core::dimension2d<u32> size = getCurrentRenderTargetSize();
	IImage *image = size.Width && size.Height ? createImage(ECF_R8G8B8, size) : nullptr;
	if (!image || !image->getData()) {
		os::Printer::log("createScreenShot failed", ELL_ERROR);
		if (image)
			image->drop();
		return nullptr;
	}
	if (invert)
		GL11.glPixelStorei(GL_PACK_INVERT_MESA, 1);
	GL11.glReadPixels(0, 0, static_cast<GLsizei>(size.Width), static_cast<GLsizei>(size.Height), GL_RGB,
			GL_UNSIGNED_BYTE, image->getData());
	const bool failed = testGLError(__FILE__, __LINE__);
	if (invert) {
		GL11.glPixelStorei(GL_PACK_INVERT_MESA, 0);
	} else {
		// GL hands rows bottom up.
		const u32 pitch = image->getPitch();
		u8 *rows = static_cast<u8 *>(image->getData());
		std::vector<u8> row(pitch);
		for (u32 i = 0; i < size.Height / 2; ++i) {
			u8 *top = rows + size_t(i) * pitch;
			u8 *bottom = rows + size_t(size.Height - 1 - i) * pitch;
			std::memcpy(row.data(), top, pitch);
			std::memcpy(top, bottom, pitch);
			std::memcpy(bottom, row.data(), pitch);
		}
	}
	if (failed) {
		os::Printer::log("createScreenShot failed", ELL_ERROR);
		image->drop();
		return nullptr;
	}
	return image;
}

namespace
{
GLuint queryNameOf(const void *pid)
{
	return static_cast<GLuint>(reinterpret_cast<uintptr_t>(pid));
}
} // namespace

CNullDriver::SOccQuery *COpenGLDriver::findOcclusionQuery(const scene::ISceneNode *node)
{
	for (u32 i = 0; i < OcclusionQueries.size(); ++i)
		if (OcclusionQueries[i].Node == node)
			return &OcclusionQueries[i];
	return nullptr;
}

void COpenGLDriver::addOcclusionQuery(scene::ISceneNode *node, const scene::IMesh *mesh)
{
	if (!queryFeature(EVDF_OCCLUSION_QUERIES))
		return;
	CNullDriver::addOcclusionQuery(node, mesh);
	SOccQuery *query = findOcclusionQuery(node);
	if (!query || query->PID)
		return;
	GLuint name = 0;
	if (glGenQueriesARB)
		glGenQueriesARB(1, &name);
	else if (glGenOcclusionQueriesNV)
		glGenOcclusionQueriesNV(1, &name);
	query->PID = reinterpret_cast<void *>(static_cast<uintptr_t>(name));
}

void COpenGLDriver::removeOcclusionQuery(scene::ISceneNode *node)
{
	if (SOccQuery *query = findOcclusionQuery(node); query && query->PID) {
		const GLuint name = queryNameOf(query->PID);
		if (glDeleteQueriesARB)
			glDeleteQueriesARB(1, &name);
		else if (glDeleteOcclusionQueriesNV)
			glDeleteOcclusionQueriesNV(1, &name);
		query->PID = nullptr;
	}
	CNullDriver::removeOcclusionQuery(node);
}

void COpenGLDriver::runOcclusionQuery(scene::ISceneNode *node, bool visible)
{
	SOccQuery *query = node ? findOcclusionQuery(node) : nullptr;
	if (!query)
		return;
	const GLuint name = queryNameOf(query->PID);
	if (name) {
		if (glBeginQueryARB)
			glBeginQueryARB(GL_SAMPLES_PASSED_ARB, name);
		else if (glBeginOcclusionQueryNV)
			glBeginOcclusionQueryNV(name);
	}
	CNullDriver::runOcclusionQuery(node, visible);
	if (name) {
		if (glEndQueryARB)
			glEndQueryARB(GL_SAMPLES_PASSED_ARB);
		else if (glEndOcclusionQueryNV)
			glEndOcclusionQueryNV();
	}
	testGLError(__FILE__, __LINE__);
}

void COpenGLDriver::updateOcclusionQuery(scene::ISceneNode *node, bool block)
{
	SOccQuery *query = findOcclusionQuery(node);
	if (!query || query->Run == 0xFFFFFFFF || !query->PID)
		return;
	const GLuint name = queryNameOf(query->PID);
	GLint available = block ? GL_TRUE : GL_FALSE;
	if (!block) {
		if (glGetQueryObjectivARB)
			glGetQueryObjectivARB(name, GL_QUERY_RESULT_AVAILABLE_ARB, &available);
		else if (glGetOcclusionQueryivNV)
			glGetOcclusionQueryivNV(name, GL_PIXEL_COUNT_AVAILABLE_NV, &available);
		testGLError(__FILE__, __LINE__);
		if (!available)
			return;
	}
	GLint samples = -1;
	if (glGetQueryObjectivARB)
		glGetQueryObjectivARB(name, GL_QUERY_RESULT_ARB, &samples);
	else if (glGetOcclusionQueryivNV)
		glGetOcclusionQueryivNV(name, GL_PIXEL_COUNT_NV, &samples);
	if (queryFeature(EVDF_OCCLUSION_QUERIES))
		query->Result = static_cast<u32>(samples);
	testGLError(__FILE__, __LINE__);
}

u32 COpenGLDriver::getOcclusionQueryResult(const scene::ISceneNode *node) const
{
	for (u32 i = 0; i < OcclusionQueries.size(); ++i)
		if (OcclusionQueries[i].Node == node)
			return OcclusionQueries[i].Result;
	return 0xFFFFFFFF;
}

s32 COpenGLDriver::addHighLevelShaderMaterial(const c8 *vertexShaderProgram, const c8 *pixelShaderProgram,
		const c8 *geometryShaderProgram, const c8 *, scene::E_PRIMITIVE_TYPE inType,
		scene::E_PRIMITIVE_TYPE outType, u32 verticesOut, IShaderConstantSetCallBack *callback,
		E_MATERIAL_TYPE baseMaterial, s32 userData)
{
	s32 type = -1;
	auto *renderer = new COpenGLSLMaterialRenderer(this, type, vertexShaderProgram, pixelShaderProgram,
			geometryShaderProgram, inType, outType, verticesOut, callback, baseMaterial, userData);
	// The renderer table holds it when it was registered.
	renderer->drop();
	return type;
}

s32 COpenGLDriver::getVertexShaderConstantID(const c8 *name)
{
	return getPixelShaderConstantID(name);
}

s32 COpenGLDriver::getPixelShaderConstantID(const c8 *)
{
	os::Printer::log("Error: Please call services->getPixelShaderConstantID(), not VideoDriver->getPixelShaderConstantID().",
			ELL_INFORMATION);
	return -1;
}

namespace
{
bool refuseLegacyDriverConstant()
{
	os::Printer::log("Error: Please call services->setPixelShaderConstant(), not VideoDriver->setPixelShaderConstant().",
			ELL_INFORMATION);
	return false;
}
} // namespace

bool COpenGLDriver::setVertexShaderConstant(s32, const f32 *, int) { return refuseLegacyDriverConstant(); }
bool COpenGLDriver::setVertexShaderConstant(s32, const s32 *, int) { return refuseLegacyDriverConstant(); }
bool COpenGLDriver::setVertexShaderConstant(s32, const u32 *, int) { return refuseLegacyDriverConstant(); }
bool COpenGLDriver::setPixelShaderConstant(s32, const f32 *, int) { return refuseLegacyDriverConstant(); }
bool COpenGLDriver::setPixelShaderConstant(s32, const s32 *, int) { return refuseLegacyDriverConstant(); }
bool COpenGLDriver::setPixelShaderConstant(s32, const u32 *, int) { return refuseLegacyDriverConstant(); }

// The state cache of the fixed-function driver.

COpenGLCacheHandler::COpenGLCacheHandler(COpenGLDriver *driver) : COpenGLCoreCacheHandler(driver)
{
	const SOpenGL11Procedures &gl11 = Driver->GL11;
	gl11.glAlphaFunc(AlphaMode, AlphaReference);
	gl11.glDisable(GL_ALPHA_TEST);
	gl11.glMatrixMode(MatrixMode);
	if (Driver->glClientActiveTextureARB)
		Driver->glClientActiveTextureARB(ClientActiveTexture);
	gl11.glDisableClientState(GL_VERTEX_ARRAY);
	gl11.glDisableClientState(GL_NORMAL_ARRAY);
	gl11.glDisableClientState(GL_COLOR_ARRAY);
	gl11.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void COpenGLCacheHandler::setAlphaFunc(GLenum mode, GLclampf reference)
{
	// A NaN reference never equals the cached one, so it is always sent.
	if (AlphaMode == mode && AlphaReference == reference)
		return;
	Driver->GL11.glAlphaFunc(mode, reference);
	AlphaMode = mode;
	AlphaReference = reference;
}

void COpenGLCacheHandler::setAlphaTest(bool enable)
{
	if (AlphaTest == enable)
		return;
	enable ? Driver->GL11.glEnable(GL_ALPHA_TEST) : Driver->GL11.glDisable(GL_ALPHA_TEST);
	AlphaTest = enable;
}

void COpenGLCacheHandler::setClientState(bool vertex, bool normal, bool color, bool texCoord0)
{
	const SOpenGL11Procedures &gl11 = Driver->GL11;
	auto toggle = [&gl11](bool &cached, bool wanted, GLenum array) {
		if (cached == wanted)
			return;
		wanted ? gl11.glEnableClientState(array) : gl11.glDisableClientState(array);
		cached = wanted;
	};
	toggle(ClientStateVertex, vertex, GL_VERTEX_ARRAY);
	toggle(ClientStateNormal, normal, GL_NORMAL_ARRAY);
	toggle(ClientStateColor, color, GL_COLOR_ARRAY);
	if (ClientStateTexCoord0 != texCoord0) {
		setClientActiveTexture(GL_TEXTURE0);
		toggle(ClientStateTexCoord0, texCoord0, GL_TEXTURE_COORD_ARRAY);
	}
}

void COpenGLCacheHandler::setClientActiveTexture(GLenum texture)
{
	if (ClientActiveTexture == texture)
		return;
	if (Driver->glClientActiveTextureARB)
		Driver->glClientActiveTextureARB(texture);
	ClientActiveTexture = texture;
}

void COpenGLCacheHandler::setMatrixMode(GLenum mode)
{
	if (MatrixMode == mode)
		return;
	Driver->GL11.glMatrixMode(mode);
	MatrixMode = mode;
}

} // namespace video
} // namespace engine
