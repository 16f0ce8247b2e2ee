// The mesh cache: one reference per entry, lookups by name form.
#include "engine/scene/CMeshCache.h"

namespace engine
{
namespace scene
{

const io::SNamedPath emptyNamedPath;

CMeshCache::~CMeshCache()
{
	clear();
}

void CMeshCache::addMesh(const io::path &name, IAnimatedMesh *mesh)
{
	if (!mesh)
		return;
	mesh->grab();
	MeshEntry entry;
	entry.NamedPath.setPath(name);
	entry.Mesh = mesh;
	Meshes.push_back(entry);
}

void CMeshCache::removeMesh(const IMesh *mesh)
{
	if (!mesh)
		return;
	for (u32 i = 0; i < Meshes.size(); ++i) {
		if (Meshes[i].Mesh == mesh) {
			Meshes[i].Mesh->drop();
			Meshes.erase(i);
			return;
		}
	}
}

s32 CMeshCache::getMeshIndex(const IMesh *mesh) const
{
	for (u32 i = 0; i < Meshes.size(); ++i)
		if (Meshes[i].Mesh == mesh)
			return static_cast<s32>(i);
	return -1;
}

IAnimatedMesh *CMeshCache::getMeshByIndex(u32 index)
{
	return index < Meshes.size() ? Meshes[index].Mesh : nullptr;
}

IAnimatedMesh *CMeshCache::getMeshByName(const io::path &name)
{
	MeshEntry key;
	key.NamedPath.setPath(name);
	const s32 id = Meshes.binary_search(key);
	return id >= 0 ? Meshes[id].Mesh : nullptr;
}

const io::SNamedPath &CMeshCache::getMeshName(u32 index) const
{
	return index < Meshes.size() ? Meshes[index].NamedPath : emptyNamedPath;
}

const io::SNamedPath &CMeshCache::getMeshName(const IMesh *mesh) const
{
	const s32 id = mesh ? getMeshIndex(mesh) : -1;
	return id >= 0 ? Meshes[id].NamedPath : emptyNamedPath;
}

bool CMeshCache::renameMesh(u32 index, const io::path &name)
{
	if (index >= Meshes.size())
		return false;
	Meshes[index].NamedPath.setPath(name);
	// A rename may break the order of a sorted array: sort it again now
	// so the next lookup finds the entry under its new name.
	Meshes.push_back(Meshes[index]);
	Meshes.erase(Meshes.size() - 1);
	Meshes.sort();
	return true;
}

bool CMeshCache::renameMesh(const IMesh *mesh, const io::path &name)
{
	const s32 id = getMeshIndex(mesh);
	return id >= 0 && renameMesh(static_cast<u32>(id), name);
}

void CMeshCache::clear()
{
	for (u32 i = 0; i < Meshes.size(); ++i)
		Meshes[i].Mesh->drop();
	Meshes.clear();
}

void CMeshCache::clearUnusedMeshes()
{
	for (u32 i = 0; i < Meshes.size();) {
		if (Meshes[i].Mesh->getReferenceCount() == 1) {
			Meshes[i].Mesh->drop();
			Meshes.erase(i);
		} else {
			++i;
		}
	}
}

} // namespace scene
} // namespace engine
