// Meshes loaded from files, kept under their file names so that a model is
// loaded once and shared. Names are looked up by their name form: letter
// case and '/' versus '\' do not matter; the name as given is kept.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/io/SNamedPath.h"
#include "engine/scene/IAnimatedMesh.h"

namespace engine
{
namespace scene
{

class IMeshCache : public virtual IReferenceCounted
{
public:
	// Takes one reference; the mesh must not be null.
	virtual void addMesh(const io::path &name, IAnimatedMesh *mesh) = 0;
	// Removes the first entry holding the mesh.
	virtual void removeMesh(const IMesh *mesh) = 0;
	virtual u32 getMeshCount() const = 0;
	virtual s32 getMeshIndex(const IMesh *mesh) const = 0;
	virtual IAnimatedMesh *getMeshByIndex(u32 index) = 0;
	virtual IAnimatedMesh *getMeshByName(const io::path &name) = 0;
	virtual const io::SNamedPath &getMeshName(u32 index) const = 0;
	virtual const io::SNamedPath &getMeshName(const IMesh *mesh) const = 0;
	virtual bool renameMesh(u32 index, const io::path &name) = 0;
	virtual bool renameMesh(const IMesh *mesh, const io::path &name) = 0;
	virtual bool isMeshLoaded(const io::path &name) = 0;
	virtual void clear() = 0;
	// Releases every mesh the cache alone holds.
	virtual void clearUnusedMeshes() = 0;
};

// The empty name the name queries answer when there is no entry.
extern const io::SNamedPath emptyNamedPath;

} // namespace scene
} // namespace engine
