#include "engine/scene/gltf_mesh_loader.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "engine/core/file_extension.h"
#include "engine/core/transform.h"
#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"
#include "engine/scene/SSkinMeshBuffer.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/SkinnedMeshBuilder.h"

namespace engine
{
namespace scene
{

namespace
{

using GltfAccessor = gltfdoc::Accessor;
using GltfComponent = gltfdoc::Accessor::ComponentType;
using GltfType = gltfdoc::Accessor::Type;

// Index-tested list access with the engine's own error type.
template <class T>
const T &gltfLoaderAt(const std::vector<T> &list, u64 i)
{
	if (i >= list.size())
		throw gltfdoc::OutOfRangeError(gltfdoc::k_gltf_index_past_end);
	return list[i];
}

template <class T>
const std::vector<T> &gltfLoaderList(const std::optional<std::vector<T>> &list)
{
	if (!list)
		throw gltfdoc::BadOptionalAccessError();
	return *list;
}

// The component and element type each view stands for.
template <class T>
struct GltfViewTypes;
#define VX_GLTF_VIEW_TYPES(T, C, E)                                            \
	template <>                                                                \
	struct GltfViewTypes<T>                                                    \
	{                                                                          \
		static constexpr GltfComponent component = GltfComponent::C;          \
		static constexpr GltfType element = GltfType::E;                      \
	};
VX_GLTF_VIEW_TYPES(u8, UNSIGNED_BYTE, SCALAR)
VX_GLTF_VIEW_TYPES(u16, UNSIGNED_SHORT, SCALAR)
VX_GLTF_VIEW_TYPES(u32, UNSIGNED_INT, SCALAR)
VX_GLTF_VIEW_TYPES(f32, FLOAT, SCALAR)
using GltfF32x2 = std::array<f32, 2>;
using GltfU8x2 = std::array<u8, 2>;
using GltfU16x2 = std::array<u16, 2>;
using GltfF32x4 = std::array<f32, 4>;
using GltfU8x4 = std::array<u8, 4>;
using GltfU16x4 = std::array<u16, 4>;
VX_GLTF_VIEW_TYPES(GltfF32x2, FLOAT, VEC2)
VX_GLTF_VIEW_TYPES(GltfU8x2, UNSIGNED_BYTE, VEC2)
VX_GLTF_VIEW_TYPES(GltfU16x2, UNSIGNED_SHORT, VEC2)
VX_GLTF_VIEW_TYPES(core::vector3d<f32>, FLOAT, VEC3)
VX_GLTF_VIEW_TYPES(core::quaternion, FLOAT, VEC4)
VX_GLTF_VIEW_TYPES(GltfF32x4, FLOAT, VEC4)
VX_GLTF_VIEW_TYPES(GltfU8x4, UNSIGNED_BYTE, VEC4)
VX_GLTF_VIEW_TYPES(GltfU16x4, UNSIGNED_SHORT, VEC4)
VX_GLTF_VIEW_TYPES(core::matrix4, FLOAT, MAT4)
#undef VX_GLTF_VIEW_TYPES

template <class T>
T gltfDefaultValue()
{
	if constexpr (std::is_arithmetic_v<T>)
		return T(0);
	else if constexpr (std::is_same_v<T, core::vector3d<f32>>)
		return core::vector3d<f32>(0, 0, 0);
	else
		return T{}; // arrays zero, quaternion and matrix identity
}

// A count nothing in the file bounds is tested before anything is sized
// from it.
void checkViewlessCount(u64 count)
{
	if (count > k_gltf_max_viewless_count)
		throw std::runtime_error("accessor count too large");
}

} // namespace

template <class T>
T CGLTFMeshFileLoader::rawget(const u8 *ptr)
{
	if constexpr (std::is_same_v<T, core::vector3d<f32>>) {
		f32 v[3];
		std::memcpy(v, ptr, sizeof(v));
		return core::vector3d<f32>(v[0], v[1], v[2]);
	} else if constexpr (std::is_same_v<T, core::quaternion>) {
		f32 v[4];
		std::memcpy(v, ptr, sizeof(v));
		return core::quaternion(v[0], v[1], v[2], v[3]);
	} else if constexpr (std::is_same_v<T, core::matrix4>) {
		core::matrix4 m;
		std::memcpy(m.pointer(), ptr, 16 * sizeof(f32));
		return m;
	} else {
		T v;
		std::memcpy(&v, ptr, sizeof(T));
		return v;
	}
}

template <class T>
CGLTFMeshFileLoader::Accessor<T> CGLTFMeshFileLoader::Accessor<T>::base(
		const gltfdoc::GlTF &doc, u64 accessorIndex)
{
	const GltfAccessor &acc = gltfLoaderAt(gltfLoaderList(doc.accessors), accessorIndex);
	if (!acc.bufferView)
		return Accessor(Source(std::monostate{}), acc.count);
	const gltfdoc::BufferView &view = gltfLoaderAt(gltfLoaderList(doc.bufferViews), *acc.bufferView);
	const gltfdoc::Buffer &buffer = gltfLoaderAt(gltfLoaderList(doc.buffers), view.buffer);
	const u64 stride = view.byteStride ? *view.byteStride : acc.elementSize();
	const u8 *ptr = reinterpret_cast<const u8 *>(buffer.data.data()) + view.byteOffset + acc.byteOffset;
	return Accessor(Source(BufferSource{ptr, stride}), acc.count);
}

template <class T>
CGLTFMeshFileLoader::Accessor<T> CGLTFMeshFileLoader::Accessor<T>::make(
		const gltfdoc::GlTF &doc, u64 accessorIndex)
{
	const GltfAccessor &acc = gltfLoaderAt(gltfLoaderList(doc.accessors), accessorIndex);
	if (acc.componentType != GltfViewTypes<T>::component || acc.type != GltfViewTypes<T>::element)
		throw std::runtime_error("invalid accessor");
	Accessor dense = base(doc, accessorIndex);
	if (!acc.sparse)
		return dense;

	if (!acc.bufferView)
		checkViewlessCount(acc.count);
	std::vector<T> list(acc.count, gltfDefaultValue<T>());
	for (u64 i = 0; i < acc.count; ++i)
		list[i] = dense.get(i);

	const gltfdoc::AccessorSparse &sparse = *acc.sparse;
	auto sparseBytes = [&](u64 viewIndex, u64 offset) {
		const gltfdoc::BufferView &view = gltfLoaderAt(gltfLoaderList(doc.bufferViews), viewIndex);
		const gltfdoc::Buffer &buffer = gltfLoaderAt(gltfLoaderList(doc.buffers), view.buffer);
		return reinterpret_cast<const u8 *>(buffer.data.data()) + view.byteOffset + offset;
	};
	const u8 *indexPtr = sparseBytes(sparse.indices.bufferView, sparse.indices.byteOffset);
	const u8 *valuePtr = sparseBytes(sparse.values.bufferView, sparse.values.byteOffset);
	const u64 valueStride = acc.elementSize();
	using IndexKind = gltfdoc::AccessorSparseIndices::ComponentType;
	for (u64 i = 0; i < sparse.count; ++i) {
		u32 k;
		switch (sparse.indices.componentType) {
		case IndexKind::UNSIGNED_BYTE: k = rawget<u8>(indexPtr + i); break;
		case IndexKind::UNSIGNED_SHORT: k = rawget<u16>(indexPtr + 2 * i); break;
		case IndexKind::UNSIGNED_INT: k = rawget<u32>(indexPtr + 4 * i); break;
		default: throw std::logic_error("invalid enum value");
		}
		if (k >= acc.count)
			throw std::runtime_error("index out of bounds");
		list[k] = rawget<T>(valuePtr + i * valueStride);
	}
	return Accessor(Source(std::move(list)), acc.count);
}

template <class T>
T CGLTFMeshFileLoader::Accessor<T>::get(u64 i) const
{
	if (const auto *buf = std::get_if<BufferSource>(&Src))
		return rawget<T>(buf->ptr + i * buf->stride);
	if (const auto *list = std::get_if<std::vector<T>>(&Src))
		return (*list)[i];
	return gltfDefaultValue<T>();
}

template <std::size_t N>
CGLTFMeshFileLoader::NormalizedValuesAccessor<N>
CGLTFMeshFileLoader::createNormalizedValuesAccessor(const gltfdoc::GlTF &doc, u64 accessorIndex)
{
	const GltfAccessor &acc = gltfLoaderAt(gltfLoaderList(doc.accessors), accessorIndex);
	switch (acc.componentType) {
	case GltfComponent::FLOAT:
		return Accessor<std::array<f32, N>>::make(doc, accessorIndex);
	case GltfComponent::UNSIGNED_SHORT:
		return Accessor<std::array<u16, N>>::make(doc, accessorIndex);
	case GltfComponent::UNSIGNED_BYTE:
		return Accessor<std::array<u8, N>>::make(doc, accessorIndex);
	default:
		throw std::runtime_error("invalid component type");
	}
}

template <std::size_t N, bool check>
std::array<f32, N> CGLTFMeshFileLoader::getNormalizedValues(
		const NormalizedValuesAccessor<N> &accessor, u64 i)
{
	std::array<f32, N> out{};
	if (const auto *bytes = std::get_if<0>(&accessor)) {
		const auto v = bytes->get(i);
		for (std::size_t c = 0; c < N; ++c)
			out[c] = static_cast<f32>(v[c]) / 255.0f;
	} else if (const auto *shorts = std::get_if<1>(&accessor)) {
		const auto v = shorts->get(i);
		for (std::size_t c = 0; c < N; ++c)
			out[c] = static_cast<f32>(v[c]) / 65535.0f;
	} else {
		out = std::get<2>(accessor).get(i);
		if constexpr (check) {
			for (f32 c : out)
				if (c < 0 || c > 1)
					throw std::runtime_error("invalid normalized value");
		}
	}
	return out;
}

#define VX_GLTF_INSTANTIATE_VIEW(T)                                             \
	template class CGLTFMeshFileLoader::Accessor<T>;                           \
	template T CGLTFMeshFileLoader::rawget<T>(const u8 *);
VX_GLTF_INSTANTIATE_VIEW(u8)
VX_GLTF_INSTANTIATE_VIEW(u16)
VX_GLTF_INSTANTIATE_VIEW(u32)
VX_GLTF_INSTANTIATE_VIEW(f32)
VX_GLTF_INSTANTIATE_VIEW(GltfF32x2)
VX_GLTF_INSTANTIATE_VIEW(GltfU8x2)
VX_GLTF_INSTANTIATE_VIEW(GltfU16x2)
VX_GLTF_INSTANTIATE_VIEW(core::vector3d<f32>)
VX_GLTF_INSTANTIATE_VIEW(core::quaternion)
VX_GLTF_INSTANTIATE_VIEW(GltfF32x4)
VX_GLTF_INSTANTIATE_VIEW(GltfU8x4)
VX_GLTF_INSTANTIATE_VIEW(GltfU16x4)
VX_GLTF_INSTANTIATE_VIEW(core::matrix4)
#undef VX_GLTF_INSTANTIATE_VIEW
template CGLTFMeshFileLoader::NormalizedValuesAccessor<2>
CGLTFMeshFileLoader::createNormalizedValuesAccessor<2>(const gltfdoc::GlTF &, u64);
template CGLTFMeshFileLoader::NormalizedValuesAccessor<4>
CGLTFMeshFileLoader::createNormalizedValuesAccessor<4>(const gltfdoc::GlTF &, u64);
template std::array<f32, 2> CGLTFMeshFileLoader::getNormalizedValues<2, true>(
		const NormalizedValuesAccessor<2> &, u64);
template std::array<f32, 2> CGLTFMeshFileLoader::getNormalizedValues<2, false>(
		const NormalizedValuesAccessor<2> &, u64);
template std::array<f32, 4> CGLTFMeshFileLoader::getNormalizedValues<4, false>(
		const NormalizedValuesAccessor<4> &, u64);
template std::array<f32, 4> CGLTFMeshFileLoader::getNormalizedValues<4, true>(
		const NormalizedValuesAccessor<4> &, u64);

u8 convertTextureWrap(gltfdoc::Sampler::Wrap wrap)
{
	switch (wrap) {
	case gltfdoc::Sampler::Wrap::REPEAT: return video::ETC_REPEAT;
	case gltfdoc::Sampler::Wrap::CLAMP_TO_EDGE: return video::ETC_CLAMP_TO_EDGE;
	case gltfdoc::Sampler::Wrap::MIRRORED_REPEAT: return video::ETC_MIRROR;
	}
	throw std::runtime_error("invalid sampler wrapping mode");
}

core::matrix4 convertHandedness(const core::matrix4 &m)
{
	core::matrix4 r = m;
	for (int i : {2, 6, 8, 9, 11, 14})
		r[i] = -r[i];
	return r;
}

namespace
{

// Column-major product parent * local.
core::matrix4 gltfMultiply(const core::matrix4 &parent, const core::matrix4 &local)
{
	core::matrix4 r;
	for (int j = 0; j < 4; ++j)
		for (int row = 0; row < 4; ++row) {
			f32 s = 0;
			for (int k = 0; k < 4; ++k)
				s += local[j * 4 + k] * parent[k * 4 + row];
			r[j * 4 + row] = s;
		}
	return r;
}

core::vector3d<f32> gltfMirror(const core::vector3d<f32> &v)
{
	return core::vector3d<f32>(v.X, v.Y, -v.Z);
}

// Sets the joint's rest transform; returns its local matrix.
core::matrix4 loadTransform(const std::variant<gltfdoc::Node::Matrix, gltfdoc::Node::TRS> &transform,
		SkinnedMesh::SJoint *joint)
{
	if (const auto *m = std::get_if<gltfdoc::Node::Matrix>(&transform)) {
		core::matrix4 mat;
		for (int i = 0; i < 16; ++i)
			mat[i] = static_cast<f32>((*m)[i]);
		mat = convertHandedness(mat);
		joint->localTransform = mat;
		return mat;
	}
	const auto &trs = std::get<gltfdoc::Node::TRS>(transform);
	core::Transform t;
	t.translation = core::vector3d<f32>(static_cast<f32>(trs.translation[0]),
			static_cast<f32>(trs.translation[1]), -static_cast<f32>(trs.translation[2]));
	t.rotation = core::quaternion(static_cast<f32>(trs.rotation[0]), static_cast<f32>(trs.rotation[1]),
			-static_cast<f32>(trs.rotation[2]), static_cast<f32>(trs.rotation[3]));
	t.scale = core::vector3d<f32>(static_cast<f32>(trs.scale[0]), static_cast<f32>(trs.scale[1]),
			static_cast<f32>(trs.scale[2]));
	joint->localTransform = t;
	return t.buildMatrix();
}

} // namespace

class CGLTFMeshFileLoader::MeshExtractor
{
public:
	explicit MeshExtractor(gltfdoc::GlTF &&doc) : Doc(std::move(doc)), Builder(SkinnedMesh::SourceFormat::GLTF) {}

	SkinnedMesh *load();
	const std::unordered_set<std::string> &getWarnings() const { return Warnings; }

private:
	void loadNodes();
	void addPrimitive(const gltfdoc::MeshPrimitive &prim, std::optional<u64> skin, u64 node);
	std::optional<std::vector<video::S3DVertex>> getVertices(const gltfdoc::MeshPrimitive &prim);
	std::optional<std::vector<u16>> getIndices(const gltfdoc::MeshPrimitive &prim);
	void loadSkins();
	void loadAnimation(u64 index);
	void loadChannel(SkinnedMesh::Keys &keys, const gltfdoc::AnimationChannel &channel,
			const gltfdoc::AnimationSampler &sampler);
	// The joint of a node, refusing nodes outside the tree.
	SkinnedMesh::SJoint *jointOf(u64 node) const;

	gltfdoc::GlTF Doc;
	SkinnedMeshBuilder Builder;
	std::vector<SkinnedMesh::SJoint *> NodeJoints;
	std::vector<core::matrix4> NodeGlobals;
	// The meshes of the tree's nodes, added once every node has its joint
	// (a skin may name joints further down the tree).
	struct DeferredMesh
	{
		u64 mesh;
		std::optional<u64> skin;
		u64 node;
	};
	std::vector<DeferredMesh> DeferredMeshes;
	std::unordered_set<std::string> Warnings;
};

SkinnedMesh::SJoint *CGLTFMeshFileLoader::MeshExtractor::jointOf(u64 node) const
{
	SkinnedMesh::SJoint *joint = gltfLoaderAt(NodeJoints, node);
	if (!joint)
		throw std::runtime_error("node " + std::to_string(node) + " is not part of the node tree");
	return joint;
}

SkinnedMesh *CGLTFMeshFileLoader::MeshExtractor::load()
{
	if (Doc.extensionsRequired)
		throw std::runtime_error("model requires extensions, but we support none");
	if (!Doc.buffers || !Doc.bufferViews || !Doc.accessors || !Doc.nodes)
		throw std::runtime_error("missing required fields");
	if (Doc.images)
		Warnings.insert("embedded images are not supported");
	try {
		loadNodes();
		for (const DeferredMesh &deferred : DeferredMeshes) {
			const gltfdoc::Mesh &mesh = gltfLoaderAt(gltfLoaderList(Doc.meshes), deferred.mesh);
			for (const auto &prim : mesh.primitives)
				addPrimitive(prim, deferred.skin, deferred.node);
		}
		loadSkins();
		if (Doc.animations)
			for (u64 i = 0; i < Doc.animations->size(); ++i)
				loadAnimation(i);
		return std::move(Builder).finalize();
	} catch (const std::out_of_range &e) {
		throw std::runtime_error(e.what());
	} catch (const std::bad_optional_access &e) {
		throw std::runtime_error(e.what());
	}
}

void CGLTFMeshFileLoader::MeshExtractor::loadNodes()
{
	const auto &nodes = *Doc.nodes;
	NodeJoints.assign(nodes.size(), nullptr);
	NodeGlobals.assign(nodes.size(), core::matrix4());
	std::vector<bool> isChild(nodes.size(), false);
	for (const auto &node : nodes)
		if (node.children)
			for (u64 c : *node.children) {
				if (c >= isChild.size())
					throw gltfdoc::OutOfRangeError(gltfdoc::k_gltf_index_past_end);
				isChild[c] = true;
			}

	// Depth first, parents before children, children in list order; a
	// stack instead of recursion, since files may nest nodes deeply.
	struct PendingNode
	{
		u64 node;
		SkinnedMesh::SJoint *parent;
		u64 parentNode;
	};
	std::vector<PendingNode> stack;
	for (u64 root = 0; root < nodes.size(); ++root) {
		if (isChild[root])
			continue;
		stack.push_back({root, nullptr, 0});
		while (!stack.empty()) {
			const PendingNode pending = stack.back();
			stack.pop_back();
			const gltfdoc::Node &node = nodes[pending.node];
			SkinnedMesh::SJoint *joint = Builder.addJoint(pending.parent);
			const core::matrix4 local = loadTransform(node.transform, joint);
			NodeGlobals[pending.node] = pending.parent
					? gltfMultiply(NodeGlobals[pending.parentNode], local)
					: local;
			if (node.name)
				joint->name = *node.name;
			NodeJoints[pending.node] = joint;
			if (node.mesh) {
				const u64 meshIndex = *node.mesh;
				const std::optional<u64> skin = node.skin;
				const u64 nodeIndex = pending.node;
				DeferredMeshes.push_back({meshIndex, skin, nodeIndex});
			}
			if (node.children)
				for (auto it = node.children->rbegin(); it != node.children->rend(); ++it)
					stack.push_back({*it, joint, pending.node});
		}
	}
}

std::optional<std::vector<video::S3DVertex>> CGLTFMeshFileLoader::MeshExtractor::getVertices(
		const gltfdoc::MeshPrimitive &prim)
{
	if (!prim.attributes.position)
		return std::nullopt;
	// Tested before anything is sized: a count without bytes behind it may
	// be anything, and a sparse view copies the whole accessor.
	if (gltfLoaderAt(*Doc.accessors, *prim.attributes.position).count >= 65535)
		throw std::runtime_error("too many vertices");
	const auto positions = Accessor<core::vector3d<f32>>::make(Doc, *prim.attributes.position);
	const u64 n = positions.getCount();
	std::vector<video::S3DVertex> vertices(n);
	for (u64 i = 0; i < n; ++i) {
		vertices[i].Color = video::SColor(0xFFFFFFFF);
		vertices[i].Pos = gltfMirror(positions.get(i));
	}
	if (prim.attributes.normal) {
		const auto normals = Accessor<core::vector3d<f32>>::make(Doc, *prim.attributes.normal);
		for (u64 i = 0; i < std::min(n, normals.getCount()); ++i)
			vertices[i].Normal = gltfMirror(normals.get(i));
	}
	if (prim.attributes.texcoord && !prim.attributes.texcoord->empty()) {
		const u64 tc = prim.attributes.texcoord->front();
		const GltfAccessor &acc = gltfLoaderAt(*Doc.accessors, tc);
		if (acc.componentType == GltfComponent::FLOAT) {
			const auto view = Accessor<GltfF32x2>::make(Doc, tc);
			for (u64 i = 0; i < std::min(n, view.getCount()); ++i) {
				const auto v = view.get(i);
				vertices[i].TCoords = core::vector2d<f32>(v[0], v[1]);
			}
		} else {
			const auto view = createNormalizedValuesAccessor<2>(Doc, tc);
			const u64 count = std::visit([](const auto &a) { return a.getCount(); }, view);
			for (u64 i = 0; i < std::min(n, count); ++i) {
				const auto v = getNormalizedValues<2, true>(view, i);
				vertices[i].TCoords = core::vector2d<f32>(v[0], v[1]);
			}
		}
	}
	return vertices;
}

std::optional<std::vector<u16>> CGLTFMeshFileLoader::MeshExtractor::getIndices(
		const gltfdoc::MeshPrimitive &prim)
{
	if (!prim.indices)
		return std::nullopt;
	const GltfAccessor &acc = gltfLoaderAt(*Doc.accessors, *prim.indices);
	if (!acc.bufferView)
		checkViewlessCount(acc.count);
	std::vector<u16> out;
	auto readAll = [&](const auto &view, u32 limit, const char *error) {
		out.reserve(view.getCount());
		for (u64 i = view.getCount(); i > 0; --i) {
			const u32 v = view.get(i - 1);
			if (v >= limit)
				throw std::runtime_error(error);
			out.push_back(static_cast<u16>(v));
		}
	};
	switch (acc.componentType) {
	case GltfComponent::UNSIGNED_INT:
		readAll(Accessor<u32>::make(Doc, *prim.indices), 65535, "index too large (>= 65536)");
		break;
	case GltfComponent::UNSIGNED_SHORT:
		readAll(Accessor<u16>::make(Doc, *prim.indices), 65535, "invalid index");
		break;
	case GltfComponent::UNSIGNED_BYTE:
		readAll(Accessor<u8>::make(Doc, *prim.indices), 255, "invalid index");
		break;
	default:
		throw std::runtime_error("invalid component type");
	}
	return out;
}

void CGLTFMeshFileLoader::MeshExtractor::addPrimitive(const gltfdoc::MeshPrimitive &prim,
		std::optional<u64> skinIndex, u64 node)
{
	auto vertices = getVertices(prim);
	if (!vertices)
		return;
	const u64 n = vertices->size();
	if (prim.mode != gltfdoc::MeshPrimitive::Mode::TRIANGLES) {
		Warnings.insert("ignoring primitive using a mode other than TRIANGLES");
		return;
	}
	auto indices = getIndices(prim);
	if (indices) {
		for (u16 i : *indices)
			if (i >= n)
				throw std::runtime_error("index out of bounds");
	} else {
		indices.emplace(n);
		for (u64 i = 0; i < n; ++i)
			(*indices)[i] = static_cast<u16>(n - 1 - i);
	}
	if (indices->size() % 3 != 0)
		throw std::runtime_error("index count for triangles not divisible by 3");

	SSkinMeshBuffer *buffer = new SSkinMeshBuffer(video::EVT_STANDARD);
	buffer->VerticesStandard->Data = std::move(*vertices);
	buffer->Indices->Data = std::move(*indices);
	const u32 bufferNumber = Builder.addMeshBuffer(buffer);
	SkinnedMesh &mesh = Builder.getMesh();

	if (prim.material) {
		const gltfdoc::Material &material = gltfLoaderAt(gltfLoaderList(Doc.materials), *prim.material);
		if (material.pbrMetallicRoughness && material.pbrMetallicRoughness->baseColorTexture) {
			const u64 textureIndex = material.pbrMetallicRoughness->baseColorTexture->index;
			mesh.TextureSlots.at(bufferNumber) = static_cast<u32>(textureIndex);
			const gltfdoc::Texture &texture = gltfLoaderAt(gltfLoaderList(Doc.textures), textureIndex);
			if (texture.sampler) {
				const gltfdoc::Sampler &sampler = gltfLoaderAt(gltfLoaderList(Doc.samplers), *texture.sampler);
				buffer->Material.Layers[0].WrapU = convertTextureWrap(sampler.wrapS);
				buffer->Material.Layers[0].WrapV = convertTextureWrap(sampler.wrapT);
			}
		}
	}

	if (skinIndex) {
		// Weights name their buffer in 16 bits.
		if (bufferNumber > 0xFFFF)
			throw std::runtime_error("too many mesh buffers");
		const gltfdoc::Skin &skin = gltfLoaderAt(gltfLoaderList(Doc.skins), *skinIndex);
		const auto &joints = prim.attributes.joints;
		if (!joints || joints->empty())
			return;
		const auto &weights = prim.attributes.weights;
		for (u64 set = 0; set < joints->size(); ++set) {
			const u64 jointAccessor = (*joints)[set];
			std::variant<Accessor<GltfU16x4>, Accessor<GltfU8x4>> jointView = [&]()
					-> std::variant<Accessor<GltfU16x4>, Accessor<GltfU8x4>> {
				const GltfAccessor &acc = gltfLoaderAt(*Doc.accessors, jointAccessor);
				if (acc.componentType == GltfComponent::UNSIGNED_SHORT)
					return Accessor<GltfU16x4>::make(Doc, jointAccessor);
				if (acc.componentType == GltfComponent::UNSIGNED_BYTE)
					return Accessor<GltfU8x4>::make(Doc, jointAccessor);
				throw std::runtime_error("invalid component type");
			}();
			const auto weightView = createNormalizedValuesAccessor<4>(
					Doc, gltfLoaderAt(gltfLoaderList(weights), set));
			const u64 jointCount = std::visit([](const auto &a) { return a.getCount(); }, jointView);
			const u64 weightCount = std::visit([](const auto &a) { return a.getCount(); }, weightView);
			bool negative = false;
			for (u64 v = 0; v < std::min({n, jointCount, weightCount}); ++v) {
				const std::array<u16, 4> jointNumbers = std::visit([&](const auto &a) {
					const auto raw = a.get(v);
					return std::array<u16, 4>{raw[0], raw[1], raw[2], raw[3]};
				}, jointView);
				const auto strengths = getNormalizedValues<4, false>(weightView, v);
				for (int c = 0; c < 4; ++c) {
					if (strengths[c] < 0)
						negative = true;
					if (!(strengths[c] > 0))
						continue;
					const u64 jointNode = gltfLoaderAt(skin.joints, jointNumbers[c]);
					Builder.addWeight(jointOf(jointNode), static_cast<u16>(bufferNumber),
							static_cast<u32>(v), strengths[c]);
				}
			}
			if (negative)
				Warnings.insert("negative weights");
		}
		return;
	}
	buffer->Transformation = NodeGlobals[node];
	jointOf(node)->attachedBuffers.push_back(bufferNumber);
}

void CGLTFMeshFileLoader::MeshExtractor::loadSkins()
{
	if (!Doc.skins)
		return;
	for (const gltfdoc::Skin &skin : *Doc.skins) {
		if (!skin.inverseBindMatrices)
			continue;
		const auto matrices = Accessor<core::matrix4>::make(Doc, *skin.inverseBindMatrices);
		if (matrices.getCount() < skin.joints.size())
			throw std::runtime_error("accessor contains too few matrices");
		for (u64 i = 0; i < skin.joints.size(); ++i)
			jointOf(skin.joints[i])->inverseBindMatrix = convertHandedness(matrices.get(i));
	}
}

void CGLTFMeshFileLoader::MeshExtractor::loadAnimation(u64 index)
{
	const gltfdoc::Animation &anim = gltfLoaderAt(*Doc.animations, index);
	SkinnedMesh &mesh = Builder.getMesh();
	mesh.Animations.emplace_back();
	SkinnedMesh::Animation &track = mesh.Animations.back();
	track.name = anim.name ? *anim.name : std::string();

	std::vector<const gltfdoc::AnimationChannel *> channels;
	channels.reserve(anim.channels.size());
	for (const auto &c : anim.channels)
		channels.push_back(&c);
	std::stable_sort(channels.begin(), channels.end(), [](const auto *a, const auto *b) {
		if (!a->target.node || !b->target.node)
			return !a->target.node && b->target.node;
		return *a->target.node < *b->target.node;
	});

	for (size_t i = 0; i < channels.size();) {
		const gltfdoc::AnimationChannel &channel = *channels[i];
		if (!channel.target.node) {
			Warnings.insert("animation channel targets no node, ignoring");
			++i;
			continue;
		}
		const u64 node = *channel.target.node;
		SkinnedMesh::SJoint *joint = jointOf(node);
		if (std::holds_alternative<core::matrix4>(joint->localTransform)) {
			Warnings.insert("nodes using matrix transforms must not be animated");
			++i;
			continue;
		}
		SkinnedMesh::Keys keys;
		for (; i < channels.size() && channels[i]->target.node == node; ++i)
			loadChannel(keys, *channels[i], gltfLoaderAt(anim.samplers, channels[i]->sampler));
		track.keys.push_back({joint->index, std::move(keys)});
	}
}

void CGLTFMeshFileLoader::MeshExtractor::loadChannel(SkinnedMesh::Keys &keys,
		const gltfdoc::AnimationChannel &channel, const gltfdoc::AnimationSampler &sampler)
{
	using Interp = gltfdoc::AnimationSampler::Interpolation;
	if (sampler.interpolation == Interp::CUBICSPLINE)
		throw std::runtime_error("Only STEP and LINEAR keyframe interpolation are supported");
	const bool interpolate = sampler.interpolation == Interp::LINEAR;
	const auto times = Accessor<f32>::make(Doc, sampler.input);
	const GltfAccessor &timeAcc = gltfLoaderAt(*Doc.accessors, sampler.input);
	if (!timeAcc.bufferView)
		checkViewlessCount(timeAcc.count);

	auto fill = [&](auto &target, const auto &values, auto convert, const char *warning) {
		if (!target.empty()) {
			Warnings.insert(warning);
			return;
		}
		target.interpolate = interpolate;
		const u64 n = std::min(times.getCount(), values.getCount());
		target.frames.reserve(n);
		for (u64 k = 0; k < n; ++k)
			target.pushBack(times.get(k), convert(values.get(k)));
	};
	using Path = gltfdoc::AnimationChannelTarget::Path;
	switch (channel.target.path) {
	case Path::TRANSLATION:
		fill(keys.position, Accessor<core::vector3d<f32>>::make(Doc, sampler.output), gltfMirror,
				"multiple translation channels for one joint, ignoring all but the first");
		break;
	case Path::ROTATION:
		fill(keys.rotation, Accessor<core::quaternion>::make(Doc, sampler.output),
				[](const core::quaternion &q) { return core::quaternion(q.X, q.Y, -q.Z, q.W); },
				"multiple rotation channels for one joint, ignoring all but the first");
		break;
	case Path::SCALE:
		fill(keys.scale, Accessor<core::vector3d<f32>>::make(Doc, sampler.output),
				[](const core::vector3d<f32> &v) { return v; },
				"multiple scale channels for one joint, ignoring all but the first");
		break;
	case Path::WEIGHTS:
		throw std::runtime_error("no support for morph animations");
	}
}

bool CGLTFMeshFileLoader::isALoadableFileExtension(const core::string<c8> &filename) const
{
	return core::isFileExtension(filename, "gltf", "", "") != 0 ||
			core::isFileExtension(filename, "glb", "", "") != 0;
}

gltfdoc::GlTF CGLTFMeshFileLoader::parseGLTF(io::IReadFile *file)
{
	const bool binary = core::isFileExtension(file->getFileName(), "glb", "", "") != 0;
	const long size = file->getSize();
	if (size < 0)
		throw std::runtime_error("error reading file");
	if (size == 0)
		throw std::runtime_error("file is empty");
	if (static_cast<u64>(size) > gltfdoc::k_gltf_max_input)
		throw std::runtime_error("too large");
	// Models reach the loader as files in memory (the client's media), and
	// those are read where they lie. A copy is an allocation the size of
	// the file, and from a kilobyte on that makes glibc's allocator fold
	// together all the small blocks the last document freed: the parse,
	// whose every member is a small allocation, then ran 9 % more
	// instructions, a small model's whole load 12 %.
	std::vector<u8> copy;
	const u8 *bytes = nullptr;
	const auto *memory = dynamic_cast<const io::IMemoryReadFile *>(file);
	if (memory && memory->getBuffer() && file->getPos() == 0) {
		bytes = static_cast<const u8 *>(memory->getBuffer());
		file->seek(size);
	} else {
		copy.resize(static_cast<size_t>(size));
		if (file->read(copy.data(), static_cast<size_t>(size)) != static_cast<size_t>(size))
			throw std::runtime_error("file ended prematurely");
		bytes = copy.data();
	}
	try {
		return binary ? gltfdoc::readGlb(bytes, static_cast<u64>(size), gltfdoc::uriError)
		              : gltfdoc::readGlTF(bytes, static_cast<u64>(size), gltfdoc::uriError);
	} catch (const std::out_of_range &e) {
		throw std::runtime_error(e.what());
	} catch (const std::bad_optional_access &e) {
		throw std::runtime_error(e.what());
	}
}

IAnimatedMesh *CGLTFMeshFileLoader::createMesh(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	const std::string name = file->getFileName().c_str();
	std::optional<gltfdoc::GlTF> doc;
	try {
		doc.emplace(parseGLTF(file));
	} catch (const std::exception &e) {
		os::Printer::log("error parsing gltf", e.what(), ELL_ERROR);
		return nullptr;
	}
	try {
		MeshExtractor extractor(std::move(*doc));
		doc.reset();
		SkinnedMesh *mesh = extractor.load();
		for (const std::string &warning : extractor.getWarnings())
			os::Printer::log(name.c_str(), warning.c_str(), ELL_WARNING);
		return mesh;
	} catch (const std::exception &e) {
		// Also allocation failures and the builder's own checks: a model a
		// server sent must never end the client.
		os::Printer::log("error converting gltf to engine mesh", e.what(), ELL_ERROR);
		return nullptr;
	}
}

} // namespace scene
} // namespace engine
