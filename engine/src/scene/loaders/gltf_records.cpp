// The record readers of the glTF document: one constructor per record type,
// each reading its members in a fixed order (so that of several faults the
// same one is always reported) and filling in the schema's defaults. No
// reader looks at another list: indices are checked by the document once
// everything is read (gltf_document.cpp).
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "engine/core/base64.h"
#include "engine/scene/gltf_reader_rules.h"

namespace engine
{
namespace gltfdoc
{

namespace
{

// The enumeration tables: constant, so documents may be read on several
// threads at once. A handful of entries each, searched in order: a hashed
// table cost more to look a key up in (and a string key to make first).

template <typename Enum, size_t N>
using GltfCodes = std::array<std::pair<u64, Enum>, N>;
template <typename Enum, size_t N>
using GltfNames = std::array<std::pair<std::string_view, Enum>, N>;

constexpr GltfCodes<Accessor::ComponentType, 6> k_gltf_component_types{{
		{5120, Accessor::ComponentType::BYTE},
		{5121, Accessor::ComponentType::UNSIGNED_BYTE},
		{5122, Accessor::ComponentType::SHORT},
		{5123, Accessor::ComponentType::UNSIGNED_SHORT},
		{5125, Accessor::ComponentType::UNSIGNED_INT},
		{5126, Accessor::ComponentType::FLOAT},
}};

constexpr GltfNames<Accessor::Type, 7> k_gltf_element_types{{
		{"MAT2", Accessor::Type::MAT2},
		{"MAT3", Accessor::Type::MAT3},
		{"MAT4", Accessor::Type::MAT4},
		{"SCALAR", Accessor::Type::SCALAR},
		{"VEC2", Accessor::Type::VEC2},
		{"VEC3", Accessor::Type::VEC3},
		{"VEC4", Accessor::Type::VEC4},
}};

constexpr GltfCodes<AccessorSparseIndices::ComponentType, 3> k_gltf_sparse_index_types{{
		{5121, AccessorSparseIndices::ComponentType::UNSIGNED_BYTE},
		{5123, AccessorSparseIndices::ComponentType::UNSIGNED_SHORT},
		{5125, AccessorSparseIndices::ComponentType::UNSIGNED_INT},
}};

constexpr GltfCodes<BufferView::Target, 2> k_gltf_view_targets{{
		{34962, BufferView::Target::ARRAY_BUFFER},
		{34963, BufferView::Target::ELEMENT_ARRAY_BUFFER},
}};

constexpr GltfCodes<MeshPrimitive::Mode, 7> k_gltf_primitive_modes{{
		{0, MeshPrimitive::Mode::POINTS},
		{1, MeshPrimitive::Mode::LINES},
		{2, MeshPrimitive::Mode::LINE_LOOP},
		{3, MeshPrimitive::Mode::LINE_STRIP},
		{4, MeshPrimitive::Mode::TRIANGLES},
		{5, MeshPrimitive::Mode::TRIANGLE_STRIP},
		{6, MeshPrimitive::Mode::TRIANGLE_FAN},
}};

constexpr GltfNames<AnimationChannelTarget::Path, 4> k_gltf_channel_paths{{
		{"rotation", AnimationChannelTarget::Path::ROTATION},
		{"scale", AnimationChannelTarget::Path::SCALE},
		{"translation", AnimationChannelTarget::Path::TRANSLATION},
		{"weights", AnimationChannelTarget::Path::WEIGHTS},
}};

constexpr GltfNames<AnimationSampler::Interpolation, 3> k_gltf_interpolations{{
		{"CUBICSPLINE", AnimationSampler::Interpolation::CUBICSPLINE},
		{"LINEAR", AnimationSampler::Interpolation::LINEAR},
		{"STEP", AnimationSampler::Interpolation::STEP},
}};

constexpr GltfNames<Material::AlphaMode, 3> k_gltf_alpha_modes{{
		{"BLEND", Material::AlphaMode::BLEND},
		{"MASK", Material::AlphaMode::MASK},
		{"OPAQUE", Material::AlphaMode::OPAQUE},
}};

constexpr GltfNames<Image::MimeType, 2> k_gltf_mime_types{{
		{"image/jpeg", Image::MimeType::JPEG},
		{"image/png", Image::MimeType::PNG},
}};

constexpr GltfCodes<Sampler::MagFilter, 2> k_gltf_mag_filters{{
		{9728, Sampler::MagFilter::NEAREST},
		{9729, Sampler::MagFilter::LINEAR},
}};

constexpr GltfCodes<Sampler::MinFilter, 6> k_gltf_min_filters{{
		{9728, Sampler::MinFilter::NEAREST},
		{9729, Sampler::MinFilter::LINEAR},
		{9984, Sampler::MinFilter::NEAREST_MIPMAP_NEAREST},
		{9985, Sampler::MinFilter::LINEAR_MIPMAP_NEAREST},
		{9986, Sampler::MinFilter::NEAREST_MIPMAP_LINEAR},
		{9987, Sampler::MinFilter::LINEAR_MIPMAP_LINEAR},
}};

constexpr GltfCodes<Sampler::Wrap, 3> k_gltf_wraps{{
		{10497, Sampler::Wrap::REPEAT},
		{33071, Sampler::Wrap::CLAMP_TO_EDGE},
		{33648, Sampler::Wrap::MIRRORED_REPEAT},
}};

constexpr GltfNames<Camera::Type, 2> k_gltf_camera_types{{
		{"orthographic", Camera::Type::ORTHOGRAPHIC},
		{"perspective", Camera::Type::PERSPECTIVE},
}};

template <typename Object, typename Record>
void readOptionalRecord(const Object &o, std::string_view key, std::optional<Record> &out)
{
	if (const Json::Value *v = findMember(o, key))
		out.emplace(*v);
}

// Factors and the like: a number from 0 to 1 inclusive.
void requireUnitRange(double v)
{
	if (!(v >= 0 && v <= 1))
		failInvalid();
}

template <typename Object>
void readOptionalUnitFactor(const Object &o, std::string_view key, double &out)
{
	if (const Json::Value *v = findMember(o, key)) {
		out = readNumber(*v);
		requireUnitRange(out);
	}
}

template <size_t N, typename Object>
void readOptionalUnitFactors(const Object &o, std::string_view key, std::array<double, N> &out)
{
	if (const Json::Value *v = findMember(o, key)) {
		out = asArr<N>(*v);
		for (double f : out)
			requireUnitRange(f);
	}
}

// A list that the schema wants non-empty when it is given.
template <typename T, typename Object>
void readOptionalNonEmptyList(const Object &o, std::string_view key,
		std::optional<std::vector<T>> &out)
{
	if (const Json::Value *v = findMember(o, key)) {
		out = asVec<T>(*v);
		if (out->empty())
			failInvalid();
	}
}

// The payload of a valid base64 text decodes to this many bytes: known
// before decoding, so that a short payload fails without a copy. Only the
// last characters of a valid text may be "=", so they alone are looked at;
// an invalid text fails while it is decoded.
u64 decodedBase64Size(std::string_view text)
{
	u64 chars = text.size();
	while (chars > 0 && text.size() - chars < 2 && text[chars - 1] == '=')
		--chars;
	const u64 tail[4] = {0, 0, 1, 2};
	return chars / 4 * 3 + tail[chars % 4];
}

} // namespace

u32 componentCount(Accessor::Type type)
{
	switch (type) {
	case Accessor::Type::MAT2:
		return 4;
	case Accessor::Type::MAT3:
		return 9;
	case Accessor::Type::MAT4:
		return 16;
	case Accessor::Type::SCALAR:
		return 1;
	case Accessor::Type::VEC2:
		return 2;
	case Accessor::Type::VEC3:
		return 3;
	case Accessor::Type::VEC4:
		return 4;
	}
	return 0;
}

u32 componentSize(Accessor::ComponentType type)
{
	switch (type) {
	case Accessor::ComponentType::BYTE:
	case Accessor::ComponentType::UNSIGNED_BYTE:
		return 1;
	case Accessor::ComponentType::SHORT:
	case Accessor::ComponentType::UNSIGNED_SHORT:
		return 2;
	case Accessor::ComponentType::UNSIGNED_INT:
	case Accessor::ComponentType::FLOAT:
		return 4;
	}
	return 0;
}

// --- Asset and accessors ---------------------------------------------------

Asset::Asset(const Json::Value &value)
{
	const Members o(value);
	version = readString(requiredMember(o, "version"));
	readOptionalString(o, "copyright", copyright);
	readOptionalString(o, "generator", generator);
	readOptionalString(o, "minVersion", minVersion);
}

AccessorSparseIndices::AccessorSparseIndices(const Json::Value &value)
{
	const Members o(value);
	bufferView = readUIntMember(o, "bufferView");
	readOptionalUInt(o, "byteOffset", byteOffset);
	componentType = readEnum(requiredMember(o, "componentType"), k_gltf_sparse_index_types);
}

u64 AccessorSparseIndices::elementSize() const
{
	switch (componentType) {
	case ComponentType::UNSIGNED_BYTE:
		return 1;
	case ComponentType::UNSIGNED_SHORT:
		return 2;
	case ComponentType::UNSIGNED_INT:
		return 4;
	}
	return 0;
}

AccessorSparseValues::AccessorSparseValues(const Json::Value &value)
{
	const Members o(value);
	bufferView = readUIntMember(o, "bufferView");
	readOptionalUInt(o, "byteOffset", byteOffset);
}

namespace
{
// The object test must come before any member is looked up, also in
// readers whose first member is a sub-record.
const Json::Value &testedObject(const Json::Value &o)
{
	requireObject(o);
	return o;
}
} // namespace

AccessorSparse::AccessorSparse(const Json::Value &o) :
		count(readUIntMember(testedObject(o), "count")),
		indices(requiredMember(o, "indices")),
		values(requiredMember(o, "values"))
{
	if (count < 1)
		failInvalid();
}

Accessor::Accessor(const Json::Value &value)
{
	const Members o(value);
	count = readUIntMember(o, "count");
	readOptionalUInt(o, "bufferView", bufferView);
	componentType = readEnum(requiredMember(o, "componentType"), k_gltf_component_types);
	readOptionalUInt(o, "byteOffset", byteOffset);
	if (byteOffset % componentSize(componentType) != 0)
		failInvalid();
	if (count < 1)
		failInvalid();
	readOptionalString(o, "name", name);
	readOptionalBool(o, "normalized", normalized);
	readOptionalRecord(o, "sparse", sparse);
	type = readEnum(requiredMember(o, "type"), k_gltf_element_types);
	const auto readBound = [&](std::string_view key, std::optional<std::vector<double>> &out) {
		if (const Json::Value *v = findMember(o, key)) {
			out = asVec<double>(*v);
			if (out->size() != componentCount(type))
				failInvalid();
		}
	};
	readBound("max", max);
	readBound("min", min);
}

u64 Accessor::elementSize() const
{
	return static_cast<u64>(componentCount(type)) * componentSize(componentType);
}

// --- Buffers and views ----------------------------------------------------

namespace
{
constexpr std::string_view k_gltf_octet_stream_prefix = "data:application/octet-stream;base64,";
constexpr std::string_view k_gltf_buffer_prefix = "data:application/gltf-buffer;base64,";

// The base64 payload of a buffer data URI, or nothing for any other URI
// (compared byte for byte: another letter case is another URI).
std::optional<std::string_view> gltfDataUriPayload(std::string_view uri)
{
	for (std::string_view prefix : {k_gltf_octet_stream_prefix, k_gltf_buffer_prefix}) {
		if (uri.size() >= prefix.size() && uri.compare(0, prefix.size(), prefix) == 0)
			return uri.substr(prefix.size());
	}
	return std::nullopt;
}
} // namespace

Buffer::Buffer(const Json::Value &value, const UriResolver &resolver, std::optional<Bytes> &&binaryChunk)
{
	const Members o(value);
	byteLength = readUIntMember(o, "byteLength");
	if (byteLength < 1)
		failInvalid();
	readOptionalString(o, "name", name);

	// Every size is tested against bytes that exist before anything is
	// kept: a claimed byteLength never sizes an allocation.
	constexpr u64 k_gltf_chunk_padding = 3;
	if (binaryChunk) {
		if (findMember(o, "uri"))
			failInvalid();
		if (binaryChunk->size() < byteLength ||
				binaryChunk->size() - byteLength > k_gltf_chunk_padding)
			failInvalid();
		data = std::move(*binaryChunk);
	} else {
		// A view of the parsed text: data URIs run to megabytes.
		const Json::Value &uriValue = requiredMember(o, "uri");
		if (!uriValue.isString())
			failInvalid();
		const std::string_view uri = bufferUriText(uriValue);
		if (const auto payload = gltfDataUriPayload(uri)) {
			if (decodedBase64Size(*payload) < byteLength)
				failInvalid();
			if (!core::base64_decode_valid(*payload, data))
				failInvalid();
		} else {
			// An empty std::function throws std::bad_function_call here.
			data = resolver(std::string(uri));
		}
		if (data.size() < byteLength)
			failInvalid();
	}
	data.resize(byteLength);
}

BufferView::BufferView(const Json::Value &value)
{
	const Members o(value);
	buffer = readUIntMember(o, "buffer");
	byteLength = readUIntMember(o, "byteLength");
	if (byteLength < 1)
		failInvalid();
	readOptionalUInt(o, "byteOffset", byteOffset);
	readOptionalUInt(o, "byteStride", byteStride);
	constexpr u64 k_gltf_min_stride = 4, k_gltf_max_stride = 252, k_gltf_stride_step = 4;
	if (byteStride && (*byteStride < k_gltf_min_stride || *byteStride > k_gltf_max_stride ||
			*byteStride % k_gltf_stride_step != 0))
		failInvalid();
	readOptionalString(o, "name", name);
	if (const Json::Value *v = findMember(o, "target"))
		target = readEnum(*v, k_gltf_view_targets);
}

// --- Meshes ---------------------------------------------------------------

void MeshPrimitive::enumeratedProps(const Members &attributes, std::string_view stem,
		std::optional<std::vector<u64>> &out)
{
	// The names are spelt in place: making a string of each, present or
	// not, cost more than looking them up.
	char name[40];
	if (stem.size() + 1 + std::numeric_limits<u64>::digits10 + 1 > sizeof(name))
		throw std::logic_error("attribute stem too long");
	std::memcpy(name, stem.data(), stem.size());
	name[stem.size()] = '_';
	char *digits = name + stem.size() + 1;
	for (u64 n = 0;; ++n) {
		const char *end = std::to_chars(digits, name + sizeof(name), n).ptr;
		const Json::Value *v = findMember(attributes, std::string_view(name, static_cast<size_t>(end - name)));
		if (!v)
			return;
		if (n == 0)
			out.emplace();
		out->push_back(readUInt(*v));
	}
}

MeshPrimitive::Attributes::Attributes(const Json::Value &value)
{
	const Members o(value);
	readOptionalUInt(o, "POSITION", position);
	readOptionalUInt(o, "NORMAL", normal);
	readOptionalUInt(o, "TANGENT", tangent);
	enumeratedProps(o, "TEXCOORD", texcoord);
	enumeratedProps(o, "COLOR", color);
	enumeratedProps(o, "JOINTS", joints);
	enumeratedProps(o, "WEIGHTS", weights);
	if (joints.has_value() != weights.has_value())
		failInvalid();
	if (joints && joints->size() != weights->size())
		failInvalid();
	if (!position && !normal && !tangent && !texcoord && !color && !joints && !weights)
		failInvalid();
}

MeshPrimitive::MorphTargets::MorphTargets(const Json::Value &value)
{
	const Members o(value);
	readOptionalUInt(o, "POSITION", position);
	readOptionalUInt(o, "NORMAL", normal);
	readOptionalUInt(o, "TANGENT", tangent);
	enumeratedProps(o, "TEXCOORD", texcoord);
	enumeratedProps(o, "COLOR", color);
	if (!position && !normal && !tangent && !texcoord && !color)
		failInvalid();
}

MeshPrimitive::MeshPrimitive(const Json::Value &o) :
		attributes(requiredMember(testedObject(o), "attributes"))
{
	const Members members(o);
	readOptionalUInt(members, "indices", indices);
	readOptionalUInt(members, "material", material);
	if (const Json::Value *v = findMember(members, "mode"))
		mode = readEnum(*v, k_gltf_primitive_modes);
	readOptionalNonEmptyList(members, "targets", targets);
}

Mesh::Mesh(const Json::Value &o) :
		primitives(asVec<MeshPrimitive>(requiredMember(testedObject(o), "primitives")))
{
	readOptionalString(o, "name", name);
	if (primitives.empty())
		failInvalid();
	readOptionalNonEmptyList(o, "weights", weights);
}

// --- Nodes, scenes, skins -------------------------------------------------

Node::Node(const Json::Value &value)
{
	const Members o(value);
	readOptionalUInt(o, "camera", camera);
	if (const Json::Value *v = findMember(o, "children"))
		children = readIndexSet(*v);

	const Json::Value *translationValue = findMember(o, "translation");
	const Json::Value *rotationValue = findMember(o, "rotation");
	const Json::Value *scaleValue = findMember(o, "scale");
	const bool hasTrs = translationValue || rotationValue || scaleValue;
	if (const Json::Value *matrixValue = findMember(o, "matrix")) {
		if (hasTrs)
			failInvalid();
		transform = asArr<16>(*matrixValue);
	} else if (hasTrs) {
		TRS trs;
		if (translationValue)
			trs.translation = asArr<3>(*translationValue);
		if (rotationValue) {
			trs.rotation = asArr<4>(*rotationValue);
			for (double c : trs.rotation) {
				if (!(c >= -1 && c <= 1))
					failInvalid();
			}
		}
		if (scaleValue)
			trs.scale = asArr<3>(*scaleValue);
		transform = trs;
	}

	readOptionalUInt(o, "mesh", mesh);
	readOptionalString(o, "name", name);
	if (const Json::Value *v = findMember(o, "skin")) {
		// A skin deforms a mesh: without one it means nothing.
		if (!mesh)
			failInvalid();
		skin = readUInt(*v);
	}
	readOptionalNonEmptyList(o, "weights", weights);
}

Scene::Scene(const Json::Value &value)
{
	const Members o(value);
	readOptionalString(o, "name", name);
	if (const Json::Value *v = findMember(o, "nodes"))
		nodes = readIndexSet(*v);
}

Skin::Skin(const Json::Value &o) :
		joints(asVec<u64>(requiredMember(testedObject(o), "joints")))
{
	readOptionalUInt(o, "inverseBindMatrices", inverseBindMatrices);
	if (joints.empty())
		failInvalid();
	checkDuplicateFree(joints);
	readOptionalString(o, "name", name);
	readOptionalUInt(o, "skeleton", skeleton);
}

// --- Animations -----------------------------------------------------------

AnimationChannelTarget::AnimationChannelTarget(const Json::Value &value)
{
	const Members o(value);
	readOptionalUInt(o, "node", node);
	path = readEnum(requiredMember(o, "path"), k_gltf_channel_paths);
}

AnimationChannel::AnimationChannel(const Json::Value &o) :
		sampler(readUIntMember(testedObject(o), "sampler")),
		target(requiredMember(o, "target"))
{
}

AnimationSampler::AnimationSampler(const Json::Value &o) :
		input(readUIntMember(testedObject(o), "input")),
		output(readUIntMember(o, "output"))
{
	if (const Json::Value *v = findMember(o, "interpolation"))
		interpolation = readEnum(*v, k_gltf_interpolations);
}

Animation::Animation(const Json::Value &o) :
		channels(asVec<AnimationChannel>(requiredMember(testedObject(o), "channels"))),
		samplers(asVec<AnimationSampler>(requiredMember(o, "samplers")))
{
	if (channels.empty())
		failInvalid();
	readOptionalString(o, "name", name);
	if (samplers.empty())
		failInvalid();
}

// --- Materials, textures, images, samplers, cameras -----------------------

TextureInfo::TextureInfo(const Json::Value &value)
{
	const Members o(value);
	index = readUIntMember(o, "index");
	readOptionalUInt(o, "texCoord", texCoord);
}

MaterialNormalTextureInfo::MaterialNormalTextureInfo(const Json::Value &value)
{
	const Members o(value);
	index = readUIntMember(o, "index");
	readOptionalNumber(o, "scale", scale);
	readOptionalUInt(o, "texCoord", texCoord);
}

MaterialOcclusionTextureInfo::MaterialOcclusionTextureInfo(const Json::Value &value)
{
	const Members o(value);
	index = readUIntMember(o, "index");
	readOptionalUnitFactor(o, "strength", strength);
	readOptionalUInt(o, "texCoord", texCoord);
}

MaterialPbrMetallicRoughness::MaterialPbrMetallicRoughness(const Json::Value &value)
{
	const Members o(value);
	readOptionalUnitFactors(o, "baseColorFactor", baseColorFactor);
	readOptionalRecord(o, "baseColorTexture", baseColorTexture);
	readOptionalUnitFactor(o, "metallicFactor", metallicFactor);
	readOptionalRecord(o, "metallicRoughnessTexture", metallicRoughnessTexture);
	readOptionalUnitFactor(o, "roughnessFactor", roughnessFactor);
}

Material::Material(const Json::Value &value)
{
	const Members o(value);
	readOptionalNumber(o, "alphaCutoff", alphaCutoff);
	if (!(alphaCutoff >= 0))
		failInvalid();
	if (const Json::Value *v = findMember(o, "alphaMode"))
		alphaMode = readEnum(*v, k_gltf_alpha_modes);
	readOptionalBool(o, "doubleSided", doubleSided);
	readOptionalUnitFactors(o, "emissiveFactor", emissiveFactor);
	readOptionalRecord(o, "emissiveTexture", emissiveTexture);
	readOptionalString(o, "name", name);
	readOptionalRecord(o, "normalTexture", normalTexture);
	readOptionalRecord(o, "occlusionTexture", occlusionTexture);
	readOptionalRecord(o, "pbrMetallicRoughness", pbrMetallicRoughness);
}

Texture::Texture(const Json::Value &value)
{
	const Members o(value);
	readOptionalString(o, "name", name);
	readOptionalUInt(o, "sampler", sampler);
	readOptionalUInt(o, "source", source);
}

Image::Image(const Json::Value &value)
{
	const Members o(value);
	readOptionalUInt(o, "bufferView", bufferView);
	if (const Json::Value *v = findMember(o, "mimeType"))
		mimeType = readEnum(*v, k_gltf_mime_types);
	readOptionalString(o, "name", name);
	readOptionalString(o, "uri", uri);
}

Sampler::Sampler(const Json::Value &value)
{
	const Members o(value);
	if (const Json::Value *v = findMember(o, "magFilter"))
		magFilter = readEnum(*v, k_gltf_mag_filters);
	if (const Json::Value *v = findMember(o, "minFilter"))
		minFilter = readEnum(*v, k_gltf_min_filters);
	readOptionalString(o, "name", name);
	if (const Json::Value *v = findMember(o, "wrapS"))
		wrapS = readEnum(*v, k_gltf_wraps);
	if (const Json::Value *v = findMember(o, "wrapT"))
		wrapT = readEnum(*v, k_gltf_wraps);
}

CameraOrthographic::CameraOrthographic(const Json::Value &value)
{
	const Members o(value);
	xmag = readNumberMember(o, "xmag");
	ymag = readNumberMember(o, "ymag");
	zfar = readNumberMember(o, "zfar");
	znear = readNumberMember(o, "znear");
	if (!(zfar > 0) || !(znear >= 0))
		failInvalid();
}

CameraPerspective::CameraPerspective(const Json::Value &value)
{
	const Members o(value);
	yfov = readNumberMember(o, "yfov");
	znear = readNumberMember(o, "znear");
	readOptionalNumber(o, "aspectRatio", aspectRatio);
	if (aspectRatio && !(*aspectRatio > 0))
		failInvalid();
	if (!(yfov > 0))
		failInvalid();
	readOptionalNumber(o, "zfar", zfar);
	if (zfar && !(*zfar > 0))
		failInvalid();
	if (!(znear > 0))
		failInvalid();
}

Camera::Camera(const Json::Value &value)
{
	const Members o(value);
	readOptionalString(o, "name", name);
	readOptionalRecord(o, "orthographic", orthographic);
	readOptionalRecord(o, "perspective", perspective);
	type = readEnum(requiredMember(o, "type"), k_gltf_camera_types);
}

} // namespace gltfdoc
} // namespace engine
