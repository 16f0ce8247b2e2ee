// The static mesh, and the one message of the mesh buffers.
#include <cstdio>

#include "engine/os/logger.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/SMesh.h"
#include "engine/video/SMaterial.h"

namespace engine
{
namespace scene
{

void warnMeshBufferTooLarge(u32 heldVertices, u32 addedVertices)
{
	char text[160];
	std::snprintf(text, sizeof(text),
			"Mesh buffer append refused: %u held + %u added vertices "
			"exceed the %u that 16-bit indices address",
			heldVertices, addedVertices, MAX_VERTICES_PER_MESH_BUFFER);
	os::Printer::log(text, ELL_WARNING);
}

SMesh::~SMesh()
{
	for (IMeshBuffer *b : MeshBuffers)
		b->drop();
}

void SMesh::addMeshBuffer(IMeshBuffer *buffer)
{
	if (!buffer)
		return;
	buffer->grab();
	MeshBuffers.push_back(buffer);
	TextureSlots.push_back(static_cast<u32>(MeshBuffers.size() - 1));
}

IMeshBuffer *SMesh::getMeshBuffer(const video::SMaterial &material) const
{
	for (size_t i = MeshBuffers.size(); i-- > 0;)
		if (!(MeshBuffers[i]->getMaterial() != material))
			return MeshBuffers[i];
	return nullptr;
}

void SMesh::recalculateBoundingBox()
{
	bool found = false;
	for (const IMeshBuffer *b : MeshBuffers) {
		const core::aabbox3d<f32> &box = b->getBoundingBox();
		if (box.isEmpty())
			continue;
		if (!found) {
			BoundingBox = box;
			found = true;
		} else {
			BoundingBox.addInternalBox(box);
		}
	}
	if (!found)
		BoundingBox.reset(0, 0, 0);
}

void SMesh::setHardwareMappingHint(E_HARDWARE_MAPPING hint, E_BUFFER_TYPE buffer)
{
	for (IMeshBuffer *b : MeshBuffers)
		b->setHardwareMappingHint(hint, buffer);
}

void SMesh::setDirty(E_BUFFER_TYPE buffer)
{
	for (IMeshBuffer *b : MeshBuffers)
		b->setDirty(buffer);
}

} // namespace scene
} // namespace engine
