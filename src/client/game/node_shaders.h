// The game's shader source as the node visuals pass sees it: tile
// materials ask for node shaders by material kind and array-texture use.
#pragma once

#include <string>
#include <unordered_set>

#include "client/render/shader_source.h"
#include "client/textures/tile_attribs.h"

class GameNodeShaders final : public INodeShaderSource
{
public:
	// shaders outlives this.
	explicit GameNodeShaders(IWritableShaderSource &shaders) : m_shaders(shaders) {}

	// 0 when the shader cannot be generated: the tile is then drawn without
	// one, and the reason is logged once per shader name.
	u32 getNodeShader(const std::string &name, MaterialType material_type,
			NodeDrawType drawtype, bool array_texture) override;
	ShaderInfo getShaderInfo(u32 id) override { return m_shaders.getShaderInfo(id); }
	bool supportsSampler2DArray() const override { return m_shaders.supportsSampler2DArray(); }

private:
	IWritableShaderSource &m_shaders;
	std::unordered_set<std::string> m_failed_names;
};
