// One scene node that draws every live particle of one material with a
// single draw call. Each particle borrows a quad slot and writes its four
// vertices into it every frame; dead particles give their slot back and the
// next particle of the same material takes it.
#pragma once

#include <optional>
#include <vector>

#include "base/system/types.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/ISceneNode.h"
#include "engine/video/S3DVertex.h"

class ParticleBuffer : public engine::scene::ISceneNode
{
public:
	// 16,000 quads of 4 vertices stay below what 16-bit indices reach.
	static constexpr u16 MAX_SLOTS = 16000;

	// Added to the scene manager's root node; without a scene manager
	// (a client without a window) the buffer keeps its slots and draws
	// nothing.
	ParticleBuffer(engine::scene::ISceneManager *smgr, const video::SMaterial &material);
	~ParticleBuffer() override;
	ParticleBuffer(const ParticleBuffer &) = delete;
	ParticleBuffer &operator=(const ParticleBuffer &) = delete;

	// A slot for a new particle, the last released one first; none when
	// every one of the MAX_SLOTS is in use.
	std::optional<u16> allocate();
	// The quad of slot draws nothing until the slot is allocated again.
	void release(u16 slot);
	// The four vertices of slot, or null past the slots ever allocated.
	// Marks the bounding box for recomputation.
	video::S3DVertex *getVertices(u16 slot);
	bool isEmpty() const { return m_free_list.size() == m_count; }

	void OnRegisterSceneNode() override;
	void render() override;
	const core::aabbox3d<f32> &getBoundingBox() const override;
	video::SMaterial &getMaterial(u32) override { return m_mesh_buffer->Material; }
	u32 getMaterialCount() const override { return 1; }

	const video::SMaterial &material() const { return m_mesh_buffer->Material; }
	// Slots ever allocated (live and free).
	u16 slotCount() const { return m_count; }
	u16 liveCount() const { return m_count - (u16)m_free_list.size(); }

	// Seconds since a particle was last added, counted by the manager.
	f32 m_usage_timer = 0.0f;

private:
	void writeQuadIndices(u16 slot);
	static void resetVertices(video::S3DVertex *v);

	engine::scene::CMeshBuffer<video::S3DVertex> *m_mesh_buffer;
	std::vector<u16> m_free_list;
	u16 m_count = 0;
	mutable bool m_bounding_box_dirty = true;
};
