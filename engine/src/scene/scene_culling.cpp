// The culling tests.
#include "engine/scene/scene_culling.h"

#include "engine/scene/ICameraSceneNode.h"
#include "engine/video/IVideoDriver.h"

namespace engine
{
namespace scene
{

namespace
{

bool culledByFrustumBox(const ISceneNode *node, const SViewFrustum &frustum)
{
	// The planes move into the node's own space, where its box is
	// axis-aligned. A plane moved by a matrix m takes a point of it through
	// m and its normal through the transposed inverse of m; with m the
	// inverse of the node's transform, that is the transposed transform
	// itself, so one inversion serves all six planes. Box and sphere of the
	// moved frustum are not needed here.
	const core::matrix4 &toWorld = node->getAbsoluteTransformation();
	core::matrix4 toNode;
	if (!toWorld.getInverse(toNode)) {
		// The all-zero inverse squeezes every plane to 0 . p + 0, which
		// never reads as outside.
		return false;
	}

	const core::aabbox3d<f32> &box = node->getBoundingBox();
	const core::vector3d<f32> middle = (box.MinEdge + box.MaxEdge) * 0.5f;
	const core::vector3d<f32> diagonal = middle - box.MaxEdge;
	const core::vector3d<f32> low = middle + diagonal;
	const core::vector3d<f32> high = middle - diagonal;
	core::vector3d<f32> corners[8];
	for (u32 k = 0; k < 8; ++k)
		corners[k].set((k & 4) ? high.X : low.X, (k & 1) ? high.Y : low.Y, (k & 2) ? high.Z : low.Z);

	for (const core::plane3d<f32> &worldPlane : frustum.planes) {
		const core::vector3d<f32> &n = worldPlane.Normal;
		core::vector3d<f32> member;
		toNode.transformVect(member, n * -worldPlane.D);
		core::vector3d<f32> normal(toWorld[0] * n.X + toWorld[1] * n.Y + toWorld[2] * n.Z,
				toWorld[4] * n.X + toWorld[5] * n.Y + toWorld[6] * n.Z,
				toWorld[8] * n.X + toWorld[9] * n.Y + toWorld[10] * n.Z);
		normal.normalize();
		const f32 d = -member.dotProduct(normal);

		bool allOutside = true;
		for (const core::vector3d<f32> &corner : corners) {
			if (!(normal.dotProduct(corner) + d > 0.000001f)) {
				allOutside = false;
				break;
			}
		}
		if (allOutside)
			return true;
	}
	return false;
}

} // namespace

bool isNodeCulled(const ISceneNode *node, const ICameraSceneNode *camera,
		const video::IVideoDriver *driver)
{
	if (!camera || !node)
		return false;
	const u16 culling = node->getAutomaticCulling();

	if ((culling & CULL_OCCLUSION_QUERY) && driver && driver->getOcclusionQueryResult(node) == 0)
		return true;

	if (culling & CULL_BOX) {
		const core::aabbox3d<f32> box = node->getTransformedBoundingBox();
		const core::aabbox3d<f32> &view = camera->getViewFrustum()->getBoundingBox();
		const bool overlaps = box.MinEdge.X <= view.MaxEdge.X && box.MinEdge.Y <= view.MaxEdge.Y &&
				box.MinEdge.Z <= view.MaxEdge.Z && box.MaxEdge.X >= view.MinEdge.X &&
				box.MaxEdge.Y >= view.MinEdge.Y && box.MaxEdge.Z >= view.MinEdge.Z;
		if (!overlaps)
			return true;
	}

	if (culling & CULL_FRUSTUM_SPHERE) {
		const core::aabbox3d<f32> box = node->getTransformedBoundingBox();
		const core::vector3d<f32> center = (box.MinEdge + box.MaxEdge) * 0.5f;
		const f32 radius = (box.MaxEdge - box.MinEdge).getLength() * 0.5f;
		const SViewFrustum &frustum = *camera->getViewFrustum();
		const f32 reach = radius + frustum.getBoundingRadius();
		if (center.getDistanceFromSQ(frustum.getBoundingCenter()) > reach * reach)
			return true;
	}

	if ((culling & CULL_FRUSTUM_BOX) && culledByFrustumBox(node, *camera->getViewFrustum()))
		return true;

	return false;
}

} // namespace scene
} // namespace engine
