#include "client/objects/particle_buffer.h"

#include "engine/scene/ISceneManager.h"
#include "engine/video/IVideoDriver.h"

namespace
{

constexpr u16 k_quad_indices[6] = {0, 1, 2, 2, 3, 0};

} // namespace

ParticleBuffer::ParticleBuffer(engine::scene::ISceneManager *smgr,
		const video::SMaterial &material) :
	engine::scene::ISceneNode(smgr ? smgr->getRootSceneNode() : nullptr, smgr, -1),
	m_mesh_buffer(new engine::scene::CMeshBuffer<video::S3DVertex>())
{
	m_mesh_buffer->Material = material;
	setVisible(true);
	updateAbsolutePosition();
}

ParticleBuffer::~ParticleBuffer()
{
	m_mesh_buffer->drop();
}

void ParticleBuffer::resetVertices(video::S3DVertex *v)
{
	for (int i = 0; i < 4; i++)
		v[i] = video::S3DVertex(v3f(), v3f(), video::SColor(0xFFFFFFFF), v2f());
}

void ParticleBuffer::writeQuadIndices(u16 slot)
{
	u16 *idx = m_mesh_buffer->Indices->Data.data() + 6 * (size_t)slot;
	for (int i = 0; i < 6; i++)
		idx[i] = (u16)(4 * slot + k_quad_indices[i]);
	m_mesh_buffer->setDirty(engine::scene::EBT_INDEX);
}

std::optional<u16> ParticleBuffer::allocate()
{
	if (m_free_list.empty()) {
		if (m_count >= MAX_SLOTS)
			return std::nullopt;
		const u16 slot = m_count++;
		m_mesh_buffer->Vertices->Data.resize(4 * (size_t)m_count);
		m_mesh_buffer->Indices->Data.resize(6 * (size_t)m_count);
		resetVertices(&m_mesh_buffer->Vertices->Data[4 * (size_t)slot]);
		writeQuadIndices(slot);
		return slot;
	}
	const u16 slot = m_free_list.back();
	m_free_list.pop_back();
	resetVertices(&m_mesh_buffer->Vertices->Data[4 * (size_t)slot]);
	writeQuadIndices(slot);
	return slot;
}

void ParticleBuffer::release(u16 slot)
{
	if (slot >= m_count)
		return;
	u16 *idx = m_mesh_buffer->Indices->Data.data() + 6 * (size_t)slot;
	for (int i = 0; i < 6; i++)
		idx[i] = 0;
	m_mesh_buffer->setDirty(engine::scene::EBT_INDEX);
	m_free_list.push_back(slot);
	m_bounding_box_dirty = true;
}

video::S3DVertex *ParticleBuffer::getVertices(u16 slot)
{
	if (slot >= m_count)
		return nullptr;
	m_bounding_box_dirty = true;
	m_mesh_buffer->setDirty(engine::scene::EBT_VERTEX);
	return &m_mesh_buffer->Vertices->Data[4 * (size_t)slot];
}

void ParticleBuffer::OnRegisterSceneNode()
{
	if (IsVisible && SceneManager) {
		// Clip particles test alpha and write depth like solid geometry;
		// the blended ones must come after everything they blend over.
		const bool clip = m_mesh_buffer->Material.MaterialType ==
				video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
		SceneManager->registerNodeForRendering(this,
				clip ? engine::scene::RENDER_PASS_SOLID
				     : engine::scene::RENDER_PASS_TRANSPARENT_EFFECT);
	}
	ISceneNode::OnRegisterSceneNode();
}

void ParticleBuffer::render()
{
	if (isEmpty() || !SceneManager)
		return;
	video::IVideoDriver *driver = SceneManager->getVideoDriver();
	driver->setTransform(video::ETS_WORLD, core::IdentityMatrix);
	driver->setMaterial(m_mesh_buffer->Material);
	driver->drawMeshBuffer(m_mesh_buffer);
}

const core::aabbox3d<f32> &ParticleBuffer::getBoundingBox() const
{
	if (!m_bounding_box_dirty)
		return m_mesh_buffer->BoundingBox;
	core::aabbox3d<f32> box(0, 0, 0, 0, 0, 0);
	bool first = true;
	const std::vector<video::S3DVertex> &v = m_mesh_buffer->Vertices->Data;
	const std::vector<u16> &idx = m_mesh_buffer->Indices->Data;
	for (size_t slot = 0; slot < m_count; slot++) {
		// A released quad has all-zero indices; a live one never has a
		// zero second index.
		if (idx[6 * slot + 1] == 0)
			continue;
		for (size_t i = 4 * slot; i < 4 * slot + 4; i++) {
			if (first) {
				box.reset(v[i].Pos);
				first = false;
			} else {
				box.addInternalPoint(v[i].Pos);
			}
		}
	}
	m_mesh_buffer->BoundingBox = box;
	m_bounding_box_dirty = false;
	return m_mesh_buffer->BoundingBox;
}
