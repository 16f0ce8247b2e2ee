// Changes to engine meshes in place: scaling, turning in one coordinate
// plane or by a node's 6D facedir, bounding boxes, vertex colours and a
// check of the normals. Every changed vertex buffer is marked dirty so the
// driver uploads it again.
#pragma once

#include <vector>

#include "base/system/types.h"
#include "engine/core/aabbox3d.h"
#include "engine/video/SColor.h"
#include "engine/video/SMaterialLayer.h"

namespace engine::scene
{
class IMesh;
class IMeshBuffer;
class SMesh;
} // namespace engine::scene

// A cube from -0.5 to 0.5 on every axis, scaled: six white buffers of one
// face each, in face order up, down, +x, -x, +z, -z, alpha-tested, nearest
// texture filtering. The caller owns the mesh.
scene::SMesh *createCubeMesh(v3f scale);

// Positions times scale, component by component; boxes recomputed. A null
// mesh is left alone.
void scaleMesh(scene::IMesh *mesh, v3f scale);

void setMeshBufferColor(scene::IMeshBuffer *buf, video::SColor color);
void setMeshColor(scene::IMesh *mesh, video::SColor color);
// Every vertex the colour shaded by how squarely its normal faces the
// light (coming along light_dir), plus ambient, at most full colour;
// normals are made unit length on the way. Vertices without a normal keep
// the plain colour.
void colorizeMeshBuffer(scene::IMeshBuffer *buf, video::SColor color, f32 ambient,
		const v3f &light_dir);
// Only vertices whose normal equals normal exactly.
void setMeshColorByNormal(scene::IMesh *mesh, const v3f &normal, video::SColor color);

// Turns positions and normals in one plane by degrees, (u, v) to
// (c u - s v, s u + c v). Boxes are left as they were.
void rotateMeshXYby(scene::IMesh *mesh, f64 degrees);
void rotateMeshXZby(scene::IMesh *mesh, f64 degrees);
void rotateMeshYZby(scene::IMesh *mesh, f64 degrees);
// The turn of a 6D facedir: about the vertical by facedir % 4, then onto
// the axis facedir / 4 names. Values of 24 and more turn only about the
// vertical.
void rotateMeshBy6dFacedir(scene::IMesh *mesh, u8 facedir);

// Every buffer's box from its vertices, the mesh box their union.
void recalculateBoundingBox(scene::IMesh *mesh);

// False when the first normal of a non-empty buffer is too short to be a
// direction (or not finite).
bool checkMeshNormals(scene::IMesh *mesh);

// A new buffer (reference count 1, the caller's) holding a copy of buf's
// current vertices, indices and material, of the same vertex type; null
// for an index type other than 16 bits.
scene::IMeshBuffer *cloneMeshBuffer(scene::IMeshBuffer *buf);
// A new mesh (reference count 1, the caller's) with copies of every
// buffer, keeping their texture slots; the source is not changed.
scene::SMesh *cloneStaticMesh(scene::IMesh *src_mesh);

// Minification trilinear, else bilinear, else nearest; magnification
// linear for either; anisotropy at its most or off.
void setMaterialFilters(video::SMaterialLayer &tex, bool bilinear, bool trilinear,
		bool anisotropic);

// Six buffers of standard vertices, in face order up, down, +x, -x, +z,
// -z, holding every box's face of that direction. Corners the wrong way
// round are put right, then every box grows by expand on each side.
// Texture rectangles: 24 floats per box (four per face), or null for the
// parts of the texture each face covers in its node.
scene::SMesh *convertNodeboxesToMesh(const std::vector<aabb3f> &boxes,
		const f32 *uv_coords = nullptr, f32 expand = 0.0f);
