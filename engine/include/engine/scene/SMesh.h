// The static mesh: mesh buffers, one texture slot each, and a box. It
// holds one reference per buffer.
#pragma once

#include <vector>

#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IMeshBuffer.h"

namespace engine
{
namespace scene
{

class SMesh final : public IAnimatedMesh
{
public:
	SMesh() = default;
	~SMesh() override;

	// Grabs the buffer and gives it the next texture slot; the caller
	// then drops its own reference. Null is ignored.
	void addMeshBuffer(IMeshBuffer *buffer);

	u32 getMeshBufferCount() const override { return static_cast<u32>(MeshBuffers.size()); }
	// Null at or beyond the count.
	IMeshBuffer *getMeshBuffer(u32 i) const override
	{
		return i < MeshBuffers.size() ? MeshBuffers[i] : nullptr;
	}
	IMeshBuffer *getMeshBuffer(const video::SMaterial &material) const override;
	// Throws std::out_of_range beyond the slot list.
	u32 getTextureSlot(u32 i) const override { return TextureSlots.at(i); }

	const core::aabbox3d<f32> &getBoundingBox() const override { return BoundingBox; }
	void setBoundingBox(const core::aabbox3d<f32> &box) override { BoundingBox = box; }
	// Merges the buffers' boxes, skipping empty (zero) ones; the zero box
	// when every box is empty.
	void recalculateBoundingBox();

	void setHardwareMappingHint(E_HARDWARE_MAPPING hint,
			E_BUFFER_TYPE buffer = EBT_VERTEX_AND_INDEX) override;
	void setDirty(E_BUFFER_TYPE buffer = EBT_VERTEX_AND_INDEX) override;
	E_MESH_KIND getMeshType() const override { return EMK_STATIC; }

	u32 getTrackCount() const override { return 0; }
	std::optional<u16> getTrackNumber(const std::string &) const override { return std::nullopt; }
	f32 getMaxFrameNumber(u16) const override { return 0.0f; }
	void prepareForAnimation(u16) override {}
	bool needsHwSkinning() const override { return false; }

	std::vector<IMeshBuffer *> MeshBuffers;
	std::vector<u32> TextureSlots;
	core::aabbox3d<f32> BoundingBox;
};

} // namespace scene
} // namespace engine
