// Blitz3D binary models: the node tree as joints, triangle lists as skinned
// mesh buffers, bone weights and the keys of one track. Textures are kept
// only for their flags and scale; no image is loaded.
#pragma once

#include "engine/scene/IMeshLoader.h"

namespace engine
{
namespace scene
{

class ISceneManager;

class CB3DMeshFileLoader final : public IMeshLoader
{
public:
	// Keeps nothing: every load has its own reader.
	explicit CB3DMeshFileLoader(ISceneManager *smgr);

	bool isALoadableFileExtension(const core::string<c8> &filename) const override;
	// Never throws: a failure of any kind is a log line and null.
	IAnimatedMesh *createMesh(io::IReadFile *file) override;
};

} // namespace scene
} // namespace engine
