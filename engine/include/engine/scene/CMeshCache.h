// The mesh cache: entries kept in name-form order, sorted lazily so that a
// run of additions costs one sort at the next lookup.
#pragma once

#include "engine/core/array.h"
#include "engine/scene/IMeshCache.h"

namespace engine
{
namespace scene
{

class CMeshCache : public IMeshCache
{
public:
	CMeshCache() = default;
	~CMeshCache() override;

	void addMesh(const io::path &name, IAnimatedMesh *mesh) override;
	void removeMesh(const IMesh *mesh) override;
	u32 getMeshCount() const override { return Meshes.size(); }
	s32 getMeshIndex(const IMesh *mesh) const override;
	IAnimatedMesh *getMeshByIndex(u32 index) override;
	IAnimatedMesh *getMeshByName(const io::path &name) override;
	const io::SNamedPath &getMeshName(u32 index) const override;
	const io::SNamedPath &getMeshName(const IMesh *mesh) const override;
	bool renameMesh(u32 index, const io::path &name) override;
	bool renameMesh(const IMesh *mesh, const io::path &name) override;
	bool isMeshLoaded(const io::path &name) override { return getMeshByName(name) != nullptr; }
	void clear() override;
	void clearUnusedMeshes() override;

	struct MeshEntry
	{
		io::SNamedPath NamedPath;
		IAnimatedMesh *Mesh = nullptr;

		bool operator<(const MeshEntry &other) const { return NamedPath < other.NamedPath; }
		bool operator==(const MeshEntry &other) const
		{
			return !(*this < other) && !(other < *this);
		}
	};

private:
	core::array<MeshEntry> Meshes;
};

} // namespace scene
} // namespace engine
