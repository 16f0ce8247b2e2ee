// What an older OpenGL context can do, as the fixed-function driver learns
// it at start: version numbers, which of the known extensions it reports,
// its limits, and the entry points the driver and its material renderers
// call. The four OpenGL 1.1 queries come from the system's OpenGL library,
// not from the process-wide entry-point table.
#pragma once

#include <string_view>

#include <GL/gl.h>
#include <GL/glext.h>

#include "engine/log_level.h"
#include "engine/types.h"
#include "engine/video/IVideoDriver.h"
#include "engine/video/opengl_core_feature.h"

namespace engine
{
namespace video
{

class IContextManager;

// The four OpenGL 1.1 queries the handler reads a context with.
struct SLegacyGLQueries
{
	const GLubyte *(GLAPIENTRY *getString)(GLenum name) = nullptr;
	void(GLAPIENTRY *getIntegerv)(GLenum name, GLint *data) = nullptr;
	void(GLAPIENTRY *getFloatv)(GLenum name, GLfloat *data) = nullptr;
	GLenum(GLAPIENTRY *getError)() = nullptr;
};

// The queries of the system's OpenGL library (libGL.so.1), loaded on first
// use; all null when the library cannot be opened.
const SLegacyGLQueries &systemLegacyGLQueries();

class COpenGLExtensionHandler
{
public:
	static constexpr u32 k_known_extension_count = 479;
	// Versions are major * 100 + the first digit after the point.
	static constexpr u16 k_version_2_0 = 200;

	// Reads the context through the given queries (the system library's
	// when none are given) and the entry points through the manager (none
	// without one). Needs the context current.
	void initExtensions(IContextManager *manager, bool stencilBuffer);
	void initExtensions(IContextManager *manager, bool stencilBuffer, const SLegacyGLQueries &queries);

	// The handler's own answer; the driver first consults its enabled flags.
	bool queryFeature(E_VIDEO_DRIVER_FEATURE feature) const;
	const COpenGLCoreFeature &getFeature() const { return Feature; }
	// One log line per known extension, in table order.
	void dump(ELOG_LEVEL level) const;

	// Whether the context reported this known extension; false for names
	// outside the table.
	bool hasKnownExtension(std::string_view name) const;
	// major * 100 + first digit after the point; 0 when unreadable.
	static u16 versionFromText(const char *text);

	u16 getOpenGLVersion() const { return Version; }
	u16 getShadingLanguageVersion() const { return ShaderLanguageVersion; }
	bool hasOcclusionQuerySupport() const { return OcclusionQuerySupport; }
	bool isOldRadeonX() const { return OldRadeonX; }

	bool StencilBuffer = false;
	bool TextureCompression = false;
	u8 MaxAnisotropy = 1;
	u8 AuxBuffers = 0;
	u32 MaxElementIndices = 65535;
	u32 MaxTextureSize = 1;
	u32 MaxGeometryOutputVertices = 0;
	f32 MaxTextureLodBias = 0.f;
	f32 AliasedLineWidthRange[2] = {1.f, 1.f};
	f32 AliasedPointSizeRange[2] = {1.f, 1.f};
	f32 SmoothLineWidthRange[2] = {1.f, 1.f};
	f32 SmoothPointSizeRange[2] = {1.f, 1.f};

#define VX_GL_LEGACY_ENTRY(name, type) type name = nullptr;
#include "engine/video/opengl_legacy_entry_points.h"
#undef VX_GL_LEGACY_ENTRY

protected:
	u16 Version = 0;
	u16 ShaderLanguageVersion = 0;
	bool OcclusionQuerySupport = false;
	bool OldRadeonX = false;
	bool Extensions[k_known_extension_count] = {};
	COpenGLCoreFeature Feature;
};

// The known extension names, in flag order.
extern const char *const OpenGLFeatureStrings[COpenGLExtensionHandler::k_known_extension_count];

} // namespace video
} // namespace engine
