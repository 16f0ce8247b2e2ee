// Shader text: where files are found, the generated prelude every shader
// file is written against, and the listing written when a compile fails.
#include <iomanip>
#include <initializer_list>
#include <sstream>
#include <variant>

#include "base/system/filesys.h"
#include "base/system/log.h"
#include "base/system/porting.h"
#include "base/settings/settings.h"
#include "base/text/gettext.h"
#include "base/threads/mutexed_map.h"
#include "client/render/shader_source.h"

namespace
{

// Found paths (or "" for none) by shader and file name, for the whole
// process: every shader source asks the same disk.
MutexedMap<std::string, std::string> g_shader_path_cache;

std::string shader_file_key(const std::string &name_of_shader, const std::string &filename)
{
	return name_of_shader + DIR_DELIM + filename;
}

// A line feed, each line with `tabs` tabs in front, then `tail_tabs` tabs.
std::string indented_piece(int tabs, int tail_tabs, std::initializer_list<const char *> lines)
{
	std::string out = "\n";
	for (const char *line : lines) {
		if (*line)
			out.append(tabs, '\t').append(line);
		out += '\n';
	}
	out.append(tail_tabs, '\t');
	return out;
}

const std::string &precision_block()
{
	static const std::string k_piece = indented_piece(4, 3,
			{"#ifdef GL_FRAGMENT_PRECISION_HIGH", "precision highp float;",
					"precision highp sampler2D;", "#else", "precision mediump float;",
					"precision mediump sampler2D;", "#endif"});
	return k_piece;
}

const std::string &vertex_inputs_a()
{
	static const std::string k_piece = indented_piece(3, 2,
			{"uniform highp mat4 mWorldView;", "uniform highp mat4 mWorldViewProj;",
					"uniform mediump mat4 mTexture;", "",
					"ATTRIBUTE_(0) highp vec4 inVertexPosition;",
					"ATTRIBUTE_(1) mediump vec3 inVertexNormal;",
					"ATTRIBUTE_(2) lowp vec4 inVertexColor_raw;"});
	return k_piece;
}

const std::string &vertex_inputs_b()
{
	static const std::string k_piece = indented_piece(3, 2,
			{"ATTRIBUTE_(4) mediump vec2 inTexCoord0;", "ATTRIBUTE_(5) mediump vec2 inTexCoord1;",
					"ATTRIBUTE_(6) mediump vec4 inVertexTangent;",
					"ATTRIBUTE_(7) mediump vec4 inVertexBinormal;"});
	return k_piece;
}

// The joint matrices the driver binds and the matrix that moves this
// vertex, one copy for every shader that skins. Weights are divided by
// their sum (a model may bring weights that do not add up to one); a vertex
// without weights (every vertex of a mesh without them, the driver gives
// zeros then) keeps its place; a joint id past the block takes its last
// slot instead of reading beyond it.
const std::string &skinning_piece()
{
	static const std::string k_piece = indented_piece(3, 2,
			{"#ifdef USE_SKINNING", "layout(std140) uniform JointMatrices {",
					"\thighp mat4 joints[MAX_JOINTS];", "};",
					"highp mat4 skinMatrix(void)", "{",
					"\thighp float weight_sum = dot(inVertexWeights, vec4(1.0));",
					"\tif (weight_sum <= 0.0)", "\t\treturn mat4(1.0);",
					"\tuvec4 ids = min(inVertexJointIDs, uvec4(uint(MAX_JOINTS - 1)));",
					"\treturn (inVertexWeights.x * joints[ids.x] + inVertexWeights.y * joints[ids.y] +",
					"\t\t\tinVertexWeights.z * joints[ids.z] + inVertexWeights.w * joints[ids.w]) / weight_sum;",
					"}", "#endif"});
	return k_piece;
}

const std::string &legacy_common()
{
	static const std::string k_piece = indented_piece(3, 2,
			{"#version 120", "#define lowp", "#define mediump", "#define highp"});
	return k_piece;
}

const std::string &legacy_vertex()
{
	static const std::string k_piece = indented_piece(3, 2,
			{"#define mWorldView gl_ModelViewMatrix",
					"#define mWorldViewProj gl_ModelViewProjectionMatrix",
					"#define mTexture (gl_TextureMatrix[0])", "",
					"#define inVertexPosition gl_Vertex", "#define inVertexColor gl_Color",
					"#define inTexCoord0 gl_MultiTexCoord0", "#define inVertexNormal gl_Normal",
					"#define inVertexTangent gl_MultiTexCoord1",
					"#define inVertexBinormal gl_MultiTexCoord2", "", "#define VARYING_ varying",
					"#define CENTROID_ centroid"});
	return k_piece;
}

const std::string &legacy_fragment()
{
	static const std::string k_piece =
			indented_piece(3, 2, {"#define VARYING_ varying", "#define CENTROID_ centroid"});
	return k_piece;
}

// The constant's value as its #define writes it: floats always with the
// decimal point and six significant digits (1.0 -> 1.00000).
void write_define_value(std::ostream &os, const ShaderConstantValue &value)
{
	if (const s32 *i = std::get_if<s32>(&value))
		os << *i;
	else
		os << std::get<f32>(value);
}

} // namespace

bool isSafeShaderName(std::string_view name)
{
	if (name.empty() || name[0] == '/' || name[0] == '\\')
		return false;
	// A drive prefix ("C:") would leave the shader folders on Windows.
	if (name.size() >= 2 && name[1] == ':')
		return false;
	return name.find("..") == std::string_view::npos;
}

std::string getShaderPath(const std::string &name_of_shader, const std::string &filename)
{
	const std::string key = shader_file_key(name_of_shader, filename);
	std::string result;
	if (g_shader_path_cache.get(key, &result))
		return result;

	const std::string shader_path = g_settings->get("shader_path");
	if (!shader_path.empty()) {
		const std::string candidate = shader_path + DIR_DELIM + key;
		if (fs::PathExists(candidate))
			result = candidate;
	}
	if (result.empty()) {
		const std::string candidate = porting::path_share + DIR_DELIM "client" DIR_DELIM
				"shaders" DIR_DELIM + key;
		if (fs::PathExists(candidate))
			result = candidate;
	}
	g_shader_path_cache.set(key, result);
	return result;
}

void SourceShaderCache::insert(const std::string &name_of_shader, const std::string &filename,
		const std::string &program)
{
	if (!program.empty())
		m_programs[shader_file_key(name_of_shader, filename)] = program;
}

std::string SourceShaderCache::getOrLoad(const std::string &name_of_shader,
		const std::string &filename)
{
	const std::string key = shader_file_key(name_of_shader, filename);
	if (auto it = m_programs.find(key); it != m_programs.end())
		return it->second;

	const std::string path = getShaderPath(name_of_shader, filename);
	if (path.empty()) {
		tracestream << "SourceShaderCache::getOrLoad(): No path found for \"" << key << "\""
				<< std::endl;
		return "";
	}
	std::string text;
	if (!fs::ReadFile(path, text, true))
		return "";
	if (!text.empty()) {
		infostream << "SourceShaderCache::getOrLoad(): Loaded " << text.size()
				<< " bytes from path \"" << path << "\"" << std::endl;
		m_programs[key] = text;
	}
	return text;
}

void dumpShaderProgram(std::ostream &output_stream, const std::string &program_type,
		std::string_view program)
{
	output_stream << program_type << " shader program:\n"
				  << "----------------------------------\n";
	size_t line_number = 1;
	size_t start = 0;
	while (true) {
		const size_t end = program.find('\n', start);
		const std::string_view line = program.substr(start,
				end == std::string_view::npos ? std::string_view::npos : end - start);
		const size_t first = line.find_first_not_of(" \t\r\f\v");
		const size_t last = line.find_last_not_of(" \t\r\f\v");
		const bool restarts = first != std::string_view::npos &&
				line.substr(first, last - first + 1) == "#line 0";
		if (restarts)
			line_number = 0;
		output_stream << line_number << ": " << line << '\n';
		++line_number;
		if (end == std::string_view::npos)
			break;
		start = end + 1;
	}
	output_stream << "End of " << program_type << " shader program.\n \n";
	output_stream.flush();
}

std::string shaderDisplayName(const std::string &name, const ShaderConstants &constants)
{
	std::ostringstream os;
	os << name;
	for (const auto &[key, value] : constants) {
		if (os.tellp() > 60) {
			os << "...";
			break;
		}
		os << ' ' << key << '=';
		std::visit([&](auto v) { os << v; }, value);
	}
	return os.str();
}

GeneratedShaderTexts generateShaderTexts(ShaderDialect dialect, const std::string &name,
		const ShaderConstants &input_constants, video::E_MATERIAL_TYPE base_material,
		const std::vector<std::unique_ptr<IShaderConstantSetter>> &constant_setters,
		SourceShaderCache &sources)
{
	const bool legacy = dialect == ShaderDialect::Legacy;
	const bool gl3 = dialect == ShaderDialect::GL3;
	const bool es3 = dialect == ShaderDialect::GLES3;

	std::ostringstream common;
	common << std::showpoint;
	switch (dialect) {
	case ShaderDialect::Legacy:
		common << legacy_common();
		break;
	case ShaderDialect::GL3:
		common << "#version 150\n#define CENTROID_ centroid\n";
		break;
	case ShaderDialect::GLES3:
		common << "#version 300 es\n#define CENTROID_ centroid\n" << precision_block();
		break;
	case ShaderDialect::GLES2:
		common << "#version 100\n#define CENTROID_\n" << precision_block();
		break;
	default:
		break;
	}
	if (!legacy) {
		if (es3)
			common << "#define ATTRIBUTE_(n) layout(location = n) in\n#define texture2D texture\n";
		else
			common << "#define ATTRIBUTE_(n) attribute\n";
	}

	std::string vertex_header;
	if (legacy) {
		vertex_header = legacy_vertex();
	} else {
		vertex_header = vertex_inputs_a();
		if (gl3 || es3)
			vertex_header += "ATTRIBUTE_(3) mediump uint inVertexAux;";
		vertex_header += vertex_inputs_b();
		// Decided by the request itself: a setter may not take the
		// attributes away from a skinned shader.
		if (input_constants.count("USE_SKINNING")) {
			vertex_header += "ATTRIBUTE_(8) mediump vec4 inVertexWeights;\n"
							 "ATTRIBUTE_(9) mediump uvec4 inVertexJointIDs;\n";
			vertex_header += skinning_piece();
		}
		vertex_header += (gl3 || es3) ? "#define VARYING_ out\n" : "#define VARYING_ varying\n";
		vertex_header += "#define inVertexColor (inVertexColor_raw.bgra)\n";
	}

	std::string fragment_header;
	if (legacy)
		fragment_header = legacy_fragment();
	else if (es3)
		fragment_header = "#define VARYING_ in\n#define gl_FragColor outFragColor\n"
						  "layout(location = 0) out vec4 outFragColor;\n";
	else if (gl3)
		fragment_header = "#define VARYING_ in\n";
	else
		fragment_header = "#define VARYING_ varying\n";
	fragment_header += "#define baseTexture texture0\n";

	GeneratedShaderTexts out;
	out.display_name = shaderDisplayName(name, input_constants);

	ShaderConstants constants = input_constants;
	if (base_material == video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF)
		constants["USE_DISCARD_REF"] = (s32)1;
	if (base_material == video::EMT_TRANSPARENT_ALPHA_CHANNEL)
		constants["USE_DISCARD"] = (s32)1;
	try {
		for (const auto &setter : constant_setters)
			setter->onGenerate(name, constants);
	} catch (const std::bad_variant_access &) {
		// A constant of the request holds a float where a setter needs an
		// integer (or the reverse): the request is wrong, not the program.
		throw ShaderException(fmtgettext(
				"Shader \"%s\": a constant holds the wrong kind of number.", name.c_str()));
	}
	for (const auto &[key, value] : constants) {
		common << "#define " << key << ' ';
		write_define_value(common, value);
		common << '\n';
	}

	const std::string vertex_file = sources.getOrLoad(name, "opengl_vertex.glsl");
	const std::string fragment_file = sources.getOrLoad(name, "opengl_fragment.glsl");
	const std::string geometry_file = sources.getOrLoad(name, "opengl_geometry.glsl");
	if (vertex_file.empty() || fragment_file.empty())
		throw ShaderException(fmtgettext("Failed to find \"%s\" shader files.", name.c_str()));

	const std::string common_text = common.str();
	out.vertex = common_text + vertex_header + "#line 0\n" + vertex_file;
	out.fragment = common_text + fragment_header + "#line 0\n" + fragment_file;
	if (!geometry_file.empty())
		out.geometry = common_text + "#line 0\n" + geometry_file;
	return out;
}
