// The volume a camera sees: six planes whose normals point outwards, the
// box and sphere around their eight corners, and the view and projection
// matrices they were taken from. The scene manager culls against it and
// picking rays are cast through its far plane.
#pragma once

#include "engine/core/aabbox3d.h"
#include "engine/core/matrix4.h"
#include "engine/core/plane3d.h"
#include "engine/core/vector3d.h"

namespace engine
{
namespace scene
{

struct SViewFrustum
{
	enum EFrustumPlane : u32
	{
		FAR_PLANE = 0,
		NEAR_PLANE = 1,
		LEFT_PLANE = 2,
		RIGHT_PLANE = 3,
		BOTTOM_PLANE = 4,
		TOP_PLANE = 5,
		PLANE_COUNT = 6,
	};
	enum EFrustumMatrix : u32
	{
		VIEW_MATRIX = 0,
		PROJECTION_MATRIX = 1,
	};

	SViewFrustum();

	// The planes of a projection × view matrix. With nearFromRowTwo the
	// near plane is row 2 alone (depth running 0..1), else rows 3 + 2.
	// Planes are normalised; a zero normal is not guarded and gives NaN.
	void setFrom(const core::matrix4 &mat, bool nearFromRowTwo);

	// Three-plane intersections; (0,0,0) where two of the planes are
	// parallel.
	core::vector3d<f32> getFarLeftUp() const;
	core::vector3d<f32> getFarLeftDown() const;
	core::vector3d<f32> getFarRightUp() const;
	core::vector3d<f32> getFarRightDown() const;
	core::vector3d<f32> getNearLeftUp() const;
	core::vector3d<f32> getNearLeftDown() const;
	core::vector3d<f32> getNearRightUp() const;
	core::vector3d<f32> getNearRightDown() const;

	const core::aabbox3d<f32> &getBoundingBox() const { return boundingBox; }
	f32 getBoundingRadius() const { return boundingRadius; }
	const core::vector3d<f32> &getBoundingCenter() const { return boundingCenter; }
	void setFarNearDistance(f32 distance) { farNearDistance = distance; }
	f32 getFarNearDistance() const { return farNearDistance; }

	core::matrix4 &getViewMatrix() { return Matrices[VIEW_MATRIX]; }
	const core::matrix4 &getViewMatrix() const { return Matrices[VIEW_MATRIX]; }
	core::matrix4 &getProjectionMatrix() { return Matrices[PROJECTION_MATRIX]; }
	const core::matrix4 &getProjectionMatrix() const { return Matrices[PROJECTION_MATRIX]; }

	// The box of the eight corners, then the sphere.
	void recalculateBoundingBox();
	void recalculateBoundingSphere();

	core::vector3d<f32> cameraPosition;
	core::plane3d<f32> planes[PLANE_COUNT];
	core::aabbox3d<f32> boundingBox;
	core::matrix4 Matrices[2];
	f32 boundingRadius = 0;
	f32 farNearDistance = 0;
	core::vector3d<f32> boundingCenter;
};

} // namespace scene
} // namespace engine
