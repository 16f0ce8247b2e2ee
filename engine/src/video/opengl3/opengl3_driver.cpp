// The desktop OpenGL 3 flavour: version and profile from the context's
// integer queries, features from version and extension names, and the
// factory the SDL device calls for driver type 4.
#include "engine/video/opengl3_driver.h"

#include <stdexcept>

#include "engine/os/logger.h"
#include "engine/video/gl_procedures.h"

namespace engine
{
namespace video
{

namespace
{
GLint queryGlInteger(GLenum name)
{
	GLint value = 0;
	GL.glGetIntegerv(name, &value);
	return value;
}

// Internal format, pixel format and pixel type of the first 19 colour
// formats, in format order.
constexpr SOpenGLTextureFormat k_desktop_texture_formats[ECF_UNKNOWN] = {
	{GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, nullptr},
	{GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, nullptr},
	{GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, nullptr},
	{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, nullptr},
	{GL_R16F, GL_RED, GL_HALF_FLOAT, nullptr},
	{GL_RG16F, GL_RG, GL_HALF_FLOAT, nullptr},
	{GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, nullptr},
	{GL_R32F, GL_RED, GL_FLOAT, nullptr},
	{GL_RG32F, GL_RG, GL_FLOAT, nullptr},
	{GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr},
	{GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr},
	{GL_RG8, GL_RG, GL_UNSIGNED_BYTE, nullptr},
	{GL_R16, GL_RED, GL_UNSIGNED_SHORT, nullptr},
	{GL_RG16, GL_RG, GL_UNSIGNED_SHORT, nullptr},
	{GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, nullptr},
	{GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, nullptr},
	{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr},
	{GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr},
	{GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr},
};
} // namespace

OpenGLVersion COpenGL3Driver::getVersionFromOpenGL() const
{
	const GLint major = queryGlInteger(GL_MAJOR_VERSION);
	const GLint minor = queryGlInteger(GL_MINOR_VERSION);
	const GLint mask = queryGlInteger(GL_CONTEXT_PROFILE_MASK);
	OpenGLVersion version;
	if (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) {
		version.Profile = OpenGLProfile::Compatibility;
	} else if (mask & GL_CONTEXT_CORE_PROFILE_BIT) {
		version.Profile = OpenGLProfile::Core;
	} else {
		os::Printer::log("Got unrecognized OpenGL profile", ELL_ERROR);
		version.Profile = OpenGLProfile::Core;
	}
	version.Major = static_cast<u8>(major);
	version.Minor = static_cast<u8>(minor);
	return version;
}

void COpenGL3Driver::initFeatures()
{
	if (Version.Profile != OpenGLProfile::Compatibility)
		throw std::runtime_error("OpenGL 3 driver requires Compatibility context");
	if (!isVersionAtLeast(3, 2))
		throw std::runtime_error("OpenGL 3 driver requires OpenGL >= 3.2");
	initExtensions();
	for (u32 format = 0; format < ECF_UNKNOWN; ++format)
		TextureFormats[format] = k_desktop_texture_formats[format];

	// 4.6 made anisotropic filtering core; before, the EXT form counts only
	// when the ARB one is missing.
	Caps.AnisotropicFiltering = isVersionAtLeast(4, 6) ||
			GL.hasExtension("GL_ARB_texture_filter_anisotropic") ||
			GL.hasExtension("GL_EXT_texture_filter_anisotropic");
	Caps.LodBias = true;
	Caps.BlendMinMax = true;
	Caps.MultisampleTextures = true;
	Caps.ArrayTextures2D = true;
	Caps.DebugOutput = isVersionAtLeast(4, 6) || GL.hasExtension("GL_KHR_debug");
	if (Caps.DebugOutput)
		DebugLabelMaxLength = static_cast<u32>(queryGlInteger(GL_MAX_LABEL_LENGTH));
	Caps.FloatColorBuffers = true;
	Feature.BlendOperations = true;
	Feature.TextureStorage = isVersionAtLeast(4, 2) || GL.hasExtension("GL_ARB_texture_storage");
	Feature.ColorAttachmentCount = static_cast<u8>(queryGlInteger(GL_MAX_COLOR_ATTACHMENTS));
	// Materials carry four texture layers; more units would go unused.
	Feature.TextureUnitCount = 4;
	Feature.RenderTargetCount = static_cast<u8>(queryGlInteger(GL_MAX_DRAW_BUFFERS));
	Limits.UniformBlockBytes = static_cast<s64>(queryGlInteger(GL_MAX_UNIFORM_BLOCK_SIZE));
	if (Caps.AnisotropicFiltering)
		Limits.Anisotropy = static_cast<u8>(queryGlInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY));
	Limits.ElementIndices = static_cast<u32>(queryGlInteger(GL_MAX_ELEMENTS_INDICES));
	Limits.TextureSize = static_cast<u32>(queryGlInteger(GL_MAX_TEXTURE_SIZE));
	if (Caps.ArrayTextures2D)
		Limits.ArrayTextureLayers = static_cast<u32>(queryGlInteger(GL_MAX_ARRAY_TEXTURE_LAYERS));
	GL.glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &Limits.TextureLodBias);
	GL.glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, Limits.LineWidthRange);
	Limits.PointSizeRange[0] = 1.f;
	Limits.PointSizeRange[1] = 1.f;
}

IVideoDriver *createOpenGL3Driver(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager)
{
	os::Printer::log("Using COpenGL3Driver", ELL_INFORMATION);
	COpenGL3Driver *driver = new COpenGL3Driver(params, io, contextManager);
	if (!driver->genericDriverInit(params.WindowSize, params.Stencilbuffer)) {
		driver->drop();
		return nullptr;
	}
	return driver;
}

} // namespace video
} // namespace engine
