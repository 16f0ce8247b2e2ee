// Reading an older context: version texts, the extension string against
// the known names, limits by version and extension, and the entry points.
#include "engine/video/opengl_extension_handler.h"

#include <dlfcn.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#include "engine/os/logger.h"
#include "engine/video/IContextManager.h"

namespace engine
{
namespace video
{

const SLegacyGLQueries &systemLegacyGLQueries()
{
	static const SLegacyGLQueries queries = [] {
		SLegacyGLQueries found;
		// Kept open for the process: the pointers must stay valid.
		void *library = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
		if (!library)
			return found;
		found.getString = reinterpret_cast<decltype(found.getString)>(dlsym(library, "glGetString"));
		found.getIntegerv = reinterpret_cast<decltype(found.getIntegerv)>(dlsym(library, "glGetIntegerv"));
		found.getFloatv = reinterpret_cast<decltype(found.getFloatv)>(dlsym(library, "glGetFloatv"));
		found.getError = reinterpret_cast<decltype(found.getError)>(dlsym(library, "glGetError"));
		return found;
	}();
	return queries;
}

namespace
{
// Name -> flag index; the names are unique, so one look-up finds the only
// match a scan in table order would find first.
const std::unordered_map<std::string_view, u32> &knownExtensionIndex()
{
	static const std::unordered_map<std::string_view, u32> index = [] {
		std::unordered_map<std::string_view, u32> built;
		built.reserve(COpenGLExtensionHandler::k_known_extension_count);
		for (u32 i = 0; i < COpenGLExtensionHandler::k_known_extension_count; ++i)
			built.emplace(OpenGLFeatureStrings[i], i);
		return built;
	}();
	return index;
}

// Version texts above this are not versions (and would overflow 16 bits).
constexpr double k_highest_version_text = 600.0;

class LegacyQueryReader
{
public:
	explicit LegacyQueryReader(const SLegacyGLQueries &queries) : Queries(queries) {}

	// A signed scratch value set to 0 first, as a context that does not
	// know the name leaves it.
	GLint integer(GLenum name) const
	{
		GLint value = 0;
		if (Queries.getIntegerv)
			Queries.getIntegerv(name, &value);
		return value;
	}
	void floats(GLenum name, f32 *into) const
	{
		if (Queries.getFloatv)
			Queries.getFloatv(name, into);
	}
	const char *text(GLenum name) const
	{
		return Queries.getString ? reinterpret_cast<const char *>(Queries.getString(name)) : nullptr;
	}
	GLenum error() const { return Queries.getError ? Queries.getError() : GL_NO_ERROR; }

private:
	const SLegacyGLQueries &Queries;
};
} // namespace

u16 COpenGLExtensionHandler::versionFromText(const char *text)
{
	if (!text)
		return 0;
	while (*text == ' ')
		++text;
	// Read without the process locale: a comma locale must not turn 4.6
	// into 4.
	double read = 0.0;
	const char *end = text + std::strlen(text);
	if (std::from_chars(text, end, read, std::chars_format::general).ec != std::errc())
		return 0;
	const f32 v = static_cast<f32>(read);
	if (!(v >= 0.f && v < k_highest_version_text))
		return 0;
	const f32 whole = std::floor(v);
	return static_cast<u16>(whole * 100.f + std::floor((v - whole) * 10.f + 0.5f));
}

bool COpenGLExtensionHandler::hasKnownExtension(std::string_view name) const
{
	const auto &index = knownExtensionIndex();
	auto found = index.find(name);
	return found != index.end() && Extensions[found->second];
}

void COpenGLExtensionHandler::initExtensions(IContextManager *manager, bool stencilBuffer)
{
	initExtensions(manager, stencilBuffer, systemLegacyGLQueries());
}

void COpenGLExtensionHandler::initExtensions(IContextManager *manager, bool stencilBuffer,
		const SLegacyGLQueries &queries)
{
	const LegacyQueryReader gl(queries);

	Version = versionFromText(gl.text(GL_VERSION));
	if (Version >= k_version_2_0)
		os::Printer::log("OpenGL driver version is 2.0 or newer.", ELL_INFORMATION);
	else
		os::Printer::log("OpenGL driver version is older than 2.0.", ELL_WARNING);

	if (const char *names = gl.text(GL_EXTENSIONS)) {
		// Every piece between spaces counts, the last one too; pieces
		// outside the table are ignored.
		const auto &index = knownExtensionIndex();
		std::string_view rest(names);
		while (!rest.empty()) {
			const size_t space = rest.find(' ');
			auto found = index.find(rest.substr(0, space));
			if (found != index.end())
				Extensions[found->second] = true;
			if (space == std::string_view::npos)
				break;
			rest.remove_prefix(space + 1);
		}
	}
	TextureCompression = hasKnownExtension("GL_ARB_texture_compression");
	StencilBuffer = stencilBuffer;

	if (const char *renderer = gl.text(GL_RENDERER)) {
		OldRadeonX = std::strncmp(renderer, "ATI RADEON X", 12) == 0 ||
				std::strncmp(renderer, "ATI MOBILITY RADEON X", 21) == 0;
	}

	if (manager) {
#define VX_GL_LEGACY_ENTRY(name, type) name = reinterpret_cast<type>(manager->getProcAddress(std::string(#name)));
#include "engine/video/opengl_legacy_entry_points.h"
#undef VX_GL_LEGACY_ENTRY
	}

	if (Version > 102 || hasKnownExtension("GL_ARB_multitexture"))
		Feature.TextureUnitCount = static_cast<u8>(gl.integer(GL_MAX_TEXTURE_UNITS));
	if (Version >= 200 || hasKnownExtension("GL_ARB_vertex_shader")) {
		const u8 combined = static_cast<u8>(gl.integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS));
		if (combined > Feature.TextureUnitCount)
			Feature.TextureUnitCount = combined;
	}
	if (hasKnownExtension("GL_EXT_texture_filter_anisotropic"))
		MaxAnisotropy = static_cast<u8>(gl.integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT));
	if (Version >= 102)
		MaxElementIndices = static_cast<u32>(gl.integer(GL_MAX_ELEMENTS_INDICES));
	MaxTextureSize = static_cast<u32>(gl.integer(GL_MAX_TEXTURE_SIZE));
	if (hasKnownExtension("GL_ARB_geometry_shader4") || hasKnownExtension("GL_EXT_geometry_shader4") ||
			hasKnownExtension("GL_NV_geometry_program4") || hasKnownExtension("GL_NV_geometry_shader4"))
		MaxGeometryOutputVertices = static_cast<u32>(gl.integer(GL_MAX_GEOMETRY_OUTPUT_VERTICES));
	if (hasKnownExtension("GL_EXT_texture_lod_bias"))
		gl.floats(GL_MAX_TEXTURE_LOD_BIAS_EXT, &MaxTextureLodBias);
	AuxBuffers = static_cast<u8>(gl.integer(GL_AUX_BUFFERS));
	if (hasKnownExtension("GL_ARB_draw_buffers") || hasKnownExtension("GL_ATI_draw_buffers"))
		Feature.RenderTargetCount = static_cast<u8>(gl.integer(GL_MAX_DRAW_BUFFERS));
	if (hasKnownExtension("GL_ARB_framebuffer_object") || hasKnownExtension("GL_EXT_framebuffer_object"))
		Feature.ColorAttachmentCount = static_cast<u8>(gl.integer(GL_MAX_COLOR_ATTACHMENTS));
	gl.floats(GL_ALIASED_LINE_WIDTH_RANGE, AliasedLineWidthRange);
	gl.floats(GL_ALIASED_POINT_SIZE_RANGE, AliasedPointSizeRange);
	gl.floats(GL_SMOOTH_LINE_WIDTH_RANGE, SmoothLineWidthRange);
	gl.floats(GL_SMOOTH_POINT_SIZE_RANGE, SmoothPointSizeRange);

	if (Version >= k_version_2_0) {
		gl.error();
		const char *shading = gl.text(GL_SHADING_LANGUAGE_VERSION);
		if (gl.error() == GL_INVALID_ENUM || !shading)
			ShaderLanguageVersion = 100;
		else
			ShaderLanguageVersion = versionFromText(shading);
	}

	if (!glActiveTextureARB || !glClientActiveTextureARB) {
		Feature.TextureUnitCount = 1;
		os::Printer::log("Failed to load OpenGL's multitexture extension, proceeding without.", ELL_WARNING);
	} else if (Feature.TextureUnitCount > 4) {
		// A material has four texture layers.
		Feature.TextureUnitCount = 4;
	}

	if (hasKnownExtension("GL_ARB_occlusion_query")) {
		OcclusionQuerySupport = false;
		if (glGetQueryivARB) {
			GLint bits = 0;
			glGetQueryivARB(GL_SAMPLES_PASSED_ARB, GL_QUERY_COUNTER_BITS_ARB, &bits);
			OcclusionQuerySupport = bits > 0;
		}
	} else if (hasKnownExtension("GL_NV_occlusion_query")) {
		OcclusionQuerySupport = gl.integer(GL_PIXEL_COUNTER_BITS_NV) > 0;
	} else {
		OcclusionQuerySupport = false;
	}

	Feature.BlendOperations = hasKnownExtension("GL_EXT_blend_logic_op") ||
			hasKnownExtension("GL_EXT_blend_subtract") || hasKnownExtension("GL_EXT_blend_minmax") ||
			Version >= 104;
}

bool COpenGLExtensionHandler::queryFeature(E_VIDEO_DRIVER_FEATURE feature) const
{
	const auto has = [this](std::string_view name) { return hasKnownExtension(name); };
	switch (static_cast<u32>(feature)) {
	case 0: case 1: case 3: case 4: case 20: case 25: case 35:
		return true;
	case EVDF_SEVERAL_TEXTURE_UNITS:
		return Feature.TextureUnitCount >= 2;
	case EVDF_AUTOMATIC_MIP_MAPS:
		// Old Radeon X drivers claim it and get it wrong.
		return !OldRadeonX && (has("GL_SGIS_generate_mipmap") || has("GL_EXT_framebuffer_object") ||
									  has("GL_ARB_framebuffer_object"));
	case EVDF_STENCIL_BUFFER:
		return StencilBuffer;
	case 7: case 16:
		return has("GL_ARB_vertex_program") || has("GL_NV_vertex_program1_1");
	case 8: case 14: case EVDF_GLSL_SHADERS:
		return Version >= k_version_2_0;
	case 10: case 11: case 17:
		return has("GL_ARB_fragment_program") || has("GL_NV_fragment_program");
	case EVDF_TEXTURE_NPOT:
		return has("GL_ARB_texture_non_power_of_two");
	case EVDF_FRAMEBUFFER_OBJECTS:
		return has("GL_ARB_framebuffer_object") || has("GL_EXT_framebuffer_object");
	case EVDF_VERTEX_BUFFER_OBJECTS:
		return has("GL_ARB_vertex_buffer_object");
	case EVDF_ALPHA_TO_COVERAGE:
		return has("GL_ARB_multisample");
	case EVDF_MULTIPLE_RENDER_TARGETS:
		return has("GL_ARB_draw_buffers") || has("GL_ATI_draw_buffers");
	case EVDF_PER_TARGET_BLEND_ENABLE:
	case EVDF_PER_TARGET_COLOR_MASK:
		return has("GL_EXT_draw_buffers2");
	case EVDF_PER_TARGET_BLEND_FUNCTIONS:
		return has("GL_AMD_draw_buffers_blend") || has("GL_ARB_draw_buffers_blend");
	case EVDF_GEOMETRY_SHADERS:
		return has("GL_ARB_geometry_shader4") || has("GL_EXT_geometry_shader4") ||
				has("GL_NV_geometry_program4") || has("GL_NV_geometry_shader4");
	case EVDF_OCCLUSION_QUERIES:
		return OcclusionQuerySupport && has("GL_ARB_occlusion_query");
	case EVDF_POLYGON_OFFSET:
		return Version >= 101;
	case EVDF_BLEND_OPERATIONS:
		return Feature.BlendOperations;
	case EVDF_SEPARATE_BLEND_FUNCTIONS:
		return Version >= 104 || has("GL_EXT_blend_func_separate");
	case EVDF_CUBE_MAP_TEXTURES:
		return Version > 102 || has("GL_ARB_texture_cube_map") || has("GL_EXT_texture_cube_map");
	case EVDF_SEAMLESS_CUBE_MAPS:
		return has("GL_ARB_seamless_cube_map");
	case EVDF_DEPTH_CLAMP:
		return has("GL_ARB_depth_clamp") || has("GL_NV_depth_clamp");
	case EVDF_MULTISAMPLE_TEXTURES:
		return Version >= 302 || has("GL_ARB_texture_multisample");
	case EVDF_FLOAT_COLOR_BUFFERS:
		return Version >= 300 || has("GL_ARB_color_buffer_float");
	default:
		// 9, 12, 13, 15, 19, 40 and everything above 41.
		return false;
	}
}

void COpenGLExtensionHandler::dump(ELOG_LEVEL level) const
{
	for (u32 i = 0; i < k_known_extension_count; ++i)
		os::Printer::log(OpenGLFeatureStrings[i], Extensions[i] ? " true" : " false", level);
}

} // namespace video
} // namespace engine
