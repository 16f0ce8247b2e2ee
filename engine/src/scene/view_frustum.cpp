// The view frustum: planes from a matrix, corners, box and sphere.
#include "engine/scene/SViewFrustum.h"

#include <cmath>

#include "engine/core/float_division.h"

namespace engine
{
namespace scene
{

SViewFrustum::SViewFrustum()
{
	for (core::plane3d<f32> &plane : planes)
		plane = core::plane3d<f32>(0, 1, 0, -0.0f);
}

void SViewFrustum::setFrom(const core::matrix4 &mat, bool nearFromRowTwo)
{
	const auto row = [&mat](u32 r) {
		return core::plane3d<f32>(mat[r], mat[4 + r], mat[8 + r], mat[12 + r]);
	};
	const auto sum = [](const core::plane3d<f32> &a, const core::plane3d<f32> &b) {
		return core::plane3d<f32>(a.Normal + b.Normal, a.D + b.D);
	};
	const auto difference = [](const core::plane3d<f32> &a, const core::plane3d<f32> &b) {
		return core::plane3d<f32>(a.Normal - b.Normal, a.D - b.D);
	};
	const core::plane3d<f32> r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
	planes[LEFT_PLANE] = sum(r3, r0);
	planes[RIGHT_PLANE] = difference(r3, r0);
	planes[BOTTOM_PLANE] = sum(r3, r1);
	planes[TOP_PLANE] = difference(r3, r1);
	planes[FAR_PLANE] = difference(r3, r2);
	planes[NEAR_PLANE] = nearFromRowTwo ? r2 : sum(r3, r2);

	for (core::plane3d<f32> &plane : planes) {
		const f32 length = std::sqrt(plane.Normal.getLengthSQ());
		const f32 scale = core::divideIEEE(-1.0f, length);
		plane.Normal *= scale;
		plane.D *= scale;
	}
	recalculateBoundingBox();
}

namespace
{
core::vector3d<f32> frustumCorner(const core::plane3d<f32> &a, const core::plane3d<f32> &b,
		const core::plane3d<f32> &c)
{
	core::vector3d<f32> p;
	a.getIntersectionWithPlanes(b, c, p);
	return p;
}
} // namespace

core::vector3d<f32> SViewFrustum::getFarLeftUp() const
{
	return frustumCorner(planes[FAR_PLANE], planes[TOP_PLANE], planes[LEFT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getFarLeftDown() const
{
	return frustumCorner(planes[FAR_PLANE], planes[BOTTOM_PLANE], planes[LEFT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getFarRightUp() const
{
	return frustumCorner(planes[FAR_PLANE], planes[TOP_PLANE], planes[RIGHT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getFarRightDown() const
{
	return frustumCorner(planes[FAR_PLANE], planes[BOTTOM_PLANE], planes[RIGHT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getNearLeftUp() const
{
	return frustumCorner(planes[NEAR_PLANE], planes[TOP_PLANE], planes[LEFT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getNearLeftDown() const
{
	return frustumCorner(planes[NEAR_PLANE], planes[BOTTOM_PLANE], planes[LEFT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getNearRightUp() const
{
	return frustumCorner(planes[NEAR_PLANE], planes[TOP_PLANE], planes[RIGHT_PLANE]);
}
core::vector3d<f32> SViewFrustum::getNearRightDown() const
{
	return frustumCorner(planes[NEAR_PLANE], planes[BOTTOM_PLANE], planes[RIGHT_PLANE]);
}

void SViewFrustum::recalculateBoundingBox()
{
	boundingBox.reset(getNearLeftUp());
	boundingBox.addInternalPoint(getNearRightUp());
	boundingBox.addInternalPoint(getNearLeftDown());
	boundingBox.addInternalPoint(getNearRightDown());
	boundingBox.addInternalPoint(getFarRightUp());
	boundingBox.addInternalPoint(getFarLeftDown());
	boundingBox.addInternalPoint(getFarRightDown());
	boundingBox.addInternalPoint(getFarLeftUp());
	recalculateBoundingSphere();
}

void SViewFrustum::recalculateBoundingSphere()
{
	const core::vector3d<f32> farLeftUp = getFarLeftUp(), farRightUp = getFarRightUp();
	const core::vector3d<f32> nearLeftUp = getNearLeftUp(), nearRightUp = getNearRightUp();
	const f32 nearWidth = (nearLeftUp - nearRightUp).getLength();
	const f32 farWidth = (farLeftUp - farRightUp).getLength();
	const f32 d = farNearDistance;
	const f32 nearToCenter =
			d - ((d + core::divideIEEE((nearWidth + farWidth) * (nearWidth - farWidth), 4 * d)) * 0.5f);
	boundingCenter = cameraPosition - planes[NEAR_PLANE].Normal * nearToCenter;

	const core::vector3d<f32> corners[8] = {farLeftUp, farRightUp, getFarLeftDown(),
			getFarRightDown(), getNearRightDown(), getNearLeftDown(), nearRightUp, nearLeftUp};
	f32 largest = 0;
	for (const core::vector3d<f32> &corner : corners) {
		const f32 d2 = boundingCenter.getDistanceFromSQ(corner);
		if (d2 > largest)
			largest = d2;
	}
	boundingRadius = std::sqrt(largest);
}

} // namespace scene
} // namespace engine
