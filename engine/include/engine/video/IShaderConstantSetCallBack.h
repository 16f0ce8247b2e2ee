// What a shader material calls while it draws: the material about to be
// drawn, then the moment to send the program's uniforms. The client's
// shader source hands one to each shader material it adds.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/types.h"

namespace engine
{
namespace video
{

class IMaterialRendererServices;
class SMaterial;

class IShaderConstantSetCallBack : public virtual IReferenceCounted
{
public:
	virtual void OnSetMaterial(const SMaterial &material) {}
	virtual void OnSetConstants(IMaterialRendererServices *services, s32 userData) = 0;
};

} // namespace video
} // namespace engine
