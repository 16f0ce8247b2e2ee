// Where scene nodes and the entries of their child lists live: slabs of
// their own, mapped apart from the general heap. A frame's walk reads every
// node of the scene in the order of the tree's links, which for objects
// riding objects has nothing to do with the order they were made in; among
// the meshes and materials allocated between them, each node would sit on
// a page of its own, and the walk would wait on a page translation per
// node. Packed in slabs, a scene of tens of thousands of nodes spans a few
// megabytes, whatever the order of its links.
#pragma once

#include <cstddef>

namespace engine
{
namespace scene
{

// Blocks of up to 2 KiB come from the slabs, larger ones from the heap.
// Throws std::bad_alloc when the system has no memory left.
void *allocateSceneMemory(std::size_t bytes);
// bytes as allocated.
void releaseSceneMemory(void *block, std::size_t bytes) noexcept;
// What the slabs hold from the system.
std::size_t sceneMemorySlabBytes();

// For the containers of the scene tree.
template <typename T>
struct SceneAllocator
{
	using value_type = T;
	SceneAllocator() noexcept = default;
	template <typename U>
	SceneAllocator(const SceneAllocator<U> &) noexcept
	{
	}
	T *allocate(std::size_t n) { return static_cast<T *>(allocateSceneMemory(n * sizeof(T))); }
	void deallocate(T *p, std::size_t n) noexcept { releaseSceneMemory(p, n * sizeof(T)); }
	template <typename U>
	bool operator==(const SceneAllocator<U> &) const noexcept
	{
		return true;
	}
};

} // namespace scene
} // namespace engine
