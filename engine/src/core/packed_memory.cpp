// Slabs of 64 KiB, each cut into blocks of one size (a multiple of 16
// bytes). A slab is aligned to its size, so a block finds its slab's
// header from its own address. Each size keeps a list of its slabs that
// have room; a block is taken from the first of them, released blocks
// first, then from the slab's uncut end. The header keeps its slabs'
// block size, and every release is checked against it: a block given back
// with the wrong size, or an address inside a block, would otherwise join
// the list of free blocks and be handed out while still in use. The check
// is a few comparisons under the lock the release takes anyway.
#include "engine/core/packed_memory.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace engine
{
namespace core
{

// Blocks the heap serves (the large ones, and all of them under the
// sanitizers) must be as aligned as the slabs' blocks.
static_assert(k_packed_memory_alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

#ifdef VX_PACKED_MEMORY_FROM_HEAP

void *allocatePackedMemory(std::size_t bytes)
{
	return ::operator new(bytes);
}

void releasePackedMemory(void *block, std::size_t) noexcept
{
	::operator delete(block);
}

std::size_t packedMemorySlabBytes()
{
	return 0;
}

#else

namespace
{

constexpr std::size_t k_granule = k_packed_memory_alignment;
constexpr std::size_t k_largest_block = 2048;
constexpr std::size_t k_size_count = k_largest_block / k_granule;
constexpr std::size_t k_slab_bytes = 64 * 1024;

struct Slab
{
	Slab *previous = nullptr;
	Slab *next = nullptr;
	// Released blocks, each holding the next one's address.
	void *released = nullptr;
	char *first;
	char *uncut;
	char *end;
	std::size_t block_bytes;
	std::size_t live = 0;
	bool listed = false;
};

constexpr std::size_t k_header_bytes = (sizeof(Slab) + k_granule - 1) / k_granule * k_granule;

struct SizeState
{
	Slab *with_room = nullptr;
	std::size_t slabs_with_room = 0;
};

struct Slabs
{
	std::mutex mutex;
	SizeState sizes[k_size_count];
	std::size_t slab_count = 0;
};

// Never destroyed: nodes may outlive any static object's destructor.
Slabs &slabs()
{
	static Slabs *const s_slabs = new Slabs();
	return *s_slabs;
}

Slab *slab_of(void *block)
{
	return reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(block) & ~(k_slab_bytes - 1));
}

bool has_room(const Slab *slab, std::size_t block_bytes)
{
	return slab->released || static_cast<std::size_t>(slab->end - slab->uncut) >= block_bytes;
}

void link(SizeState &state, Slab *slab)
{
	slab->previous = nullptr;
	slab->next = state.with_room;
	if (state.with_room)
		state.with_room->previous = slab;
	state.with_room = slab;
	slab->listed = true;
	++state.slabs_with_room;
}

void unlink(SizeState &state, Slab *slab)
{
	if (slab->previous)
		slab->previous->next = slab->next;
	else
		state.with_room = slab->next;
	if (slab->next)
		slab->next->previous = slab->previous;
	slab->previous = slab->next = nullptr;
	slab->listed = false;
	--state.slabs_with_room;
}

// Slabs come straight from the system, aligned by trimming a mapping of
// twice the size, so that they leave no holes in the general heap for
// small allocations to fall into.
void *map_slab()
{
	void *raw = mmap(nullptr, 2 * k_slab_bytes, PROT_READ | PROT_WRITE,
			MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (raw == MAP_FAILED)
		throw std::bad_alloc();
	const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
	const std::uintptr_t aligned = (start + k_slab_bytes - 1) & ~(k_slab_bytes - 1);
	if (aligned > start)
		munmap(raw, aligned - start);
	const std::uintptr_t end = start + 2 * k_slab_bytes;
	if (end > aligned + k_slab_bytes)
		munmap(reinterpret_cast<void *>(aligned + k_slab_bytes), end - aligned - k_slab_bytes);
	return reinterpret_cast<void *>(aligned);
}

// What is wrong with giving the block back to its slab as one of
// block_bytes; null when nothing is.
const char *release_fault(const Slab *slab, const void *block, std::size_t block_bytes)
{
	if (slab->block_bytes != block_bytes)
		return "its slab holds blocks of another size";
	const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
	const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(slab->first);
	if (at < first || at >= reinterpret_cast<std::uintptr_t>(slab->uncut) ||
			(at - first) % block_bytes != 0)
		return "it is no block of its slab";
	if (slab->live == 0)
		return "its slab has no block in use";
	return nullptr;
}

} // namespace

void *allocatePackedMemory(std::size_t bytes)
{
	if (bytes == 0 || bytes > k_largest_block)
		return ::operator new(bytes);
	const std::size_t index = (bytes - 1) / k_granule;
	const std::size_t block_bytes = (index + 1) * k_granule;
	Slabs &all = slabs();
	std::lock_guard<std::mutex> lock(all.mutex);
	SizeState &state = all.sizes[index];
	Slab *slab = state.with_room;
	if (!slab) {
		void *memory = map_slab();
		slab = new (memory) Slab();
		slab->first = static_cast<char *>(memory) + k_header_bytes;
		slab->uncut = slab->first;
		slab->end = static_cast<char *>(memory) + k_slab_bytes;
		slab->block_bytes = block_bytes;
		++all.slab_count;
		link(state, slab);
	}
	void *block;
	if (slab->released) {
		block = slab->released;
		slab->released = *static_cast<void **>(block);
	} else {
		block = slab->uncut;
		slab->uncut += block_bytes;
	}
	++slab->live;
	if (!has_room(slab, block_bytes))
		unlink(state, slab);
	return block;
}

void releasePackedMemory(void *block, std::size_t bytes) noexcept
{
	if (!block)
		return;
	if (bytes == 0 || bytes > k_largest_block) {
		::operator delete(block);
		return;
	}
	const std::size_t index = (bytes - 1) / k_granule;
	Slabs &all = slabs();
	std::lock_guard<std::mutex> lock(all.mutex);
	SizeState &state = all.sizes[index];
	Slab *slab = slab_of(block);
	if (const char *fault = release_fault(slab, block, (index + 1) * k_granule)) {
		std::fprintf(stderr, "Packed memory: block %p released as %zu bytes, but %s\n", block,
				bytes, fault);
		std::abort();
	}
	*static_cast<void **>(block) = slab->released;
	slab->released = block;
	--slab->live;
	if (!slab->listed)
		link(state, slab);
	// The last slab with room stays, so that a size used now and again
	// does not take and give back a slab each time.
	if (slab->live == 0 && state.slabs_with_room > 1) {
		unlink(state, slab);
		slab->~Slab();
		munmap(slab, k_slab_bytes);
		--all.slab_count;
	}
}

std::size_t packedMemorySlabBytes()
{
	Slabs &all = slabs();
	std::lock_guard<std::mutex> lock(all.mutex);
	return all.slab_count * k_slab_bytes;
}

#endif

} // namespace core
} // namespace engine
