// The built-in engine shaders of this checkout, where the client's
// rendering engine points the OpenGL 3 driver in the program.
#pragma once

#include <string>

namespace engine
{

inline std::string engineShaderFolder()
{
	return std::string(VX_SOURCE_DIR) + "/client/shaders/Engine/";
}

} // namespace engine
