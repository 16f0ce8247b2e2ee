// A model file reader the scene manager asks for meshes.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/core/string.h"

namespace engine
{
namespace io
{
class IReadFile;
}

namespace scene
{

class IAnimatedMesh;

class IMeshLoader : public virtual IReferenceCounted
{
public:
	// Decided by the name's extension alone.
	virtual bool isALoadableFileExtension(const core::string<c8> &filename) const = 0;
	// Reads from the file's current position; a new mesh owned by the
	// caller, or null when the file cannot be loaded.
	virtual IAnimatedMesh *createMesh(io::IReadFile *file) = 0;
};

} // namespace scene
} // namespace engine
