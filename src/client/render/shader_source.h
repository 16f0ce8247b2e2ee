// The client's registry of shader materials. Callers ask for a shader by
// name with compile-time constants and get an id; the id's record names
// the engine material type to draw with. Each distinct request is
// generated and compiled once, on the main thread.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/system/exceptions.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/shader_setters.h"
#include "engine/video/material_enums.h"
// MaterialType: a tile's kind of material, the shader constant MATERIAL_TYPE.
#include "world/nodes/tile.h"

// The built-in material whose blending and alpha test a tile material's
// shader takes over; solid for numbers past the table.
video::E_MATERIAL_TYPE baseMaterialOf(u32 material_type);

struct ShaderFeatures
{
	bool array_texture = false;
	bool skinning = false;

	// USE_ARRAY_TEXTURE, and USE_SKINNING with MAX_JOINTS when the driver
	// can skin on the GPU.
	void setConstants(ShaderConstants &constants) const;
};

// The full record of one generated shader, kept by the source; callers see
// copies of its name and material through getShaderInfo.
struct ShaderRecord
{
	std::string name;
	video::E_MATERIAL_TYPE base_material = (video::E_MATERIAL_TYPE)-1;
	s32 material = -1;
	ShaderConstants input_constants;
	// One reference held while the record lives.
	IShaderUniformSetterRC *setter_cb = nullptr;
};

// Shader program texts by shader folder and file name, loaded from disk or
// offered by a server; one per shader source.
class SourceShaderCache
{
public:
	void insert(const std::string &name_of_shader, const std::string &filename,
			const std::string &program);
	// The text, or empty when there is none.
	std::string getOrLoad(const std::string &name_of_shader, const std::string &filename);

private:
	std::unordered_map<std::string, std::string> m_programs;
};

// The full path of an existing shader file (under shader_path first, then
// the shipped client/shaders), or empty. Answers are remembered for the
// whole process, misses included.
std::string getShaderPath(const std::string &name_of_shader, const std::string &filename);

// Whether a shader or file name may be joined into a probe path: no "..",
// no leading "/" and no drive prefix.
bool isSafeShaderName(std::string_view name);

// A numbered listing of a program; "#line 0" restarts the numbering.
void dumpShaderProgram(std::ostream &output_stream, const std::string &program_type,
		std::string_view program);

// Which prelude a generated shader gets.
enum class ShaderDialect
{
	None,       // the null driver: nothing is compiled
	Legacy,     // #version 120, fixed-function matrices
	GL3,        // #version 150
	GLES3,      // #version 300 es
	GLES2,      // #version 100
	OtherFully, // no version line, ES 2 texts
};

// The three stage texts of a generated shader (geometry empty when none)
// and the name the driver and the logs know it by.
struct GeneratedShaderTexts
{
	std::string vertex;
	std::string fragment;
	std::string geometry;
	std::string display_name;
};

// Builds the stage texts of one request: prelude, constants (after the
// setters ran) and the file texts. Throws ShaderException when the vertex
// or fragment text is missing.
GeneratedShaderTexts generateShaderTexts(ShaderDialect dialect, const std::string &name,
		const ShaderConstants &input_constants, video::E_MATERIAL_TYPE base_material,
		const std::vector<std::unique_ptr<IShaderConstantSetter>> &constant_setters,
		SourceShaderCache &sources);

// The display name: the shader's name and its input constants, cut with
// "..." between constants once it passes 60 characters.
std::string shaderDisplayName(const std::string &name, const ShaderConstants &constants);

class IWritableShaderSource : public IShaderSource
{
public:
	// The shader id for the request, 0 on refusal; throws ShaderException
	// when generation fails.
	virtual u32 getShader(const std::string &name, const ShaderConstants &input_const,
			video::E_MATERIAL_TYPE base_material,
			IShaderUniformSetterRC *setter_cb = nullptr) = 0;
	virtual bool supportsSampler2DArray() const = 0;

	// For tile materials: MATERIAL_TYPE, the features' constants and the
	// material type's base material. The draw type is not used.
	u32 getShader(const std::string &name, MaterialType material_type, int drawtype,
			const ShaderFeatures &features);

	virtual void processQueue() = 0;
	// A program text from a server; a file on disk wins over it.
	virtual void insertSourceShader(const std::string &name_of_shader,
			const std::string &filename, const std::string &program) = 0;
	virtual void rebuildShaders() = 0;
	virtual void addShaderConstantSetter(std::unique_ptr<IShaderConstantSetter> setter) = 0;
	virtual void addShaderUniformSetterFactory(std::unique_ptr<IShaderUniformSetterFactory> setter) = 0;
};

class ShaderSource : public IWritableShaderSource
{
public:
	// Reads the video driver of the rendering engine, which must exist.
	ShaderSource();
	~ShaderSource() override;
	ShaderSource(const ShaderSource &) = delete;
	ShaderSource &operator=(const ShaderSource &) = delete;

	// A copy, taken under the lock: mesh workers read while the main
	// thread adds. An id past the end gives the empty record (material -1).
	ShaderInfo getShaderInfo(u32 id) override;
	s32 getMaterialWith(s32 material, const std::string &constant) override;
	u32 getShader(const std::string &name, const ShaderConstants &input_const,
			video::E_MATERIAL_TYPE base_material,
			IShaderUniformSetterRC *setter_cb = nullptr) override;
	using IWritableShaderSource::getShader;
	bool supportsSampler2DArray() const override;

	void processQueue() override {}
	void insertSourceShader(const std::string &name_of_shader, const std::string &filename,
			const std::string &program) override;
	void rebuildShaders() override;
	void addShaderConstantSetter(std::unique_ptr<IShaderConstantSetter> setter) override
	{
		m_constant_setters.push_back(std::move(setter));
	}
	void addShaderUniformSetterFactory(std::unique_ptr<IShaderUniformSetterFactory> setter) override
	{
		m_uniform_factories.push_back(std::move(setter));
	}

	ShaderDialect dialect() const;
	size_t shaderCount();

private:
	// Fills the record's material; throws ShaderException.
	void generateShader(ShaderRecord &info);

	std::thread::id m_main_thread;
	bool m_fully_programmable = false;
	bool m_gles3 = false;
	SourceShaderCache m_sourcecache;
	// A deque: records never move once added, so the lookup scan on the
	// main thread never sees storage shift under it.
	std::deque<ShaderRecord> m_shaderinfo_cache;
	std::mutex m_shaderinfo_cache_mutex;
	// The ids of each name in id order, so that a lookup compares only
	// records of the asked name; main thread only.
	std::unordered_map<std::string, std::vector<u32>> m_ids_by_name;
	// getMaterialWith's answers by material and constant; main thread only,
	// emptied when the shaders are made again under new material numbers.
	std::map<std::pair<s32, std::string>, s32> m_materials_with;
	std::vector<std::unique_ptr<IShaderConstantSetter>> m_constant_setters;
	std::vector<std::unique_ptr<IShaderUniformSetterFactory>> m_uniform_factories;
};

// A new shader source owned by the caller.
IWritableShaderSource *createShaderSource();
