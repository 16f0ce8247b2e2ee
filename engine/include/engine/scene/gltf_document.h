// The reader of glTF 2.0 model documents, `.gltf` (JSON text) and `.glb`
// (the binary container). It turns the bytes of one file into a validated,
// self-contained GlTF record: every list, string and buffer byte is owned by
// value, so the caller may drop its input as soon as a read returns.
//
// The reader covers the part of the glTF schema the engine uses. Each record
// type is read by its own constructor from one JSON value under one set of
// rules (engine/scene/gltf_reader_rules.h); once every record is read, the
// document checks the references between them (indices in range, byte
// ranges inside their views and buffers, one parent per node, matching
// counts). The first violation ends the read with an exception:
//   - std::runtime_error with a short text ("invalid glTF", "too large" for
//     an input over 4 GiB or one whose contents do not fit in memory,
//     "invalid JSON: ...", the container's texts, "unsupported URI: ...");
//   - OutOfRangeError: an enumeration value outside its table, or an index
//     the reader looks up in a list that has no such element;
//   - BadOptionalAccessError: an accessor naming a buffer view in a document
//     without buffer views.
// The two last kinds carry fixed texts so that logs read the same on every
// platform. Nothing is logged here; the model loader reports the failure.
//
// Nothing outside the input is read: buffer bytes come from the binary
// chunk, from a base64 data URI, or from the resolver the caller passes
// (the model loader passes uriError, which refuses every URI).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/types.h"

namespace Json
{
class Value;
}

namespace engine
{
namespace gltfdoc
{

class Members;

// A lookup the document found no element for.
class OutOfRangeError : public std::out_of_range
{
public:
	using std::out_of_range::out_of_range;
};

// A reference into a list the document does not have.
class BadOptionalAccessError : public std::bad_optional_access
{
public:
	const char *what() const noexcept override { return "bad_optional_access"; }
};

// The texts of OutOfRangeError: an enumeration value outside its table, and
// an index past the end of a list.
inline constexpr const char *k_gltf_key_not_found = "unordered_map::at: key not found";
inline constexpr const char *k_gltf_index_past_end = "vector";

// Bytes owned by a record (buffer contents, resolved resources).
using Bytes = std::string;
// Returns the bytes a URI names, or throws.
using UriResolver = std::function<Bytes(const std::string &uri)>;

// A read-only run of input bytes; inputs are limited to 32-bit lengths.
struct Span
{
	const u8 *ptr = nullptr;
	u32 len = 0;
};

struct Asset
{
	std::optional<std::string> copyright;
	std::optional<std::string> generator;
	std::optional<std::string> minVersion;
	std::string version;

	explicit Asset(const Json::Value &o);
};

struct AccessorSparseIndices
{
	enum class ComponentType : u32 { UNSIGNED_BYTE, UNSIGNED_SHORT, UNSIGNED_INT };

	u64 bufferView;
	u64 byteOffset = 0;
	ComponentType componentType;

	explicit AccessorSparseIndices(const Json::Value &o);
	u64 elementSize() const;
};

struct AccessorSparseValues
{
	u64 bufferView;
	u64 byteOffset = 0;

	explicit AccessorSparseValues(const Json::Value &o);
};

struct AccessorSparse
{
	u64 count;
	AccessorSparseIndices indices;
	AccessorSparseValues values;

	explicit AccessorSparse(const Json::Value &o);
};

struct Accessor
{
	enum class ComponentType : u32 { BYTE, UNSIGNED_BYTE, SHORT, UNSIGNED_SHORT, UNSIGNED_INT, FLOAT };
	enum class Type : u32 { MAT2, MAT3, MAT4, SCALAR, VEC2, VEC3, VEC4 };

	std::optional<u64> bufferView;
	u64 byteOffset = 0;
	ComponentType componentType;
	u64 count;
	std::optional<std::vector<double>> max;
	std::optional<std::vector<double>> min;
	std::optional<std::string> name;
	bool normalized = false;
	std::optional<AccessorSparse> sparse;
	Type type;

	explicit Accessor(const Json::Value &o);
	// Components of `type` times the size of one component; matrices take
	// no column padding.
	u64 elementSize() const;
};

// The number of components of an element type and the size of a component.
u32 componentCount(Accessor::Type type);
u32 componentSize(Accessor::ComponentType type);

struct Buffer
{
	u64 byteLength;
	std::optional<std::string> name;
	// Exactly byteLength bytes.
	Bytes data;

	// `binaryChunk`: the payload of a .glb binary chunk, for the first
	// buffer of a container only.
	Buffer(const Json::Value &o, const UriResolver &resolver, std::optional<Bytes> &&binaryChunk);
};

struct BufferView
{
	enum class Target : u32 { ARRAY_BUFFER, ELEMENT_ARRAY_BUFFER };

	u64 buffer;
	u64 byteLength;
	u64 byteOffset = 0;
	std::optional<u64> byteStride;
	std::optional<std::string> name;
	std::optional<Target> target;

	explicit BufferView(const Json::Value &o);
};

struct MeshPrimitive
{
	enum class Mode : u32 {
		POINTS, LINES, LINE_LOOP, LINE_STRIP, TRIANGLES, TRIANGLE_STRIP, TRIANGLE_FAN
	};

	struct Attributes
	{
		std::optional<u64> position;
		std::optional<u64> normal;
		std::optional<u64> tangent;
		std::optional<std::vector<u64>> texcoord;
		std::optional<std::vector<u64>> color;
		std::optional<std::vector<u64>> joints;
		std::optional<std::vector<u64>> weights;

		explicit Attributes(const Json::Value &o);
	};

	struct MorphTargets
	{
		std::optional<u64> position;
		std::optional<u64> normal;
		std::optional<u64> tangent;
		std::optional<std::vector<u64>> texcoord;
		std::optional<std::vector<u64>> color;

		explicit MorphTargets(const Json::Value &o);
	};

	Attributes attributes;
	std::optional<u64> indices;
	std::optional<u64> material;
	Mode mode = Mode::TRIANGLES;
	std::optional<std::vector<MorphTargets>> targets;

	explicit MeshPrimitive(const Json::Value &o);

	// Reads the gap-free run stem_0, stem_1, ... of accessor indices: the
	// list is present once stem_0 is, and the first missing number ends it.
	static void enumeratedProps(const Members &attributes, std::string_view stem,
			std::optional<std::vector<u64>> &out);
};

struct Mesh
{
	std::optional<std::string> name;
	std::vector<MeshPrimitive> primitives;
	std::optional<std::vector<double>> weights;

	explicit Mesh(const Json::Value &o);
};

struct Node
{
	struct TRS
	{
		std::array<double, 3> translation{0, 0, 0};
		// The quaternion's x, y, z, w.
		std::array<double, 4> rotation{0, 0, 0, 1};
		std::array<double, 3> scale{1, 1, 1};
	};
	// Column by column, as the file gives it.
	using Matrix = std::array<double, 16>;

	std::optional<u64> camera;
	std::optional<std::vector<u64>> children;
	std::variant<Matrix, TRS> transform = TRS{};
	std::optional<u64> mesh;
	std::optional<std::string> name;
	std::optional<u64> skin;
	std::optional<std::vector<double>> weights;

	explicit Node(const Json::Value &o);
};

struct Scene
{
	std::optional<std::string> name;
	std::optional<std::vector<u64>> nodes;

	explicit Scene(const Json::Value &o);
};

struct Skin
{
	std::optional<u64> inverseBindMatrices;
	std::vector<u64> joints;
	std::optional<std::string> name;
	std::optional<u64> skeleton;

	explicit Skin(const Json::Value &o);
};

struct AnimationChannelTarget
{
	enum class Path : u32 { ROTATION, SCALE, TRANSLATION, WEIGHTS };

	std::optional<u64> node;
	Path path;

	explicit AnimationChannelTarget(const Json::Value &o);
};

struct AnimationChannel
{
	u64 sampler;
	AnimationChannelTarget target;

	explicit AnimationChannel(const Json::Value &o);
};

struct AnimationSampler
{
	enum class Interpolation : u32 { CUBICSPLINE, LINEAR, STEP };

	u64 input;
	Interpolation interpolation = Interpolation::LINEAR;
	u64 output;

	explicit AnimationSampler(const Json::Value &o);
};

struct Animation
{
	std::vector<AnimationChannel> channels;
	std::optional<std::string> name;
	std::vector<AnimationSampler> samplers;

	explicit Animation(const Json::Value &o);
};

struct TextureInfo
{
	u64 index;
	u64 texCoord = 0;

	explicit TextureInfo(const Json::Value &o);
};

struct MaterialNormalTextureInfo
{
	u64 index;
	double scale = 1;
	u64 texCoord = 0;

	explicit MaterialNormalTextureInfo(const Json::Value &o);
};

struct MaterialOcclusionTextureInfo
{
	u64 index;
	double strength = 1;
	u64 texCoord = 0;

	explicit MaterialOcclusionTextureInfo(const Json::Value &o);
};

struct MaterialPbrMetallicRoughness
{
	std::array<double, 4> baseColorFactor{1, 1, 1, 1};
	std::optional<TextureInfo> baseColorTexture;
	double metallicFactor = 1;
	std::optional<TextureInfo> metallicRoughnessTexture;
	double roughnessFactor = 1;

	explicit MaterialPbrMetallicRoughness(const Json::Value &o);
};

struct Material
{
	enum class AlphaMode : u32 { BLEND, MASK, OPAQUE };

	double alphaCutoff = 0.5;
	AlphaMode alphaMode = AlphaMode::OPAQUE;
	bool doubleSided = false;
	std::array<double, 3> emissiveFactor{0, 0, 0};
	std::optional<TextureInfo> emissiveTexture;
	std::optional<std::string> name;
	std::optional<MaterialNormalTextureInfo> normalTexture;
	std::optional<MaterialOcclusionTextureInfo> occlusionTexture;
	std::optional<MaterialPbrMetallicRoughness> pbrMetallicRoughness;

	explicit Material(const Json::Value &o);
};

struct Texture
{
	std::optional<std::string> name;
	std::optional<u64> sampler;
	std::optional<u64> source;

	explicit Texture(const Json::Value &o);
};

struct Image
{
	enum class MimeType : u32 { JPEG, PNG };

	std::optional<u64> bufferView;
	std::optional<MimeType> mimeType;
	std::optional<std::string> name;
	// Stored as given; the reader never loads images.
	std::optional<std::string> uri;

	explicit Image(const Json::Value &o);
};

struct Sampler
{
	enum class MagFilter : u32 { NEAREST, LINEAR };
	enum class MinFilter : u32 {
		NEAREST, LINEAR, NEAREST_MIPMAP_NEAREST, LINEAR_MIPMAP_NEAREST,
		NEAREST_MIPMAP_LINEAR, LINEAR_MIPMAP_LINEAR
	};
	enum class Wrap : u32 { REPEAT, CLAMP_TO_EDGE, MIRRORED_REPEAT };

	std::optional<MagFilter> magFilter;
	std::optional<MinFilter> minFilter;
	std::optional<std::string> name;
	Wrap wrapS = Wrap::REPEAT;
	Wrap wrapT = Wrap::REPEAT;

	explicit Sampler(const Json::Value &o);
};

struct CameraOrthographic
{
	double xmag;
	double ymag;
	double zfar;
	double znear;

	explicit CameraOrthographic(const Json::Value &o);
};

struct CameraPerspective
{
	std::optional<double> aspectRatio;
	double yfov;
	std::optional<double> zfar;
	double znear;

	explicit CameraPerspective(const Json::Value &o);
};

struct Camera
{
	enum class Type : u32 { ORTHOGRAPHIC, PERSPECTIVE };

	std::optional<std::string> name;
	std::optional<CameraOrthographic> orthographic;
	std::optional<CameraPerspective> perspective;
	Type type;

	explicit Camera(const Json::Value &o);
};

// The document. Every list that is present holds at least one element.
struct GlTF
{
	std::optional<std::vector<Accessor>> accessors;
	std::optional<std::vector<Animation>> animations;
	Asset asset;
	std::optional<std::vector<BufferView>> bufferViews;
	std::optional<std::vector<Buffer>> buffers;
	std::optional<std::vector<Camera>> cameras;
	std::optional<std::vector<std::string>> extensionsRequired;
	std::optional<std::vector<std::string>> extensionsUsed;
	std::optional<std::vector<Image>> images;
	std::optional<std::vector<Material>> materials;
	std::optional<std::vector<Mesh>> meshes;
	std::optional<std::vector<Node>> nodes;
	std::optional<std::vector<Sampler>> samplers;
	std::optional<u64> scene;
	std::optional<std::vector<Scene>> scenes;
	std::optional<std::vector<Skin>> skins;
	std::optional<std::vector<Texture>> textures;

	// Reads every member of `root`, then checks the references between
	// them. `binaryChunk` (a .glb's binary chunk) goes to the first buffer;
	// without a "buffers" list it is dropped.
	GlTF(const Json::Value &root, const UriResolver &resolver, std::optional<Bytes> &&binaryChunk);

	GlTF(GlTF &&) = default;
	GlTF &operator=(GlTF &&) = default;
	GlTF(const GlTF &) = delete;
	GlTF &operator=(const GlTF &) = delete;
};

// The largest input either entry point takes.
inline constexpr u64 k_gltf_max_input = 0xFFFFFFFFull;

// A JSON glTF document.
GlTF readGlTF(const u8 *data, u64 size, const UriResolver &resolver);
// A binary glTF container.
GlTF readGlb(const u8 *data, u64 size, const UriResolver &resolver);

// The resolver that refuses every URI ("unsupported URI: " and the URI).
Bytes uriError(const std::string &uri);

} // namespace gltfdoc
} // namespace engine
