// Loads DirectX .x model files (text and uncompressed binary) into a
// skinned mesh: meshes become one buffer per material, frames joints,
// animation keys track 0.
#pragma once

#include "engine/scene/IMeshLoader.h"

namespace engine
{
namespace scene
{

class CXMeshFileLoader : public IMeshLoader
{
public:
	// A name whose text after the last '.' is "x" in either case, or a
	// name ending in '.'.
	bool isALoadableFileExtension(const core::string<c8> &filename) const override;
	// Null, with the reasons in the log, for a file that cannot be
	// loaded; nothing is kept between loads.
	IAnimatedMesh *createMesh(io::IReadFile *file) override;
};

} // namespace scene
} // namespace engine
