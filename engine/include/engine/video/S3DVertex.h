// The three vertex records that mesh buffers hold. The drivers upload them
// to the graphics card byte for byte, so their layout is a contract with
// the driver's attribute pointers: the static_asserts below pin every
// offset, and no field may be added, moved or widened.
#pragma once

#include <cstddef>

#include "engine/core/vector2d.h"
#include "engine/core/vector3d.h"
#include "engine/types.h"
#include "engine/video/SColor.h"

namespace engine
{
namespace video
{

enum E_VERTEX_TYPE : u32
{
	EVT_STANDARD = 0, // S3DVertex
	EVT_2TCOORDS = 1, // S3DVertex2TCoords
	EVT_TANGENTS = 2, // S3DVertexTangents
};

struct S3DVertex
{
	constexpr S3DVertex() = default;
	constexpr S3DVertex(const core::vector3d<f32> &pos, const core::vector3d<f32> &normal,
			SColor color, const core::vector2d<f32> &tcoords, u16 aux = 0) :
		Pos(pos), Normal(normal), Color(color), TCoords(tcoords), Aux(aux)
	{}
	constexpr S3DVertex(f32 x, f32 y, f32 z, f32 nx, f32 ny, f32 nz, SColor color,
			f32 tu, f32 tv) :
		Pos(x, y, z), Normal(nx, ny, nz), Color(color), TCoords(tu, tv)
	{}

	core::vector3d<f32> Pos;
	core::vector3d<f32> Normal;
	// ARGB word: in memory its bytes run blue, green, red, alpha, which is
	// what the shaders' four-byte colour input expects.
	SColor Color;
	core::vector2d<f32> TCoords;
	// Free per-vertex value handed to shaders as an unsigned integer.
	u16 Aux = 0;
	// Kept zero so that the uploaded bytes (and byte-wise comparisons of
	// whole vertices) never carry stale memory.
	u16 Reserved = 0;

	// Exact, field by field (a NaN component never equals itself).
	bool operator==(const S3DVertex &o) const
	{
		return Pos == o.Pos && Normal == o.Normal && Color == o.Color &&
			TCoords == o.TCoords && Aux == o.Aux;
	}
	bool operator!=(const S3DVertex &o) const { return !(*this == o); }

	// Lexicographic by Pos (X, Y, Z), Normal, Color as a number, TCoords
	// (X, Y), then Aux, every float compared exactly: loaders key maps of
	// shared vertices with it.
	bool operator<(const S3DVertex &o) const
	{
		const f32 a[6] = {Pos.X, Pos.Y, Pos.Z, Normal.X, Normal.Y, Normal.Z};
		const f32 b[6] = {o.Pos.X, o.Pos.Y, o.Pos.Z, o.Normal.X, o.Normal.Y, o.Normal.Z};
		for (int i = 0; i < 6; ++i) {
			if (a[i] < b[i])
				return true;
			if (b[i] < a[i])
				return false;
		}
		if (Color.color != o.Color.color)
			return Color.color < o.Color.color;
		if (TCoords.X < o.TCoords.X)
			return true;
		if (o.TCoords.X < TCoords.X)
			return false;
		if (TCoords.Y < o.TCoords.Y)
			return true;
		if (o.TCoords.Y < TCoords.Y)
			return false;
		return Aux < o.Aux;
	}
};

struct S3DVertex2TCoords : public S3DVertex
{
	constexpr S3DVertex2TCoords() = default;
	constexpr S3DVertex2TCoords(const core::vector3d<f32> &pos, const core::vector3d<f32> &normal,
			SColor color, const core::vector2d<f32> &tcoords,
			const core::vector2d<f32> &tcoords2) :
		S3DVertex(pos, normal, color, tcoords), TCoords2(tcoords2)
	{}

	core::vector2d<f32> TCoords2;
};

struct S3DVertexTangents : public S3DVertex
{
	constexpr S3DVertexTangents() = default;
	constexpr S3DVertexTangents(const core::vector3d<f32> &pos, const core::vector3d<f32> &normal,
			SColor color, const core::vector2d<f32> &tcoords,
			const core::vector3d<f32> &tangent = core::vector3d<f32>(),
			const core::vector3d<f32> &binormal = core::vector3d<f32>()) :
		S3DVertex(pos, normal, color, tcoords), Tangent(tangent), Binormal(binormal)
	{}

	core::vector3d<f32> Tangent;
	core::vector3d<f32> Binormal;
};

// The byte offsets the drivers' attribute pointers use. offsetof on these
// classes is conditionally supported (they have constructors), which GCC
// and Clang support for this non-virtual single inheritance.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(S3DVertex) == 40);
static_assert(offsetof(S3DVertex, Pos) == 0);
static_assert(offsetof(S3DVertex, Normal) == 12);
static_assert(offsetof(S3DVertex, Color) == 24);
static_assert(offsetof(S3DVertex, TCoords) == 28);
static_assert(offsetof(S3DVertex, Aux) == 36);
static_assert(sizeof(S3DVertex2TCoords) == 48);
static_assert(offsetof(S3DVertex2TCoords, TCoords2) == 40);
static_assert(sizeof(S3DVertexTangents) == 64);
static_assert(offsetof(S3DVertexTangents, Tangent) == 40);
static_assert(offsetof(S3DVertexTangents, Binormal) == 52);
#pragma GCC diagnostic pop

} // namespace video
} // namespace engine
