// What every OpenGL 3 flavour shares: taking the context, filling the
// entry-point table, the start-up order and the feature answers.
#include "engine/video/opengl3_driver.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "engine/os/logger.h"
#include "engine/video/IImage.h"
#include "engine/video/gl_procedures.h"

namespace engine
{
namespace video
{

const char *const COpenGL3ExtensionHandler::ESExtensionNames[EESE_COUNT] = {
	"GL_APPLE_texture_format_BGRA8888",
	"GL_EXT_blend_minmax",
	"GL_EXT_texture_format_BGRA8888",
	"GL_EXT_texture_rg",
	"GL_OES_depth_texture",
	"GL_OES_element_index_uint",
	"GL_OES_packed_depth_stencil",
	"GL_OES_texture_float",
	"GL_OES_texture_half_float",
};

void COpenGL3ExtensionHandler::initExtensions()
{
	for (u32 i = 0; i < EESE_COUNT; ++i)
		ESExtensions[i] = GL.hasExtension(ESExtensionNames[i]);
}

namespace
{
// Bytes of one joint matrix in a uniform block, and the most joints a
// skinning shader is ever given.
constexpr s64 k_joint_matrix_bytes = 64;
constexpr s64 k_max_joint_transforms = 1024;

// Without these four every start-up query would call through null.
bool hasStartupQueries()
{
	return GL.glGetString && GL.glGetIntegerv && GL.glGetFloatv && GL.glGetError;
}

std::string glText(GLenum name)
{
	const GLubyte *text = GL.glGetString(name);
	return text ? reinterpret_cast<const char *>(text) : "";
}
} // namespace

COpenGL3DriverBase::COpenGL3DriverBase(const SEngineCreationParameters &params, io::IFileSystem *io,
		IContextManager *contextManager) :
	CNullDriver(io, params.WindowSize),
	Params(params), ContextManager(contextManager)
{
	if (!ContextManager) {
		ContextReady = hasStartupQueries();
		return;
	}
	ContextManager->grab();
	if (!ContextManager->generateSurface() || !ContextManager->generateContext()) {
		os::Printer::log("OpenGL 3 driver could not create its surface and context", ELL_ERROR);
		return;
	}
	ExposedData = ContextManager->getContext();
	if (!ContextManager->activateContext(ExposedData, false)) {
		os::Printer::log("OpenGL 3 driver could not make its context current", ELL_ERROR);
		return;
	}
	GL.LoadAllProcedures(ContextManager);
	if (!hasStartupQueries()) {
		os::Printer::log("OpenGL 3 driver could not load the OpenGL entry points it needs", ELL_ERROR);
		return;
	}
	if (const GLenum error = GL.glGetError(); error != GL_NO_ERROR) {
		char text[64];
		std::snprintf(text, sizeof(text), "0x%04x", static_cast<unsigned>(error));
		os::Printer::log("OpenGL error after loading the entry points", text, ELL_WARNING);
	}
	ContextReady = true;
}

COpenGL3DriverBase::~COpenGL3DriverBase()
{
	// The device made the window and the context and ends them itself.
	if (ContextManager)
		ContextManager->drop();
}

bool COpenGL3DriverBase::genericDriverInit(const core::dimension2d<u32> &, bool stencilBuffer)
{
	if (!ContextReady)
		return false;
	Name = "OpenGL " + glText(GL_VERSION);
	printVersion();
	VendorName = glText(GL_RENDERER).c_str();
	os::Printer::log("Renderer", VendorName, ELL_INFORMATION);
	Version = getVersionFromOpenGL();
	try {
		initFeatures();
	} catch (const std::runtime_error &refusal) {
		os::Printer::log(refusal.what(), ELL_ERROR);
		return false;
	}
	logTextureFormats();
	// Debug output costs on every call; only a debugging start keeps it.
	if (!Params.DriverDebug)
		Caps.DebugOutput = false;
	MaxJointTransforms = static_cast<u16>(std::clamp(Limits.UniformBlockBytes / k_joint_matrix_bytes, s64(0), k_max_joint_transforms));
	StencilBuffer = stencilBuffer;
	// The material renderers and the state cache are not written yet:
	// the driver is created, but it draws nothing.
	os::Printer::log("OpenGL 3 drawing not available yet", ELL_WARNING);
	return true;
}

bool COpenGL3DriverBase::isVersionAtLeast(int major, int minor) const
{
	if (Version.Major != major)
		return Version.Major > major;
	return Version.Minor >= minor;
}

bool COpenGL3DriverBase::queryFeature(E_VIDEO_DRIVER_FEATURE feature) const
{
	if (!isFeatureEnabled(feature))
		return false;
	switch (static_cast<u32>(feature)) {
	case 0: case 1: case 2: case 3: case 4: case 5: case 7: case 8: case 10: case 11:
	case 14: case 18: case 20: case 21: case 22: case 23: case 24: case 25: case 32:
	case 33: case 34: case 35: case 36:
		return true;
	case EVDF_STENCIL_BUFFER:
		return StencilBuffer;
	case EVDF_MULTISAMPLE_TEXTURES:
		return Caps.MultisampleTextures;
	case EVDF_ARRAY_TEXTURES_2D:
		return Caps.ArrayTextures2D;
	case EVDF_FLOAT_COLOR_BUFFERS:
		return Caps.FloatColorBuffers;
	default:
		return false;
	}
}

const SOpenGLTextureFormat &COpenGL3DriverBase::getTextureFormat(ECOLOR_FORMAT format) const
{
	return TextureFormats[format < ECF_UNKNOWN ? format : ECF_UNKNOWN];
}

void COpenGL3DriverBase::logTextureFormats() const
{
	if (!os::Printer::Logger || os::Printer::Logger->getLogLevel() > ELL_DEBUG)
		return;
	for (u32 format = 0; format < ECF_UNKNOWN; ++format) {
		const SOpenGLTextureFormat &entry = TextureFormats[format];
		char text[128];
		std::snprintf(text, sizeof(text), "%s: internal 0x%04x, format 0x%04x, type 0x%04x",
				ColorFormatNames[format], static_cast<unsigned>(entry.InternalFormat),
				static_cast<unsigned>(entry.PixelFormat), static_cast<unsigned>(entry.PixelType));
		os::Printer::log(text, ELL_DEBUG);
	}
}

IVideoDriver *createOGLES2Driver(const SEngineCreationParameters &, io::IFileSystem *, IContextManager *)
{
	os::Printer::log("No OpenGL ES 2 support compiled in.", ELL_ERROR);
	return nullptr;
}

IVideoDriver *createWebGL1Driver(const SEngineCreationParameters &, io::IFileSystem *, IContextManager *)
{
	os::Printer::log("No WebGL 1 support compiled in.", ELL_ERROR);
	return nullptr;
}

} // namespace video
} // namespace engine
