#include "engine/scene/x_mesh_loader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/file_extension.h"
#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"
#include "engine/scene/SkinnedMeshBuilder.h"
#include "engine/scene/x_file_reader.h"

namespace engine
{
namespace scene
{

namespace
{

// Face and index counts past this would overflow the 32-bit index
// arithmetic of the format's own readers.
constexpr u32 k_x_face_limit = 268435457u;
constexpr u32 k_x_material_limit = 30000u;
// Buffers hold 16-bit indices.
constexpr size_t k_x_buffer_vertex_limit = 65536;

struct XMeshRecord
{
	struct Weight
	{
		u16 JointId;
		u32 VertexId;
		f32 Strength;
	};

	std::vector<u16> FaceIndexCounts;
	std::vector<video::S3DVertex> Vertices;
	std::vector<core::vector2d<f32>> SecondTexCoords;
	std::vector<u32> Indices;
	std::vector<u32> TriangleMaterials;
	std::vector<video::SMaterial> Materials;
	std::vector<Weight> Weights;
	s32 FrameJoint = -1;
	bool HasSkinWeights = false;
	bool HasColors = false;
};

// Bytes per Direct3D 9 vertex declaration type 0 to 16.
constexpr u16 k_x_decl_type_sizes[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};

// The state of one load; a new one serves each createMesh.
class XMeshLoad
{
public:
	SkinnedMesh *run(io::IReadFile *file);

private:
	bool fail(const char *message, bool withLine = true)
	{
		os::Printer::log(message, ELL_WARNING);
		if (withLine)
			R.logLine();
		R.LoadFailed = true;
		return false;
	}
	bool failCount(const char *what)
	{
		os::Printer::log("Count in x file exceeds the data that follows", what, ELL_WARNING);
		R.logLine();
		R.LoadFailed = true;
		return false;
	}
	void warn(const char *message)
	{
		os::Printer::log(message, ELL_WARNING);
		R.logLine();
	}

	bool parseDataObject();
	bool parseDataObjectFrame(SkinnedMesh::SJoint *parent, u32 depth);
	bool parseDataObjectTransformationMatrix(core::matrix4 &m);
	bool parseDataObjectMesh(XMeshRecord &mesh);
	bool parseDataObjectMeshNormals(XMeshRecord &mesh);
	bool parseDataObjectMeshTextureCoords(XMeshRecord &mesh);
	bool parseDataObjectMeshVertexColors(XMeshRecord &mesh);
	bool parseDataObjectMeshMaterialList(XMeshRecord &mesh);
	bool parseDataObjectSkinMeshHeader();
	bool parseDataObjectSkinWeights(XMeshRecord &mesh);
	bool parseDataObjectDeclData(XMeshRecord &mesh);
	bool parseDataObjectFVFData(XMeshRecord &mesh);
	bool parseDataObjectAnimationSet();
	bool parseDataObjectAnimation();
	bool parseDataObjectAnimationKey(SkinnedMesh::Keys &keys);
	bool parseDataObjectAnimationTicksPerSecond();
	bool skipUnknown(const char *message, const std::string &token);

	SkinnedMesh::SJoint *addJoint(SkinnedMesh::SJoint *parent, const std::string &name);
	SkinnedMesh::SJoint *findOrAddJoint(const std::string &name);
	void addKeys(u16 joint, SkinnedMesh::Keys &&keys);
	bool convertMesh(XMeshRecord &mesh);

	SkinnedMesh &mesh() { return Builder.getMesh(); }

	XFileReader R;
	SkinnedMeshBuilder Builder{SkinnedMesh::SourceFormat::X};
	std::vector<std::unique_ptr<XMeshRecord>> ParsedMeshes;
	std::vector<std::optional<u32>> JointTrackEntry;
};

SkinnedMesh *XMeshLoad::run(io::IReadFile *file)
{
	if (!R.readFileIntoMemory(file))
		return nullptr;
	while (parseDataObject()) {
	}
	if (R.LoadFailed)
		return nullptr;
	// The bytes are not needed while converting.
	R.reset();
	for (auto &record : ParsedMeshes) {
		if (!convertMesh(*record))
			return nullptr;
	}
	// A hierarchy made cyclic by reused frame names is refused while
	// reading, so finalize only throws on hostile counts and ids, which
	// createMesh catches.
	return std::move(Builder).finalize();
}

SkinnedMesh::SJoint *XMeshLoad::addJoint(SkinnedMesh::SJoint *parent, const std::string &name)
{
	SkinnedMesh::SJoint *joint = Builder.addJoint(parent);
	joint->name = name;
	JointTrackEntry.resize(joint->index + 1u);
	return joint;
}

SkinnedMesh::SJoint *XMeshLoad::findOrAddJoint(const std::string &name)
{
	const std::optional<u32> found = mesh().getJointNumber(name);
	if (found && *found < mesh().Joints.size())
		return mesh().Joints[*found];
	return addJoint(nullptr, name);
}

bool XMeshLoad::skipUnknown(const char *message, const std::string &token)
{
	os::Printer::log(message, token.c_str(), ELL_WARNING);
	return R.parseUnknownDataObject();
}

bool XMeshLoad::parseDataObject()
{
	const std::string token = R.getNextToken();
	if (token.empty())
		return false;
	if (token == "template")
		return R.parseDataObjectTemplate();
	if (token == "Frame")
		return parseDataObjectFrame(nullptr, 1);
	if (token == "Mesh") {
		ParsedMeshes.push_back(std::make_unique<XMeshRecord>());
		return parseDataObjectMesh(*ParsedMeshes.back());
	}
	if (token == "AnimationSet")
		return parseDataObjectAnimationSet();
	if (token == "AnimTicksPerSecond")
		return parseDataObjectAnimationTicksPerSecond();
	if (token == "Material")
		return R.parseUnknownDataObject();
	if (token == "}") {
		os::Printer::log("} found in dataObject", ELL_WARNING);
		return true;
	}
	return skipUnknown("Unknown data object in animation of .x file", token);
}

bool XMeshLoad::parseDataObjectFrame(SkinnedMesh::SJoint *parent, u32 depth)
{
	std::string name;
	if (!R.readHeadOfDataObject(&name))
		return fail("No opening brace in Frame found in x file");
	if (depth > XFileReader::MAX_NESTING)
		return fail("Frames nested too deeply in x file");

	SkinnedMesh::SJoint *joint = nullptr;
	std::optional<u32> found;
	if (!name.empty())
		found = mesh().getJointNumber(name);
	if (found && *found < mesh().Joints.size()) {
		joint = mesh().Joints[*found];
		// Hanging a joint under its own descendant would make the
		// hierarchy a cycle.
		for (SkinnedMesh::SJoint *a = parent; a;
				a = a->parent ? mesh().Joints[*a->parent] : nullptr) {
			if (a == joint) {
				os::Printer::log("Frame reuses the name of one of its ancestors in x file",
						name.c_str(), ELL_WARNING);
				R.logLine();
				R.LoadFailed = true;
				return false;
			}
		}
		joint->parent = parent ? std::optional<u16>(parent->index) : std::nullopt;
	} else {
		joint = addJoint(parent, name);
	}

	for (;;) {
		const std::string token = R.getNextToken();
		if (token == "}")
			return true;
		if (token.empty())
			return fail("Unexpected ending found in Frame in x file.");
		bool ok;
		if (token == "Frame") {
			ok = parseDataObjectFrame(joint, depth + 1);
		} else if (token == "FrameTransformMatrix") {
			core::matrix4 m;
			ok = parseDataObjectTransformationMatrix(m);
			if (ok)
				joint->localTransform = m;
		} else if (token == "Mesh") {
			ParsedMeshes.push_back(std::make_unique<XMeshRecord>());
			ParsedMeshes.back()->FrameJoint = joint->index;
			ok = parseDataObjectMesh(*ParsedMeshes.back());
		} else {
			ok = skipUnknown("Unknown data object in frame in x file", token);
		}
		if (!ok)
			return false;
	}
}

bool XMeshLoad::parseDataObjectTransformationMatrix(core::matrix4 &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Transformation Matrix found in x file");
	R.readMatrix(m);
	if (!R.isBinary() && R.getNextToken() != ";") {
		R.moveBack();
		warn("No finishing semicolon in Transformation Matrix found in x file");
	}
	if (!R.checkForClosingBrace())
		return fail("No closing brace in Transformation Matrix found in x file");
	return true;
}

bool XMeshLoad::parseDataObjectMesh(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Mesh found in x file");

	const u32 vertexCount = R.readInt();
	if (!R.countFits(vertexCount, 3))
		return failCount("Mesh vertices");
	// Appended, not resized then overwritten: large meshes pay for each
	// vertex once.
	m.Vertices.reserve(vertexCount);
	for (u32 i = 0; i < vertexCount; ++i) {
		const f32 x = R.readFloat();
		const f32 y = R.readFloat();
		const f32 z = R.readFloat();
		m.Vertices.emplace_back(core::vector3d<f32>(x, y, z), core::vector3d<f32>(0, 0, 0),
				video::SColor(0xFFFFFFFFu), core::vector2d<f32>(0, 0));
	}
	if (!R.checkForTwoFollowingSemicolons())
		warn("No finishing semicolon in Mesh Vertex Array found in x file");

	const u32 faceCount = R.readInt();
	if (faceCount >= k_x_face_limit) {
		os::Printer::log("Too many faces", ELL_ERROR);
		R.LoadFailed = true;
		return false;
	}
	if (!R.countFits(faceCount, 4))
		return failCount("Mesh faces");
	m.Indices.reserve(static_cast<size_t>(faceCount) * 3);
	m.FaceIndexCounts.assign(faceCount, 0);
	// The corner total as if every face were a triangle, grown by each
	// polygon: the limit counts corners of faces not read yet too.
	u64 cornerTotal = static_cast<u64>(faceCount) * 3;
	for (u32 k = 0; k < faceCount; ++k) {
		const u32 n = R.readInt();
		if (n == 3) {
			const u32 a = R.readInt();
			const u32 b = R.readInt();
			const u32 c = R.readInt();
			m.Indices.push_back(a);
			m.Indices.push_back(b);
			m.Indices.push_back(c);
			m.FaceIndexCounts[k] = 3;
		} else if (n < 3) {
			return fail("Invalid face count (<3) found in Mesh x file reader.");
		} else {
			if (static_cast<u64>(n - 3) * 3 + cornerTotal >= k_x_face_limit) {
				os::Printer::log("Too many indices", ELL_ERROR);
				R.LoadFailed = true;
				return false;
			}
			if (!R.countFits(n, 1))
				return failCount("Mesh face corners");
			cornerTotal += static_cast<u64>(n - 3) * 3;
			m.FaceIndexCounts[k] = static_cast<u16>(3 * (n - 2));
			const u32 p0 = R.readInt();
			u32 prev = R.readInt();
			for (u32 q = 2; q < n; ++q) {
				const u32 next = R.readInt();
				m.Indices.push_back(p0);
				m.Indices.push_back(prev);
				m.Indices.push_back(next);
				prev = next;
			}
		}
	}
	for (u32 index : m.Indices) {
		if (index >= vertexCount)
			return fail("Out of range index found in Mesh x file reader.", false);
	}
	if (!R.checkForTwoFollowingSemicolons())
		warn("No finishing semicolon in Mesh Face Array found in x file");

	for (;;) {
		const std::string token = R.getNextToken();
		if (token == "}")
			return true;
		if (token.empty())
			return fail("Unexpected ending found in Mesh in x file.");
		bool ok;
		if (token == "MeshNormals")
			ok = parseDataObjectMeshNormals(m);
		else if (token == "MeshTextureCoords")
			ok = parseDataObjectMeshTextureCoords(m);
		else if (token == "MeshVertexColors")
			ok = parseDataObjectMeshVertexColors(m);
		else if (token == "MeshMaterialList")
			ok = parseDataObjectMeshMaterialList(m);
		else if (token == "XSkinMeshHeader")
			ok = parseDataObjectSkinMeshHeader();
		else if (token == "SkinWeights")
			ok = parseDataObjectSkinWeights(m);
		else if (token == "DeclData")
			ok = parseDataObjectDeclData(m);
		else if (token == "FVFData")
			ok = parseDataObjectFVFData(m);
		else if (token == "VertexDuplicationIndices")
			ok = R.parseUnknownDataObject();
		else
			ok = skipUnknown("Unknown data object in mesh in x file", token);
		if (!ok)
			return false;
	}
}

bool XMeshLoad::parseDataObjectMeshNormals(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Mesh Normals found in x file");
	const u32 normalCount = R.readInt();
	if (!R.countFits(normalCount, 3))
		return failCount("Mesh normals");
	std::vector<core::vector3d<f32>> normals(normalCount);
	for (auto &n : normals) {
		n.X = R.readFloat();
		n.Y = R.readFloat();
		n.Z = R.readFloat();
	}
	if (!R.checkForTwoFollowingSemicolons())
		warn("No finishing semicolon in Mesh Normals Array found in x file");

	const u32 faceCount = R.readInt();
	if (faceCount > m.FaceIndexCounts.size())
		return fail("Too many face normals found in x file");
	size_t c = 0;
	std::vector<u32> corners;
	for (u32 k = 0; k < faceCount; ++k) {
		const u32 n = R.readInt();
		if (!R.countFits(n, 1))
			return failCount("Mesh normal face corners");
		if (static_cast<u32>((n - 2) * 3) != m.FaceIndexCounts[k])
			return fail("Not matching normal and face index count found in x file");
		corners.resize(n);
		for (u32 &p : corners)
			p = R.readInt();
		auto apply = [&](u32 normalIndex) {
			if (c < m.Indices.size()) {
				if (normalIndex < normalCount)
					m.Vertices[m.Indices[c]].Normal = normals[normalIndex];
				++c;
			}
		};
		for (u32 q = 0; q + 2 < n; ++q) {
			apply(corners[0]);
			apply(corners[q + 1]);
			apply(corners[q + 2]);
		}
	}
	if (!R.checkForTwoFollowingSemicolons())
		warn("No finishing semicolon in Mesh Face Normals Array found in x file");
	if (!R.checkForClosingBrace())
		return fail("No closing brace in Mesh Normals found in x file");
	return true;
}

bool XMeshLoad::parseDataObjectMeshTextureCoords(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Mesh Texture Coordinates found in x file");
	const u32 n = R.readInt();
	if (n > m.Vertices.size())
		return fail("Too many texture coords found in x file");
	for (u32 i = 0; i < n; ++i) {
		m.Vertices[i].TCoords.X = R.readFloat();
		m.Vertices[i].TCoords.Y = R.readFloat();
	}
	if (!R.checkForTwoFollowingSemicolons())
		warn("No finishing semicolon in Mesh Texture Coordinates Array found in x file");
	if (!R.checkForClosingBrace())
		return fail("No closing brace in Mesh Texture Coordinates Array found in x file");
	return true;
}

bool XMeshLoad::parseDataObjectMeshVertexColors(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace for Mesh Vertex Colors found in x file");
	m.HasColors = true;
	const u32 n = R.readInt();
	for (u32 e = 0; e < n; ++e) {
		const u32 i = R.readInt();
		if (i >= m.Vertices.size())
			return fail("index value in parseDataObjectMeshVertexColors out of bounds");
		R.readRGBA(m.Vertices[i].Color);
		if (!R.isBinary() && R.getNextToken() != ";")
			R.moveBack();
		if (R.atEnd())
			break;
	}
	if (!R.isBinary() && R.getNextToken() != ";") {
		R.moveBack();
		warn("No finishing semicolon in Mesh Vertex Colors Array found in x file");
	}
	if (!R.checkForClosingBrace())
		return fail("No closing brace in Mesh Vertex Colors found in x file");
	return true;
}

bool XMeshLoad::parseDataObjectMeshMaterialList(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Mesh Material List found in x file");
	const u32 declared = R.readInt();
	u32 count = declared == 0 ? 1 : std::min(declared, k_x_material_limit);
	// Each material a file means to use costs it some bytes; a count far
	// past the data left only asks for memory.
	if (!R.countFits(count - 1, 1))
		return failCount("Mesh materials");
	m.Materials.resize(count);
	const u32 faceIndexCount = R.readInt();
	m.TriangleMaterials.assign(m.Indices.size() / 3, 0);
	u32 current = 0;
	size_t triangle = 0;
	for (size_t k = 0; k < m.FaceIndexCounts.size(); ++k) {
		if (k < faceIndexCount)
			current = R.readInt();
		if (current >= m.Materials.size())
			return fail("Out of range index found in x file");
		const size_t triangles = m.FaceIndexCounts[k] / 3u;
		for (size_t t = 0; t < triangles && triangle < m.TriangleMaterials.size(); ++t)
			m.TriangleMaterials[triangle++] = current;
	}
	// A ';' right at the read position closes the index list; nothing
	// before it is skipped.
	if (!R.isBinary())
		R.consumeByteIf(';');

	for (;;) {
		const std::string token = R.getNextToken();
		if (token == "}")
			return true;
		if (token.empty())
			return fail("Unexpected ending found in Mesh Material list in .x file.");
		bool ok = true;
		if (token == "{") {
			R.getNextToken();
			R.getNextToken();
		} else if (token == "Material") {
			m.Materials.emplace_back();
			ok = R.parseUnknownDataObject();
		} else if (token == ";") {
		} else {
			ok = skipUnknown("Unknown data object in material list in x file", token);
		}
		if (!ok)
			return false;
	}
}

bool XMeshLoad::parseDataObjectSkinMeshHeader()
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Skin Mesh header found in .x file");
	R.readInt();
	R.readInt();
	R.readInt();
	if (!R.isBinary())
		R.getNextToken();
	if (!R.checkForClosingBrace())
		return fail("No closing brace in skin mesh header in x file");
	return true;
}

bool XMeshLoad::parseDataObjectSkinWeights(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Skin Weights found in .x file");
	std::string name;
	if (!R.getNextTokenAsString(name))
		return fail("Unknown syntax while reading transform node name string in .x file");
	m.HasSkinWeights = true;
	SkinnedMesh::SJoint *joint = findOrAddJoint(name);

	const u32 n = R.readInt();
	if (!R.countFits(n, 2))
		return failCount("Skin weights");
	const size_t first = m.Weights.size();
	m.Weights.resize(first + n);
	for (u32 i = 0; i < n; ++i)
		m.Weights[first + i] = {joint->index, R.readInt(), 0.0f};
	for (u32 i = 0; i < n; ++i)
		m.Weights[first + i].Strength = R.readFloat();

	core::matrix4 offset;
	R.readMatrix(offset);
	joint->inverseBindMatrix = offset;
	if (!R.isBinary() && R.getNextToken() != ";") {
		R.moveBack();
		warn("No finishing semicolon in Skin Weights found in x file");
	}
	if (!R.checkForClosingBrace())
		return fail("No closing brace in Skin Weights found in x file");
	return true;
}

namespace
{

f32 x_word_float(const std::vector<u32> &words, size_t byteOffset)
{
	// Offsets are whole words in every layout the format writes; a byte
	// offset inside a word takes the word it starts in.
	const u32 bits = words[byteOffset / 4];
	f32 f;
	std::memcpy(&f, &bits, sizeof f);
	return f;
}

// Whether the words hold every float the layout reads for every vertex.
bool x_words_cover(size_t wordCount, size_t vertexCount, size_t stride, size_t lastByte)
{
	if (vertexCount == 0)
		return true;
	const u64 needed = static_cast<u64>(vertexCount - 1) * stride + lastByte;
	return needed <= static_cast<u64>(wordCount) * 4;
}

} // namespace

bool XMeshLoad::parseDataObjectDeclData(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No starting brace in DeclData found.");
	const u32 elementCount = R.readInt();
	if (!R.countFits(elementCount, 4))
		return failCount("DeclData elements");
	struct DeclElement
	{
		u16 offset = 0;
		u32 type = 0;
		bool present = false;
	};
	DeclElement normal, tcoords, tcoords2;
	u16 offset = 0;
	for (u32 e = 0; e < elementCount; ++e) {
		const u32 type = R.readInt();
		R.readInt(); // method
		const u32 usage = R.readInt();
		const u32 usageIndex = R.readInt();
		if (usage == 3)
			normal = {offset, type, true};
		else if (usage == 5 && usageIndex == 0)
			tcoords = {offset, type, true};
		else if (usage == 5 && usageIndex == 1)
			tcoords2 = {offset, type, true};
		if (type < 17)
			offset = static_cast<u16>(offset + k_x_decl_type_sizes[type]);
	}
	const u16 stride = offset;

	const u32 wordCount = R.readInt();
	if (!R.countFits(wordCount, 1))
		return failCount("DeclData words");
	std::vector<u32> words(wordCount);
	for (u32 &w : words)
		w = R.readInt();
	if (!R.checkForOneFollowingSemicolons())
		warn("No finishing semicolon in DeclData found.");
	if (!R.checkForClosingBrace())
		return fail("No closing brace in DeclData.");

	const bool useNormal = normal.present && normal.type == 2;
	const bool useTCoords = tcoords.present && tcoords.type == 1;
	const bool useTCoords2 = tcoords2.present && tcoords2.type == 1;
	const size_t vertices = m.Vertices.size();
	if ((useNormal && !x_words_cover(words.size(), vertices, stride, normal.offset + 12u)) ||
			(useTCoords && !x_words_cover(words.size(), vertices, stride, tcoords.offset + 8u)) ||
			(useTCoords2 && !x_words_cover(words.size(), vertices, stride, tcoords2.offset + 8u)))
		return fail("DeclData holds fewer words than its vertices need");

	if (useTCoords2 && m.SecondTexCoords.size() > vertices)
		m.SecondTexCoords.resize(vertices);
	for (size_t j = 0; j < vertices; ++j) {
		const size_t base = j * stride;
		if (useNormal) {
			m.Vertices[j].Normal = core::vector3d<f32>(x_word_float(words, base + normal.offset),
					x_word_float(words, base + normal.offset + 4),
					x_word_float(words, base + normal.offset + 8));
		}
		if (useTCoords) {
			m.Vertices[j].TCoords = core::vector2d<f32>(x_word_float(words, base + tcoords.offset),
					x_word_float(words, base + tcoords.offset + 4));
		}
		if (useTCoords2) {
			m.SecondTexCoords.emplace_back(x_word_float(words, base + tcoords2.offset),
					x_word_float(words, base + tcoords2.offset + 4));
		}
	}
	return true;
}

bool XMeshLoad::parseDataObjectFVFData(XMeshRecord &m)
{
	if (!R.readHeadOfDataObject())
		return fail("No starting brace in FVFData found.");
	const u32 format = R.readInt();
	const u32 wordCount = R.readInt();
	if (!R.countFits(wordCount, 1))
		return failCount("FVFData words");
	std::vector<u32> words(wordCount);
	for (u32 &w : words)
		w = R.readInt();

	if (format & 0x102u) {
		const size_t stride = ((format >> 8) & 0xFu) * 8u;
		const size_t vertices = m.Vertices.size();
		if (!x_words_cover(words.size(), vertices, stride, 8))
			return fail("FVFData holds fewer words than its vertices need");
		if (m.SecondTexCoords.size() > vertices)
			m.SecondTexCoords.resize(vertices);
		for (size_t j = 0; j < vertices; ++j)
			m.SecondTexCoords.emplace_back(x_word_float(words, j * stride),
					x_word_float(words, j * stride + 4));
	}
	if (!R.checkForOneFollowingSemicolons())
		warn("No finishing semicolon in FVFData found.");
	if (!R.checkForClosingBrace())
		return fail("No closing brace in FVFData found in x file");
	return true;
}

bool XMeshLoad::parseDataObjectAnimationSet()
{
	std::string name;
	if (!R.readHeadOfDataObject(&name))
		return fail("No opening brace in Animation Set found in x file");
	os::Printer::log("Reading animationset ", name.c_str(), ELL_DEBUG);
	for (;;) {
		const std::string token = R.getNextToken();
		if (token == "}")
			return true;
		if (token.empty())
			return fail("Unexpected ending found in Animation set in x file.");
		const bool ok = token == "Animation"
				? parseDataObjectAnimation()
				: skipUnknown("Unknown data object in animation set in x file", token);
		if (!ok)
			return false;
	}
}

bool XMeshLoad::parseDataObjectAnimation()
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Animation found in x file");
	SkinnedMesh::Keys keys;
	std::string frameName;
	for (;;) {
		const std::string token = R.getNextToken();
		if (token == "}")
			break;
		if (token.empty())
			return fail("Unexpected ending found in Animation in x file.");
		if (token == "AnimationKey") {
			if (!parseDataObjectAnimationKey(keys))
				return false;
		} else if (token == "AnimationOptions") {
			if (!R.parseUnknownDataObject())
				return false;
		} else if (token == "{") {
			frameName = R.getNextToken();
			if (R.getNextToken() != "}")
				return fail("Unexpected ending found in Animation in x file.");
		} else if (!skipUnknown("Unknown data object in animation in x file", token)) {
			R.LoadFailed = true;
			return false;
		}
	}
	if (frameName.empty()) {
		os::Printer::log("joint name was never given", ELL_WARNING);
		return true;
	}
	addKeys(findOrAddJoint(frameName)->index, std::move(keys));
	return true;
}

namespace
{

// Sum in single precision, root and reciprocal in double, as the format's
// own tools normalise.
core::quaternion x_normalised(f32 x, f32 y, f32 z, f32 w, f32 sign)
{
	const f32 sum = w * w + x * x + y * y + z * z;
	const f32 factor = static_cast<f32>(1.0 / std::sqrt(static_cast<double>(sum)));
	return core::quaternion(sign * x * factor, sign * y * factor, sign * z * factor, sign * w * factor);
}

core::quaternion x_matrix_rotation(const core::matrix4 &m)
{
	const f32 s = m[0] + m[5] + m[10] + 1.0f;
	f32 x, y, z, w;
	if (s > 1.0f) {
		const f32 d = 2.0f * std::sqrt(s);
		x = (m[9] - m[6]) / d;
		y = (m[2] - m[8]) / d;
		z = (m[4] - m[1]) / d;
		w = d / 4.0f;
	} else if (m[0] > m[5] && m[0] > m[10]) {
		const f32 d = 2.0f * std::sqrt(m[0] + 1.0f - m[5] - m[10]);
		x = d / 4.0f;
		y = (m[4] + m[1]) / d;
		z = (m[8] + m[2]) / d;
		w = (m[9] - m[6]) / d;
	} else if (m[5] > m[10]) {
		const f32 d = 2.0f * std::sqrt(m[5] + 1.0f - m[0] - m[10]);
		x = (m[4] + m[1]) / d;
		y = d / 4.0f;
		z = (m[9] + m[6]) / d;
		w = (m[2] - m[8]) / d;
	} else {
		const f32 d = 2.0f * std::sqrt(m[10] + 1.0f - m[0] - m[5]);
		x = (m[8] + m[2]) / d;
		y = (m[9] + m[6]) / d;
		z = d / 4.0f;
		w = (m[4] - m[1]) / d;
	}
	return x_normalised(x, y, z, w, 1.0f);
}

} // namespace

bool XMeshLoad::parseDataObjectAnimationKey(SkinnedMesh::Keys &keys)
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in Animation Key found in x file");
	const u32 type = R.readInt();
	if (type >= 5)
		return fail("Unknown key type found in Animation Key in x file");
	const u32 count = R.readInt();
	if (!R.countFits(count, 5))
		return failCount("Animation keys");
	if (count == 0 && !R.isBinary() && R.getNextToken() != ";")
		R.moveBack();
	for (u32 k = 0; k < count; ++k) {
		const f32 time = static_cast<f32>(R.readInt());
		const u32 values = R.readInt();
		if (type == 0) {
			if (values != 4)
				return fail("Expected 4 numbers in animation key in x file");
			const f32 w = R.readFloat();
			const f32 x = R.readFloat();
			const f32 y = R.readFloat();
			const f32 z = R.readFloat();
			if (!R.checkForTwoFollowingSemicolons())
				warn("No finishing semicolon after quaternion animation key in x file");
			// The format stores the inverse rotation of the engine's
			// convention: every component flips.
			keys.rotation.pushBack(time, x_normalised(x, y, z, w, -1.0f));
		} else if (type == 1 || type == 2) {
			if (values != 3)
				return fail("Expected 3 numbers in animation key in x file");
			core::vector3d<f32> v;
			v.X = R.readFloat();
			v.Y = R.readFloat();
			v.Z = R.readFloat();
			if (!R.checkForTwoFollowingSemicolons())
				warn("No finishing semicolon after vector animation key in x file");
			(type == 1 ? keys.scale : keys.position).pushBack(time, v);
		} else {
			if (values != 16)
				return fail("Expected 16 numbers in animation key in x file");
			core::matrix4 m;
			R.readMatrix(m);
			if (!R.isBinary() && R.getNextToken() != ";") {
				R.moveBack();
				warn("No finishing semicolon after matrix animation key in x file");
			}
			keys.rotation.pushBack(time, x_matrix_rotation(m));
			keys.position.pushBack(time, core::vector3d<f32>(m[12], m[13], m[14]));
		}
	}
	if (!R.isBinary() && R.getNextToken() != ";")
		R.moveBack();
	if (!R.checkForClosingBrace())
		return fail("No closing brace in animation key in x file");
	return true;
}

bool XMeshLoad::parseDataObjectAnimationTicksPerSecond()
{
	if (!R.readHeadOfDataObject())
		return fail("No opening brace in AnimationTicksPerSecond found in x file");
	// The rate is read and not applied: times stay in the file's ticks.
	R.readInt();
	if (!R.isBinary() && R.getNextToken() != ";") {
		R.moveBack();
		return fail("No closing semicolon in AnimationTicksPerSecond in x file");
	}
	if (!R.checkForClosingBrace())
		return fail("No closing brace in AnimationTicksPerSecond in x file");
	return true;
}

void XMeshLoad::addKeys(u16 joint, SkinnedMesh::Keys &&keys)
{
	if (mesh().getTrackCount() == 0)
		mesh().Animations.emplace_back();
	SkinnedMesh::Animation &track = mesh().Animations[0];
	std::optional<u32> &entry = JointTrackEntry[joint];
	if (entry) {
		SkinnedMesh::Keys &held = track.keys[*entry].keys;
		held.position.frames.insert(held.position.frames.end(), keys.position.frames.begin(),
				keys.position.frames.end());
		held.rotation.frames.insert(held.rotation.frames.end(), keys.rotation.frames.begin(),
				keys.rotation.frames.end());
		held.scale.frames.insert(held.scale.frames.end(), keys.scale.frames.begin(),
				keys.scale.frames.end());
		return;
	}
	entry = static_cast<u32>(track.keys.size());
	track.keys.push_back({joint, std::move(keys)});
}

bool XMeshLoad::convertMesh(XMeshRecord &m)
{
	if (m.Materials.empty())
		m.Materials.emplace_back();
	const u32 firstBuffer = mesh().getMeshBufferCount();
	// Weights name their buffer in 16 bits.
	if (firstBuffer + m.Materials.size() > 65536) {
		os::Printer::log("X loader: more than 65536 mesh buffers", ELL_WARNING);
		return false;
	}
	const size_t triangleCount = m.Indices.size() / 3;
	if (m.TriangleMaterials.empty())
		m.TriangleMaterials.assign(triangleCount, 0);
	auto materialOf = [&](size_t t) -> u32 {
		return t < m.TriangleMaterials.size() ? m.TriangleMaterials[t] : 0;
	};

	if (!m.HasColors) {
		for (u32 index : m.Indices)
			m.Vertices[index].Color = video::SColor(0xFF777777u);
	}

	// Each vertex belongs to one buffer; one shared by triangles of two
	// materials is copied into the second.
	std::vector<s32> link(m.Vertices.size(), -1);
	bool warnedDuplicate = false;
	for (size_t c = 0; c < m.Indices.size(); ++c) {
		const s32 b = static_cast<s32>(materialOf(c / 3));
		const u32 v = m.Indices[c];
		if (link[v] != -1 && link[v] != b) {
			if (!warnedDuplicate) {
				os::Printer::log("X loader", "Duplicated vertex, animation might be corrupted.",
						ELL_WARNING);
				warnedDuplicate = true;
			}
			const video::S3DVertex copy = m.Vertices[v];
			m.Vertices.push_back(copy);
			m.Indices[c] = static_cast<u32>(m.Vertices.size() - 1);
			link.push_back(-1);
		}
		link[m.Indices[c]] = b;
	}

	const bool twoTCoords = !m.SecondTexCoords.empty() && triangleCount > 0;
	std::vector<SSkinMeshBuffer *> buffers;
	std::vector<size_t> bufferVertexCount(m.Materials.size(), 0), bufferIndexCount(m.Materials.size(), 0);
	if (triangleCount > 0) {
		for (s32 l : link) {
			if (l != -1 && ++bufferVertexCount[l] > k_x_buffer_vertex_limit) {
				os::Printer::log("X loader: a mesh buffer needs more than 65536 vertices", ELL_WARNING);
				return false;
			}
		}
		for (size_t t = 0; t < triangleCount; ++t)
			bufferIndexCount[materialOf(t)] += 3;
	}
	for (const video::SMaterial &material : m.Materials) {
		SSkinMeshBuffer *buffer = new SSkinMeshBuffer(twoTCoords ? video::EVT_2TCOORDS : video::EVT_STANDARD);
		const u32 index = Builder.addMeshBuffer(buffer);
		buffer->Material = material;
		buffers.push_back(buffer);
		if (!m.HasSkinWeights && m.FrameJoint != -1)
			mesh().Joints[m.FrameJoint]->attachedBuffers.push_back(index);
	}
	if (triangleCount == 0) {
		for (const XMeshRecord::Weight &w : m.Weights) {
			(void)w;
			os::Printer::log("X loader: Weight id out of range", ELL_WARNING);
		}
		return true;
	}

	for (size_t b = 0; b < buffers.size(); ++b) {
		if (twoTCoords)
			buffers[b]->Vertices2TCoords->Data.reserve(bufferVertexCount[b]);
		else
			buffers[b]->VerticesStandard->Data.reserve(bufferVertexCount[b]);
		buffers[b]->Indices->Data.reserve(bufferIndexCount[b]);
	}
	std::vector<u32> positionInBuffer(m.Vertices.size(), 0);
	for (size_t v = 0; v < m.Vertices.size(); ++v) {
		if (link[v] == -1)
			continue;
		SSkinMeshBuffer *buffer = buffers[link[v]];
		const video::S3DVertex &vertex = m.Vertices[v];
		if (twoTCoords) {
			auto &data = buffer->Vertices2TCoords->Data;
			positionInBuffer[v] = static_cast<u32>(data.size());
			const core::vector2d<f32> second =
					v < m.SecondTexCoords.size() ? m.SecondTexCoords[v] : vertex.TCoords;
			data.emplace_back(vertex.Pos, vertex.Normal, vertex.Color, vertex.TCoords, second);
		} else {
			auto &data = buffer->VerticesStandard->Data;
			positionInBuffer[v] = static_cast<u32>(data.size());
			data.push_back(vertex);
		}
	}
	for (size_t c = 0; c < m.Indices.size(); ++c) {
		buffers[materialOf(c / 3)]->Indices->Data.push_back(
				static_cast<u16>(positionInBuffer[m.Indices[c]]));
	}

	for (const XMeshRecord::Weight &w : m.Weights) {
		if (w.VertexId >= m.Vertices.size() || link[w.VertexId] == -1 || w.JointId >= mesh().Joints.size()) {
			os::Printer::log("X loader: Weight id out of range", ELL_WARNING);
			continue;
		}
		Builder.addWeight(mesh().Joints[w.JointId],
				static_cast<u16>(firstBuffer + static_cast<u32>(link[w.VertexId])),
				positionInBuffer[w.VertexId], w.Strength);
	}
	return true;
}

} // namespace

bool CXMeshFileLoader::isALoadableFileExtension(const core::string<c8> &filename) const
{
	return core::isFileExtension(filename, "x", "", "") > 0;
}

IAnimatedMesh *CXMeshFileLoader::createMesh(io::IReadFile *file)
{
	if (!file)
		return nullptr;
	try {
		XMeshLoad load;
		return load.run(file);
	} catch (const std::exception &e) {
		os::Printer::log("Could not load x file", e.what(), ELL_ERROR);
	} catch (...) {
		os::Printer::log("Could not load x file", ELL_ERROR);
	}
	return nullptr;
}

} // namespace scene
} // namespace engine
