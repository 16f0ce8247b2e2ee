// The model loader for glTF 2.0 files (.gltf text and .glb containers). It
// reads the document through gltfdoc, then builds one skinned mesh: a joint
// per node of the tree, a buffer per triangle primitive, weights, inverse
// bind matrices and one track per animation. glTF is right-handed and the
// engine left-handed, so every spatial value is mirrored in z and triangle
// winding is reversed.
//
// Every failure ends the whole load: one logged error, a null mesh.
#pragma once

#include <array>
#include <cstring>
#include <stdexcept>
#include <variant>
#include <vector>

#include "engine/core/matrix4.h"
#include "engine/core/quaternion.h"
#include "engine/core/vector3d.h"
#include "engine/scene/IMeshLoader.h"
#include "engine/scene/gltf_document.h"

namespace engine
{
namespace scene
{

// Elements an accessor without a buffer view may claim. Such an accessor
// carries no bytes, so nothing in the file bounds its count; past this the
// file is refused before anything is sized from it.
inline constexpr u64 k_gltf_max_viewless_count = u64(1) << 24;

class CGLTFMeshFileLoader : public IMeshLoader
{
public:
	bool isALoadableFileExtension(const core::string<c8> &filename) const override;
	IAnimatedMesh *createMesh(io::IReadFile *file) override;

	// A typed view over one accessor's elements. Dense data is read in place
	// from the document's buffer bytes (which must outlive the view); a
	// sparse accessor is copied once into an owned list.
	template <class T>
	class Accessor
	{
	public:
		struct BufferSource
		{
			const u8 *ptr;
			u64 stride;
		};
		using Source = std::variant<std::monostate, BufferSource, std::vector<T>>;

		// Checks that the accessor's types suit T ("invalid accessor") and
		// applies its sparse part.
		static Accessor make(const gltfdoc::GlTF &doc, u64 accessorIndex);
		// The dense data only, without type test.
		static Accessor base(const gltfdoc::GlTF &doc, u64 accessorIndex);

		T get(u64 i) const;
		u64 getCount() const { return Count; }

	private:
		Accessor(Source &&source, u64 count) : Src(std::move(source)), Count(count) {}
		Source Src;
		u64 Count;
	};

	// Integer-coded values in 0..1 of N components (N = 2 or 4).
	template <std::size_t N>
	using NormalizedValuesAccessor = std::variant<Accessor<std::array<u8, N>>,
			Accessor<std::array<u16, N>>, Accessor<std::array<f32, N>>>;

	template <std::size_t N>
	static NormalizedValuesAccessor<N> createNormalizedValuesAccessor(
			const gltfdoc::GlTF &doc, u64 accessorIndex);
	// Bytes / 255, shorts / 65535, floats as stored; with `check`, a float
	// outside 0..1 fails with "invalid normalized value" (NaN passes).
	template <std::size_t N, bool check>
	static std::array<f32, N> getNormalizedValues(
			const NormalizedValuesAccessor<N> &accessor, u64 i);

	// The bytes of one T as stored (little-endian, no alignment needed).
	template <class T>
	static T rawget(const u8 *ptr);

	class MeshExtractor;

	// Reads and parses the file; every reader failure as std::runtime_error.
	static gltfdoc::GlTF parseGLTF(io::IReadFile *file);
};

// glTF sampler wrap modes to the engine's texture clamp numbers.
u8 convertTextureWrap(gltfdoc::Sampler::Wrap wrap);
// S M S with S = diag(1, 1, -1, 1).
core::matrix4 convertHandedness(const core::matrix4 &m);

} // namespace scene
} // namespace engine
