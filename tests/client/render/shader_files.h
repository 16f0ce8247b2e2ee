// Shader folders written into a temporary shader_path for one test. The
// path lookups are remembered for the whole process, so every test names
// its shaders uniquely.
#pragma once

#include <string>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

class ShaderFolders
{
public:
	ShaderFolders() { g_settings->set("shader_path", m_dir.path()); }

	// Empty texts leave the file out.
	void write(const std::string &name, const std::string &vertex, const std::string &fragment,
			const std::string &geometry = "") const
	{
		fs::CreateAllDirs(m_dir.file(name));
		if (!vertex.empty())
			m_dir.write(name + "/opengl_vertex.glsl", vertex);
		if (!fragment.empty())
			m_dir.write(name + "/opengl_fragment.glsl", fragment);
		if (!geometry.empty())
			m_dir.write(name + "/opengl_geometry.glsl", geometry);
	}

	const TempDir &dir() const { return m_dir; }

private:
	TempDir m_dir;
};

constexpr const char *k_plain_vertex = "void main() { gl_Position = mWorldViewProj * inVertexPosition; }\n";
constexpr const char *k_plain_fragment = "void main() { gl_FragColor = vec4(1.0); }\n";

} // namespace vxtest
