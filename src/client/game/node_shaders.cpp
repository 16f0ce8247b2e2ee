#include "client/game/node_shaders.h"

#include "base/system/exceptions.h"
#include "base/system/log.h"

u32 GameNodeShaders::getNodeShader(const std::string &name, MaterialType material_type,
		NodeDrawType drawtype, bool array_texture)
{
	ShaderFeatures features;
	features.array_texture = array_texture;
	try {
		return m_shaders.getShader(name, material_type, (int)drawtype, features);
	} catch (const ShaderException &e) {
		// Thousands of tiles share a handful of shaders: one line says it.
		if (m_failed_names.insert(name).second) {
			errorstream << "Node visuals: shader \"" << name << "\" cannot be made: "
					<< e.what() << std::endl;
		}
		return 0;
	}
}
