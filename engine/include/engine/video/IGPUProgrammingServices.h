// Shader materials: a driver that can compile shaders makes a material
// renderer of them and answers its new material type; the others answer -1.
#pragma once

#include "engine/io/path.h"
#include "engine/scene/buffer_kinds.h"
#include "engine/types.h"
#include "engine/video/material_enums.h"

namespace engine
{
namespace io
{
class IReadFile;
}
namespace video
{

class IShaderConstantSetCallBack;

class IGPUProgrammingServices
{
public:
	virtual ~IGPUProgrammingServices() = default;

	// Program texts may be null (no such stage). The new material type,
	// or -1.
	virtual s32 addHighLevelShaderMaterial(const c8 *vertexShaderProgram,
			const c8 *pixelShaderProgram, const c8 *geometryShaderProgram,
			const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0) = 0;

	// The same with the programs read from files; an empty name is no
	// program, a file that cannot be opened or is empty counts as none.
	virtual s32 addHighLevelShaderMaterialFromFiles(const io::path &vertexShaderProgramFileName,
			const io::path &pixelShaderProgramFileName,
			const io::path &geometryShaderProgramFileName,
			const c8 *shaderName = nullptr,
			scene::E_PRIMITIVE_TYPE inType = scene::EPT_TRIANGLES,
			scene::E_PRIMITIVE_TYPE outType = scene::EPT_TRIANGLE_STRIP, u32 verticesOut = 0,
			IShaderConstantSetCallBack *callback = nullptr,
			E_MATERIAL_TYPE baseMaterial = EMT_SOLID, s32 userData = 0) = 0;

	// Built-in types, unknown types and negative ones are ignored; later
	// types keep their numbers.
	virtual void deleteShaderMaterial(s32 material) = 0;
};

} // namespace video
} // namespace engine
