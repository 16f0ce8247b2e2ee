// Compiled, never run, by the PackedMemory.*Aligned* cases of
// tests/CMakeLists.txt: a type aligned to VX_TEST_ALIGNMENT bytes, packed
// by the allocator (VX_TEST_IN_ALLOCATOR) or as a scene node
// (VX_TEST_IN_SCENE_NODE). Aligned to 16 it compiles; aligned to more it
// must not, rather than get a misaligned block.
#include "engine/core/packed_memory.h"
#include "engine/scene/CEmptySceneNode.h"

struct alignas(VX_TEST_ALIGNMENT) Lanes
{
	float lane[8];
};

#ifdef VX_TEST_IN_ALLOCATOR
Lanes *packed_lanes()
{
	return engine::core::PackedAllocator<Lanes>().allocate(1);
}
#endif

#ifdef VX_TEST_IN_SCENE_NODE
class LanesNode : public engine::scene::CEmptySceneNode
{
public:
	LanesNode() : CEmptySceneNode(nullptr, nullptr) {}
	Lanes lanes;
};

engine::scene::ISceneNode *packed_lanes_node()
{
	return new LanesNode();
}
#endif
