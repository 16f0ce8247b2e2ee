// The glTF document: the two entry points (JSON text and the binary
// container), the top-level members, and the second pass that checks every
// reference between records once all of them are read. The records
// themselves are read in gltf_records.cpp.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <json/reader.h>

#include "engine/scene/gltf_reader_rules.h"

namespace engine
{
namespace gltfdoc
{

namespace
{

// --- Input -----------------------------------------------------------------

void refuseOversizedInput(u64 size)
{
	if (size > k_gltf_max_input)
		throw std::runtime_error("too large");
}

// jsoncpp reads a string a character at a time and then copies it into
// its value: on a .gltf whose buffers are base64 data URIs that was nine
// tenths of the load. The text it parses therefore has every long string
// without escapes emptied, its two quotes kept; once parsed, each emptied
// value, found by its offset in the text, takes its characters from the
// file in one copy, except a buffer's URI: that is decoded straight from
// the file (bufferUriText below). Its copy, a kilobyte of base64 in a small
// model, is an allocation large enough to make glibc's allocator fold
// together all the small blocks the last document freed, and the parse's
// small allocations then go the slow way: a 1.7 KB model's load took a
// tenth more instructions. jsoncpp sees the same tokens in the same places,
// so it accepts and refuses what it would on the whole text, and the values
// are the same.
constexpr size_t k_gltf_cut_string_min = 256;
constexpr size_t k_gltf_cut_string_max = static_cast<size_t>(Json::Value::maxInt) - sizeof(unsigned) - 1;

struct CutString
{
	ptrdiff_t offset;  // of the opening quote in the text parsed
	std::string_view text;  // between the quotes, in the file
};

bool isJsonSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Fills reduced and cuts and returns true when there is a string to cut.
// A comment could hide a quote from this scan, so a text with one is left
// whole, as is any text the scan cannot follow to its end.
bool cutLongStrings(std::string_view text, std::string &reduced, std::vector<CutString> &cuts)
{
	// A string of k_gltf_cut_string_min characters covers a whole block of
	// half that length, counted from the start of the text, and that block
	// has no quote. Most documents (every .glb without data URIs) have a
	// quote in every block and are done with after a few vector searches,
	// where the scan below took 3 % of a small .glb's load.
	constexpr size_t k_block = k_gltf_cut_string_min / 2;
	bool quoteFreeBlock = false;
	for (size_t block = 0; block + k_block <= text.size() && !quoteFreeBlock; block += k_block)
		quoteFreeBlock = !std::memchr(text.data() + block, '"', k_block);
	if (!quoteFreeBlock)
		return false;
	size_t pos = 0, cutTotal = 0;
	while (pos < text.size()) {
		const char c = text[pos];
		if (c == '/')
			return false;
		if (c != '"') {
			++pos;
			continue;
		}
		const size_t start = pos + 1;
		const char *quote = static_cast<const char *>(
				std::memchr(text.data() + start, '"', text.size() - start));
		if (!quote)
			return false;
		const size_t close = static_cast<size_t>(quote - text.data());
		if (std::memchr(text.data() + start, '\\', close - start)) {
			// An escape: the string ends at the first quote not escaped.
			size_t q = start;
			while (q < text.size() && text[q] != '"')
				q += text[q] == '\\' ? 2 : 1;
			if (q >= text.size())
				return false;
			pos = q + 1;
			continue;
		}
		pos = close + 1;
		// Strings too long for a value of jsoncpp's stay, for it to refuse.
		if (close - start < k_gltf_cut_string_min || close - start >= k_gltf_cut_string_max)
			continue;
		// A member's name is a key of its object, not a value: it stays.
		size_t next = pos;
		while (next < text.size() && isJsonSpace(text[next]))
			++next;
		if (next < text.size() && text[next] == ':')
			continue;
		cuts.push_back({0, text.substr(start, close - start)});
		cutTotal += close - start;
	}
	if (cuts.empty())
		return false;
	// Sized once: grown by doubling, the text of a small model passed a
	// kilobyte, with the same folding of small blocks as above.
	reduced.reserve(text.size() - cutTotal);
	size_t copied = 0;
	for (CutString &cut : cuts) {
		const size_t start = static_cast<size_t>(cut.text.data() - text.data());
		reduced.append(text.substr(copied, start - copied));
		cut.offset = static_cast<ptrdiff_t>(reduced.size() - 1);
		copied = start + cut.text.size();
	}
	reduced.append(text.substr(copied));
	return true;
}

using CutIterator = std::vector<CutString>::const_iterator;

// The cuts [first, last) are those inside v's text, in the order of their
// offsets; only the members that hold one are visited, so a model's many
// small records cost nothing here.
void restoreCutStrings(Json::Value &v, CutIterator first, CutIterator last)
{
	if (first == last)
		return;
	if (v.isString()) {
		if (first->offset == v.getOffsetStart()) {
			try {
				v = Json::Value(first->text.data(), first->text.data() + first->text.size());
			} catch (const Json::Exception &) {
				// The length is one jsoncpp takes: only the memory failed.
				throw std::bad_alloc();
			}
		}
		return;
	}
	if (!v.isArray() && !v.isObject())
		return;
	const auto byOffset = [](const CutString &c, ptrdiff_t offset) { return c.offset < offset; };
	// An object's members are kept by name, not in the order of the text.
	for (Json::Value &child : v) {
		const CutIterator begin = std::lower_bound(first, last, child.getOffsetStart(), byOffset);
		const CutIterator end = std::lower_bound(begin, last, child.getOffsetLimit(), byOffset);
		restoreCutStrings(child, begin, end);
	}
}

// Moves the cuts that are the "uri" of an element of the top-level
// "buffers" list from cuts to bufferUris, which is left in the order of
// the values' addresses.
void takeBufferUris(const Json::Value &root, std::vector<CutString> &cuts,
		std::vector<CutUri> &bufferUris)
{
	const Json::Value *buffers = root.isObject() ? findMember(root, "buffers") : nullptr;
	if (!buffers || !buffers->isArray())
		return;
	const auto byOffset = [](const CutString &c, ptrdiff_t offset) { return c.offset < offset; };
	for (const Json::Value &buffer : *buffers) {
		const Json::Value *uri = buffer.isObject() ? findMember(buffer, "uri") : nullptr;
		if (!uri || !uri->isString())
			continue;
		const auto cut = std::lower_bound(cuts.begin(), cuts.end(), uri->getOffsetStart(), byOffset);
		if (cut == cuts.end() || cut->offset != uri->getOffsetStart() || cut->text.data() == nullptr)
			continue;
		bufferUris.push_back({uri, cut->text});
		// Marked, then dropped below, so that the search stays sorted.
		cut->text = std::string_view();
	}
	if (bufferUris.empty())
		return;
	cuts.erase(std::remove_if(cuts.begin(), cuts.end(),
			[](const CutString &c) { return c.text.data() == nullptr; }), cuts.end());
	std::sort(bufferUris.begin(), bufferUris.end(), [](const CutUri &a, const CutUri &b) {
		return std::less<const Json::Value *>()(a.value, b.value);
	});
}

// jsoncpp's settings for glTF text: its defaults (comments allowed, the
// nesting depth bounded), but comments are not kept, as nothing reads them:
// keeping them cost 0.6 % of a small document's parse.
std::unique_ptr<Json::CharReader> newJsonReader()
{
	Json::CharReaderBuilder builder;
	builder["collectComments"] = false;
	return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

// One reader per thread, made once: setting one up costs as much as parsing
// a small model's JSON.
Json::CharReader &jsonReader()
{
	thread_local const std::unique_ptr<Json::CharReader> reader = newJsonReader();
	return *reader;
}

bool parseJson(std::string_view text, Json::Value &root, std::string &errors)
{
	try {
		// The builder's defaults bound the nesting depth, so a hostile
		// document ends in an error and never in a stack overflow.
		return jsonReader().parse(text.data(), text.data() + text.size(), &root, &errors);
	} catch (const Json::Exception &e) {
		throw std::runtime_error(std::string("invalid JSON: ") + e.what());
	}
}

// A parsed document and the texts of its buffers' emptied URIs, which
// point into the input: both live no longer than the read.
struct ParsedJson
{
	Json::Value root;
	std::vector<CutUri> bufferUris;
};

void readJson(Span span, ParsedJson &parsed)
{
	const std::string_view text(reinterpret_cast<const char *>(span.ptr), span.len);
	std::string errors;
	std::string reduced;
	std::vector<CutString> cuts;
	if (cutLongStrings(text, reduced, cuts)) {
		if (parseJson(reduced, parsed.root, errors)) {
			takeBufferUris(parsed.root, cuts, parsed.bufferUris);
			restoreCutStrings(parsed.root, cuts.begin(), cuts.end());
			return;
		}
		// The same error, with the places in the file's own text.
		parsed.root = Json::Value();
		errors.clear();
	}
	if (!parseJson(text, parsed.root, errors))
		throw std::runtime_error("invalid JSON: " + errors);
}

// The emptied buffer URIs of the document being read on this thread.
thread_local const std::vector<CutUri> *t_gltf_cut_uris = nullptr;

// Points bufferUriText at a document's emptied URIs while its records are
// read, and back at the previous table (none, or an outer read's) after.
class CutUriScope
{
public:
	explicit CutUriScope(const std::vector<CutUri> &table) :
			m_previous(std::exchange(t_gltf_cut_uris, &table))
	{
	}
	~CutUriScope() { t_gltf_cut_uris = m_previous; }
	CutUriScope(const CutUriScope &) = delete;
	CutUriScope &operator=(const CutUriScope &) = delete;

private:
	const std::vector<CutUri> *m_previous;
};

constexpr u32 k_glb_magic = 0x46546C67;  // "glTF"
constexpr u32 k_glb_version = 2;
constexpr u32 k_glb_chunk_json = 0x4E4F534A;  // "JSON"
constexpr u32 k_glb_chunk_bin = 0x004E4942;  // "BIN\0"
constexpr u32 k_glb_chunk_alignment = 4;

struct Chunk
{
	u32 type;
	Span payload;
};

// The cursor of the container reader. Every length is tested against the
// bytes that remain before it is used.
class Stream
{
public:
	explicit Stream(Span input) : m_input(input) {}

	bool atEnd() const { return m_pos == m_input.len; }

	u32 readU32()
	{
		if (m_input.len - m_pos < 4)
			throw std::runtime_error("premature EOF");
		const u8 *p = m_input.ptr + m_pos;
		m_pos += 4;
		return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 |
				static_cast<u32>(p[2]) << 16 | static_cast<u32>(p[3]) << 24;
	}

	Chunk readChunk()
	{
		const u32 length = readU32();
		if (length % k_glb_chunk_alignment != 0)
			throw std::runtime_error("chunk length must be multiple of 4");
		const u32 type = readU32();
		if (m_input.len - m_pos < length)
			throw std::runtime_error("premature EOF");
		const Chunk chunk{type, Span{m_input.ptr + m_pos, length}};
		m_pos += length;
		return chunk;
	}

private:
	Span m_input;
	u32 m_pos = 0;
};

// --- Cross-reference checks -------------------------------------------------

template <typename T>
bool hasIndex(const std::optional<std::vector<T>> &list, u64 index)
{
	return list && index < list->size();
}

template <typename T>
void requireIndex(const std::optional<std::vector<T>> &list, u64 index)
{
	if (!hasIndex(list, index))
		failInvalid();
}

template <typename T>
void requireIndex(const std::optional<std::vector<T>> &list, const std::optional<u64> &index)
{
	if (index)
		requireIndex(list, *index);
}

// Checked access to an element: an index past the end is the out-of-range
// kind of error, not "invalid glTF".
template <typename T>
const T &elementAt(const std::vector<T> &list, u64 index)
{
	if (index >= list.size())
		throw OutOfRangeError(k_gltf_index_past_end);
	return list[index];
}

template <typename T>
const std::vector<T> &presentList(const std::optional<std::vector<T>> &list)
{
	if (!list)
		throw BadOptionalAccessError();
	return *list;
}

// Every node has at most one parent; cycles of nodes that each have one
// parent pass and are simply never reached from a root.
void checkNodeHierarchy(const std::vector<Node> &nodes)
{
	std::vector<u32> parents(nodes.size(), 0);
	for (const Node &node : nodes) {
		if (!node.children)
			continue;
		for (u64 child : *node.children) {
			if (child >= nodes.size())
				throw OutOfRangeError(k_gltf_index_past_end);
			// Saturates: a node listed billions of times is still shared.
			if (parents[child] < 2)
				++parents[child];
		}
	}
	for (u32 count : parents) {
		if (count > 1)
			failInvalid();
	}
}

bool addFits(u64 a, u64 b, u64 &sum)
{
	return !__builtin_add_overflow(a, b, &sum);
}

// count elements of elementSize bytes from byteOffset must lie inside the
// view; a stride, when the view has one, spaces them.
void checkByteRange(const GlTF &doc, u64 elementSize, u64 viewIndex, u64 byteOffset, u64 count)
{
	const BufferView &view = elementAt(presentList(doc.bufferViews), viewIndex);
	const u64 stride = view.byteStride ? *view.byteStride : elementSize;
	u64 span, end, total;
	if (__builtin_mul_overflow(count - 1, stride, &span) ||
			!addFits(byteOffset, elementSize, end) || !addFits(span, end, total) ||
			total > view.byteLength)
		failInvalid();
}

void checkBufferViews(const GlTF &doc)
{
	if (!doc.bufferViews)
		return;
	for (const BufferView &view : *doc.bufferViews) {
		if (!doc.buffers)
			failInvalid();
		const Buffer &buffer = elementAt(*doc.buffers, view.buffer);
		u64 end;
		if (!addFits(view.byteOffset, view.byteLength, end) || end > buffer.byteLength)
			failInvalid();
	}
}

void checkAccessors(const GlTF &doc)
{
	if (!doc.accessors)
		return;
	for (const Accessor &accessor : *doc.accessors) {
		if (accessor.bufferView)
			checkByteRange(doc, accessor.elementSize(), *accessor.bufferView,
					accessor.byteOffset, accessor.count);
		if (!accessor.sparse)
			continue;
		const AccessorSparse &sparse = *accessor.sparse;
		const std::vector<BufferView> &views = presentList(doc.bufferViews);
		// Sparse parts are packed: a stride there would be meaningless.
		if (elementAt(views, sparse.indices.bufferView).byteStride)
			failInvalid();
		checkByteRange(doc, sparse.indices.elementSize(), sparse.indices.bufferView,
				sparse.indices.byteOffset, sparse.count);
		if (elementAt(views, sparse.values.bufferView).byteStride)
			failInvalid();
		checkByteRange(doc, accessor.elementSize(), sparse.values.bufferView,
				sparse.values.byteOffset, sparse.count);
	}
}

void checkImages(const GlTF &doc)
{
	if (!doc.images)
		return;
	for (const Image &image : *doc.images)
		requireIndex(doc.bufferViews, image.bufferView);
}

// Calls visit for every accessor index of a primitive's attributes or of
// one of its morph targets.
template <typename Attributes, typename Visit>
void forEachAttributeIndex(const Attributes &a, Visit visit)
{
	for (const std::optional<u64> *single : {&a.position, &a.normal, &a.tangent}) {
		if (*single)
			visit(**single);
	}
	for (const std::optional<std::vector<u64>> *set : {&a.texcoord, &a.color}) {
		if (*set) {
			for (u64 index : **set)
				visit(index);
		}
	}
	if constexpr (std::is_same_v<Attributes, MeshPrimitive::Attributes>) {
		for (const std::optional<std::vector<u64>> *set : {&a.joints, &a.weights}) {
			if (*set) {
				for (u64 index : **set)
					visit(index);
			}
		}
	}
}

// The accessors a primitive (or a morph target) names all hold the same
// number of elements; returns that number.
template <typename Attributes>
u64 commonAttributeCount(const GlTF &doc, const Attributes &attributes)
{
	std::optional<u64> count;
	forEachAttributeIndex(attributes, [&](u64 index) {
		requireIndex(doc.accessors, index);
		const u64 c = (*doc.accessors)[index].count;
		if (count && *count != c)
			failInvalid();
		count = c;
	});
	return count.value_or(0);
}

void checkPrimitive(const GlTF &doc, const MeshPrimitive &primitive)
{
	requireIndex(doc.accessors, primitive.indices);
	requireIndex(doc.materials, primitive.material);
	forEachAttributeIndex(primitive.attributes, [&](u64 index) {
		requireIndex(doc.accessors, index);
	});
	if (primitive.material) {
		const Material &material = (*doc.materials)[*primitive.material];
		const u64 sets = primitive.attributes.texcoord ? primitive.attributes.texcoord->size() : 0;
		const auto checkSet = [&](u64 texCoord) {
			if (texCoord >= sets)
				failInvalid();
		};
		if (material.emissiveTexture)
			checkSet(material.emissiveTexture->texCoord);
		if (material.normalTexture)
			checkSet(material.normalTexture->texCoord);
		if (material.occlusionTexture)
			checkSet(material.occlusionTexture->texCoord);
	}
	const u64 vertexCount = commonAttributeCount(doc, primitive.attributes);
	if (primitive.targets) {
		for (const MeshPrimitive::MorphTargets &target : *primitive.targets) {
			if (commonAttributeCount(doc, target) != vertexCount)
				failInvalid();
		}
	}
}

void checkMeshes(const GlTF &doc)
{
	if (!doc.meshes)
		return;
	for (const Mesh &mesh : *doc.meshes) {
		for (const MeshPrimitive &primitive : mesh.primitives)
			checkPrimitive(doc, primitive);
	}
}

void checkNodes(const GlTF &doc)
{
	if (!doc.nodes)
		return;
	for (const Node &node : *doc.nodes) {
		requireIndex(doc.cameras, node.camera);
		requireIndex(doc.meshes, node.mesh);
		requireIndex(doc.skins, node.skin);
	}
}

void checkScenes(const GlTF &doc)
{
	if (!doc.scenes)
		return;
	for (const Scene &scene : *doc.scenes) {
		if (scene.nodes) {
			for (u64 index : *scene.nodes)
				requireIndex(doc.nodes, index);
		}
	}
}

void checkSkins(const GlTF &doc)
{
	if (!doc.skins)
		return;
	for (const Skin &skin : *doc.skins) {
		requireIndex(doc.accessors, skin.inverseBindMatrices);
		for (u64 joint : skin.joints)
			requireIndex(doc.nodes, joint);
		requireIndex(doc.nodes, skin.skeleton);
	}
}

void checkTextures(const GlTF &doc)
{
	if (!doc.textures)
		return;
	for (const Texture &texture : *doc.textures) {
		requireIndex(doc.samplers, texture.sampler);
		requireIndex(doc.images, texture.source);
	}
}

void checkAnimationSampler(const GlTF &doc, const AnimationSampler &sampler)
{
	requireIndex(doc.accessors, sampler.input);
	const Accessor &input = (*doc.accessors)[sampler.input];
	// Key times are single floats.
	if (input.type != Accessor::Type::SCALAR ||
			input.componentType != Accessor::ComponentType::FLOAT)
		failInvalid();
	requireIndex(doc.accessors, sampler.output);
	const Accessor &output = (*doc.accessors)[sampler.output];
	if (sampler.interpolation == AnimationSampler::Interpolation::CUBICSPLINE) {
		// An in-tangent, a value and an out-tangent per key.
		constexpr u64 k_gltf_cubic_values_per_key = 3;
		if (input.count < 2 || output.count % k_gltf_cubic_values_per_key != 0 ||
				output.count / k_gltf_cubic_values_per_key != input.count)
			failInvalid();
	} else if (output.count != input.count) {
		failInvalid();
	}
}

void checkAnimations(const GlTF &doc)
{
	if (!doc.animations)
		return;
	for (const Animation &animation : *doc.animations) {
		for (const AnimationSampler &sampler : animation.samplers)
			checkAnimationSampler(doc, sampler);
		for (const AnimationChannel &channel : animation.channels) {
			requireIndex(doc.nodes, channel.target.node);
			if (channel.sampler >= animation.samplers.size())
				failInvalid();
		}
	}
}

void checkReferences(const GlTF &doc)
{
	checkBufferViews(doc);
	checkAccessors(doc);
	checkImages(doc);
	checkMeshes(doc);
	checkNodes(doc);
	checkScenes(doc);
	checkSkins(doc);
	checkTextures(doc);
	checkAnimations(doc);
	if (doc.scene && !hasIndex(doc.scenes, *doc.scene))
		failInvalid();
}

const Json::Value &documentRoot(const Json::Value &root)
{
	requireObject(root);
	return root;
}

// A top-level list: an array of at least one element.
template <typename T>
void readTopLevelList(const Members &root, std::string_view key,
		std::optional<std::vector<T>> &out)
{
	if (const Json::Value *v = findMember(root, key)) {
		if (!v->isArray() || v->empty())
			failInvalid();
		out = asVec<T>(*v);
	}
}

} // namespace

GlTF::GlTF(const Json::Value &root, const UriResolver &resolver, std::optional<Bytes> &&binaryChunk) :
		asset(requiredMember(documentRoot(root), "asset"))
{
	const Members members(root);
	readTopLevelList(members, "accessors", accessors);
	readTopLevelList(members, "animations", animations);
	readTopLevelList(members, "bufferViews", bufferViews);
	if (const Json::Value *v = findMember(members, "buffers")) {
		if (!v->isArray() || v->empty())
			failInvalid();
		// The binary chunk belongs to the first buffer alone.
		std::optional<Bytes> chunk = std::move(binaryChunk);
		buffers = asVecWith<Buffer>(*v, [&](const Json::Value &e) {
			return Buffer(e, resolver, std::exchange(chunk, std::nullopt));
		});
	}
	readTopLevelList(members, "cameras", cameras);
	readTopLevelList(members, "extensionsRequired", extensionsRequired);
	if (extensionsRequired)
		checkDuplicateFree(*extensionsRequired);
	readTopLevelList(members, "extensionsUsed", extensionsUsed);
	if (extensionsUsed)
		checkDuplicateFree(*extensionsUsed);
	readTopLevelList(members, "images", images);
	readTopLevelList(members, "materials", materials);
	readTopLevelList(members, "meshes", meshes);
	readTopLevelList(members, "nodes", nodes);
	if (nodes)
		checkNodeHierarchy(*nodes);
	readTopLevelList(members, "samplers", samplers);
	readOptionalUInt(members, "scene", scene);
	readTopLevelList(members, "scenes", scenes);
	readTopLevelList(members, "skins", skins);
	readTopLevelList(members, "textures", textures);
	checkReferences(*this);
}

namespace
{

// Every size the reader reserves is one the input holds, but the parsed
// values, buffer copies and decoded data URIs of a large file may still not
// fit in memory. Model files come from servers: that must end in an error
// the caller handles, never in an allocation failure that ends the process.
template <typename Read>
GlTF refusingAllocationFailure(Read read)
{
	try {
		return read();
	} catch (const std::bad_alloc &) {
		throw std::runtime_error("too large");
	}
}

GlTF readGlTFText(const u8 *data, u64 size, const UriResolver &resolver)
{
	ParsedJson parsed;
	readJson(Span{data, static_cast<u32>(size)}, parsed);
	const CutUriScope scope(parsed.bufferUris);
	return GlTF(parsed.root, resolver, std::nullopt);
}

GlTF readGlbContainer(const u8 *data, u64 size, const UriResolver &resolver)
{
	Stream in(Span{data, static_cast<u32>(size)});
	if (in.readU32() != k_glb_magic)
		throw std::runtime_error("wrong magic number");
	if (in.readU32() != k_glb_version)
		throw std::runtime_error("wrong version");
	if (in.readU32() != size)
		throw std::runtime_error("wrong length");

	const Chunk json = in.readChunk();
	if (json.type != k_glb_chunk_json)
		throw std::runtime_error("expected JSON chunk");
	std::optional<Span> binary;
	if (!in.atEnd()) {
		const Chunk next = in.readChunk();
		if (next.type == k_glb_chunk_bin)
			binary = next.payload;
		else if (next.type == k_glb_chunk_json)
			throw std::runtime_error("unexpected chunk");
	}
	// Chunks of other types may follow and are skipped.
	while (!in.atEnd()) {
		const Chunk next = in.readChunk();
		if (next.type == k_glb_chunk_json || next.type == k_glb_chunk_bin)
			throw std::runtime_error("unexpected chunk");
	}

	ParsedJson parsed;
	readJson(json.payload, parsed);
	std::optional<Bytes> chunk;
	if (binary)
		chunk.emplace(reinterpret_cast<const char *>(binary->ptr), binary->len);
	const CutUriScope scope(parsed.bufferUris);
	return GlTF(parsed.root, resolver, std::move(chunk));
}

} // namespace

GlTF readGlTF(const u8 *data, u64 size, const UriResolver &resolver)
{
	refuseOversizedInput(size);
	return refusingAllocationFailure([&] { return readGlTFText(data, size, resolver); });
}

GlTF readGlb(const u8 *data, u64 size, const UriResolver &resolver)
{
	refuseOversizedInput(size);
	return refusingAllocationFailure([&] { return readGlbContainer(data, size, resolver); });
}

std::string_view bufferUriText(const Json::Value &v)
{
	const char *begin = nullptr, *end = nullptr;
	v.getString(&begin, &end);
	if (begin == end && t_gltf_cut_uris) {
		const std::vector<CutUri> &table = *t_gltf_cut_uris;
		const auto it = std::lower_bound(table.begin(), table.end(), &v,
				[](const CutUri &s, const Json::Value *value) {
					return std::less<const Json::Value *>()(s.value, value);
				});
		if (it != table.end() && it->value == &v)
			return it->text;
	}
	return std::string_view(begin, static_cast<size_t>(end - begin));
}

Bytes uriError(const std::string &uri)
{
	throw std::runtime_error("unsupported URI: " + uri);
}

} // namespace gltfdoc
} // namespace engine
