// The driver core's hardware-buffer links and occlusion queries: which
// buffers deserve a copy on the graphics card, when a copy expires, and
// which nodes have a query mesh and how long a query is kept.
#include <utility>

#include "engine/scene/HWBuffer.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/scene/IAnimatedMeshSceneNode.h"
#include "engine/scene/IMeshBuffer.h"
#include "engine/scene/IMeshSceneNode.h"
#include "engine/video/null_driver.h"

namespace engine
{
namespace video
{

namespace
{
constexpr u16 k_link_frames_unused_before_expiry = 1500;
constexpr u32 k_query_frames_without_run = 1000;
constexpr u32 k_query_never_run = 0xFFFFFFFF;
} // namespace

CNullDriver::SHWBufferLink::SHWBufferLink(const scene::HWBuffer *buffer) :
	Buffer(buffer),
	// Every buffer kind is counted through IReferenceCounted; the link
	// reaches that part once here, not at every frame's expiry check.
	BufferHolder(dynamic_cast<const IReferenceCounted *>(buffer))
{
	if (BufferHolder)
		BufferHolder->grab();
	if (Buffer)
		const_cast<scene::HWBuffer *>(Buffer)->Link = this;
}

CNullDriver::SHWBufferLink::~SHWBufferLink()
{
	if (Buffer)
		const_cast<scene::HWBuffer *>(Buffer)->Link = nullptr;
	if (BufferHolder)
		BufferHolder->drop();
}

s32 CNullDriver::SHWBufferLink::bufferReferenceCount() const
{
	return BufferHolder ? BufferHolder->getReferenceCount() : 0;
}

bool CNullDriver::isHardwareBufferRecommend(const scene::HWBuffer *buffer)
{
	if (!buffer || buffer->getHardwareMappingHint() == scene::EHM_NEVER)
		return false;
	switch (buffer->getBufferType()) {
	case scene::HWBuffer::Kind::Vertex:
		return buffer->getCount() >= MinVertexCountForVBO;
	case scene::HWBuffer::Kind::Index:
		// Three indices a triangle: as many triangles as the vertex minimum.
		return static_cast<u64>(buffer->getCount()) >= static_cast<u64>(MinVertexCountForVBO) * 3;
	default:
		return true;
	}
}

CNullDriver::SHWBufferLink *CNullDriver::getBufferLink(const scene::HWBuffer *buffer)
{
	if (!buffer || !isHardwareBufferRecommend(buffer))
		return nullptr;
	if (buffer->Link)
		return static_cast<SHWBufferLink *>(buffer->Link);
	return createHardwareBuffer(buffer);
}

void CNullDriver::updateHardwareBuffer(const scene::HWBuffer *buffer)
{
	if (SHWBufferLink *link = getBufferLink(buffer))
		updateHardwareBuffer(link);
}

void CNullDriver::removeHardwareBuffer(const scene::HWBuffer *buffer)
{
	if (buffer && buffer->Link)
		deleteHardwareBuffer(static_cast<SHWBufferLink *>(buffer->Link));
}

void CNullDriver::removeAllHardwareBuffers()
{
	while (!HWBufferList.empty())
		deleteHardwareBuffer(HWBufferList.front());
}

void CNullDriver::registerHardwareBuffer(SHWBufferLink *link)
{
	link->ListPosition = HWBufferList.size();
	HWBufferList.push_back(link);
}

void CNullDriver::deleteHardwareBuffer(SHWBufferLink *link)
{
	if (!link)
		return;
	const size_t position = link->ListPosition;
	if (position < HWBufferList.size() && HWBufferList[position] == link) {
		// The last link fills the hole: one position changes, none shift.
		if (position + 1 != HWBufferList.size()) {
			HWBufferList[position] = HWBufferList.back();
			HWBufferList[position]->ListPosition = position;
		}
		HWBufferList.pop_back();
	}
	delete link;
}

void CNullDriver::expireHardwareBuffers()
{
	for (size_t i = 0; i < HWBufferList.size();) {
		SHWBufferLink *link = HWBufferList[i];
		const u16 unusedFrames = link->LastUsed;
		if (link->LastUsed < 0xFFFF)
			++link->LastUsed;
		const bool expired = unusedFrames >= k_link_frames_unused_before_expiry || !link->Buffer ||
				link->bufferReferenceCount() == 1;
		if (expired)
			deleteHardwareBuffer(link); // index i now holds another link
		else
			++i;
	}
	FrameStats.HWBuffersActive = static_cast<u32>(HWBufferList.size());
}

CNullDriver::SOccQuery::SOccQuery(scene::ISceneNode *node, const scene::IMesh *mesh) :
	Node(node), Mesh(mesh)
{
	Node->grab();
	Mesh->grab();
}

CNullDriver::SOccQuery::SOccQuery(SOccQuery &&other) noexcept :
	Node(std::exchange(other.Node, nullptr)),
	Mesh(std::exchange(other.Mesh, nullptr)), PID(other.PID), Result(other.Result), Run(other.Run)
{
}

CNullDriver::SOccQuery &CNullDriver::SOccQuery::operator=(SOccQuery &&other) noexcept
{
	if (this != &other) {
		std::swap(Node, other.Node);
		std::swap(Mesh, other.Mesh);
		PID = other.PID;
		Result = other.Result;
		Run = other.Run;
	}
	return *this;
}

CNullDriver::SOccQuery::~SOccQuery()
{
	if (Node)
		Node->drop();
	if (Mesh)
		Mesh->drop();
}

void CNullDriver::addOcclusionQuery(scene::ISceneNode *node, const scene::IMesh *mesh)
{
	if (!node)
		return;
	if (!mesh) {
		if (node->getType() == scene::NODE_TYPE_MESH) {
			if (auto *meshNode = dynamic_cast<scene::IMeshSceneNode *>(node))
				mesh = meshNode->getMesh();
		} else if (node->getType() == scene::NODE_TYPE_ANIMATED_MESH) {
			if (auto *animatedNode = dynamic_cast<scene::IAnimatedMeshSceneNode *>(node))
				mesh = animatedNode->getMesh();
		}
		if (!mesh)
			return;
	}
	for (u32 i = 0; i < OcclusionQueries.size(); ++i) {
		SOccQuery &query = OcclusionQueries[i];
		if (query.Node != node)
			continue;
		if (query.Mesh != mesh) {
			mesh->grab();
			query.Mesh->drop();
			query.Mesh = mesh;
		}
		return;
	}
	OcclusionQueries.push_back(SOccQuery(node, mesh));
	node->setAutomaticCulling(node->getAutomaticCulling() | scene::CULL_OCCLUSION_QUERY);
}

void CNullDriver::removeOcclusionQuery(scene::ISceneNode *node)
{
	for (u32 i = 0; i < OcclusionQueries.size(); ++i) {
		if (OcclusionQueries[i].Node != node)
			continue;
		node->setAutomaticCulling(node->getAutomaticCulling() & ~scene::CULL_OCCLUSION_QUERY);
		OcclusionQueries.erase(i);
		return;
	}
}

void CNullDriver::removeAllOcclusionQueries()
{
	for (u32 i = OcclusionQueries.size(); i > 0; --i)
		removeOcclusionQuery(OcclusionQueries[i - 1].Node);
}

void CNullDriver::runOcclusionQuery(scene::ISceneNode *node, bool visible)
{
	u32 index = 0;
	while (index < OcclusionQueries.size() && OcclusionQueries[index].Node != node)
		++index;
	if (index == OcclusionQueries.size())
		return;
	SOccQuery &query = OcclusionQueries[index];
	query.Run = 0;
	if (!visible) {
		SMaterial invisible;
		invisible.ColorMask = ECP_NONE;
		invisible.DepthWrite = EZW_OFF;
		invisible.AntiAliasing = EAAM_OFF;
		setMaterial(invisible);
	}
	setTransform(ETS_WORLD, node->getAbsoluteTransformation());
	const scene::IMesh *mesh = query.Mesh;
	for (u32 i = 0; i < mesh->getMeshBufferCount(); ++i) {
		const scene::IMeshBuffer *buffer = mesh->getMeshBuffer(i);
		if (visible)
			setMaterial(buffer->getMaterial());
		drawMeshBuffer(buffer);
	}
}

void CNullDriver::runAllOcclusionQueries(bool visible)
{
	for (u32 i = 0; i < OcclusionQueries.size(); ++i)
		runOcclusionQuery(OcclusionQueries[i].Node, visible);
}

void CNullDriver::updateAllOcclusionQueries(bool block)
{
	// The size is read again at every step: a removal shortens the list,
	// and the query that moves into the removed one's place waits for the
	// next call.
	for (u32 i = 0; i < OcclusionQueries.size(); ++i) {
		SOccQuery &query = OcclusionQueries[i];
		// A node that only its query still holds has left the scene.
		if (query.Node->getReferenceCount() == 1) {
			removeOcclusionQuery(query.Node);
			continue;
		}
		if (query.Run == k_query_never_run)
			continue;
		updateOcclusionQuery(query.Node, block);
		++OcclusionQueries[i].Run;
		if (OcclusionQueries[i].Run > k_query_frames_without_run)
			removeOcclusionQuery(OcclusionQueries[i].Node);
	}
}

} // namespace video
} // namespace engine
