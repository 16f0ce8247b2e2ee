// Small blocks packed in slabs of their own, mapped apart from the general
// heap, for what every frame walks in full: the scene's nodes with their
// child lists' entries, and the entries of the object registries.
// Among the meshes and materials allocated between them each such block
// sat on a page of its own, and a walk whose order is not the order of
// allocation (a scene's nodes in the order of the tree's links, for
// objects riding objects) waited on a page translation per block. Packed,
// the blocks of 10,000 objects span a few megabytes. Slabs are mapped,
// not taken from the heap, whose holes would scatter the small blocks
// allocated after them.
#pragma once

#include <cstddef>

#include "engine/core/address_sanitizer.h"

// Under AddressSanitizer every block comes from the general heap, so that
// a node used after it went is still reported.
#ifdef VX_ADDRESS_SANITIZER
#define VX_PACKED_MEMORY_FROM_HEAP 1
#endif

namespace engine
{
namespace core
{

// Every block is aligned to this, and no more: a type that needs more is
// refused where it would be packed (PackedAllocator here, the scene
// node's operator new).
inline constexpr std::size_t k_packed_memory_alignment = 16;

// Blocks of up to 2 KiB come from the slabs, larger ones from the heap.
// Throws std::bad_alloc when the system has no memory left.
void *allocatePackedMemory(std::size_t bytes);
// bytes as allocated. A slab block released with another size, or an
// address that is no block of its slab, stops the process before the
// slab's list of free blocks is corrupted.
void releasePackedMemory(void *block, std::size_t bytes) noexcept;
// What the slabs hold from the system.
std::size_t packedMemorySlabBytes();

// For containers whose entries such walks read.
template <typename T>
struct PackedAllocator
{
	static_assert(alignof(T) <= k_packed_memory_alignment,
			"packed memory aligns blocks to 16 bytes: no type that needs more");
	using value_type = T;
	PackedAllocator() noexcept = default;
	template <typename U>
	PackedAllocator(const PackedAllocator<U> &) noexcept
	{
	}
	T *allocate(std::size_t n) { return static_cast<T *>(allocatePackedMemory(n * sizeof(T))); }
	void deallocate(T *p, std::size_t n) noexcept { releasePackedMemory(p, n * sizeof(T)); }
	template <typename U>
	bool operator==(const PackedAllocator<U> &) const noexcept
	{
		return true;
	}
};

} // namespace core
} // namespace engine
