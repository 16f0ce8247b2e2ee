// The OBJ loader over small text models: buffers, indices, positions,
// normals, log lines, and hostile text.
#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/scene/CMeshBuffer.h"
#include "engine/scene/COBJMeshFileLoader.h"
#include "engine/scene/SMesh.h"
#include "tests/engine/video/engine_log_lines.h"

namespace engine
{
namespace scene
{
namespace
{

// The loader's mesh over the text (a memory file named name), or null.
IAnimatedMesh *loadObjText(const std::string &text, const char *name = "model.obj")
{
	COBJMeshFileLoader loader(nullptr);
	io::IReadFile *file = io::createMemoryReadFile(text.data(), static_cast<long>(text.size()), name, false);
	IAnimatedMesh *mesh = loader.createMesh(file);
	file->drop();
	return mesh;
}

std::vector<u16> objIndices(IAnimatedMesh *mesh, u32 buffer = 0)
{
	auto *mb = static_cast<CMeshBuffer<video::S3DVertex> *>(mesh->getMeshBuffer(buffer));
	return mb->Indices->Data;
}

const std::vector<video::S3DVertex> &objVertices(IAnimatedMesh *mesh, u32 buffer = 0)
{
	auto *mb = static_cast<CMeshBuffer<video::S3DVertex> *>(mesh->getMeshBuffer(buffer));
	return mb->Vertices->Data;
}

const char *const k_obj_four_positions = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct ObjLoadCase
{
	const char *label;
	std::string text;
	u32 buffers;            // 0: load fails
	std::vector<u16> firstIndices;
	u32 firstVertexCount;
	const char *logLine;    // the last log line, or "" for none
};

TEST(ObjLoader, EdgeCaseTable)
{
	const std::string quad = k_obj_four_positions;
	const std::vector<ObjLoadCase> cases = {
		{"positions only", quad, 0, {}, 0, ""},
		{"one triangle", quad + "f 1 2 3\n", 1, {2, 1, 0}, 3, ""},
		{"a quad fans in reverse", quad + "f 1 2 3 4\n", 1, {2, 1, 0, 3, 2, 0}, 4, ""},
		{"a repeated corner is one degenerated triangle", quad + "f 1 2 2 3\n", 1, {2, 1, 0}, 3,
				"1 degenerated faces removed in model.obj"},
		{"all degenerated", quad + "f 1 1 2\n", 0, {}, 0, "1 degenerated faces removed in model.obj"},
		{"negative indices count at their line", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf -1 -2 -3\nv 5 5 5\n", 1,
				{2, 1, 0}, 3, ""},
		{"a forward reference fails", "v 0 0 0\nv 1 0 0\nf 1 2 3\nv 1 1 0\n", 0, {}, 0,
				"Invalid vertex index in this line: f 1 2 3\n"},
		{"index 0 means none", quad + "f 0 1 2\n", 0, {}, 0, "Invalid vertex index in this line: f 0 1 2\n"},
		{"a trailing comment is read as corners", quad + "f 1 2 3 # x\n", 0, {}, 0,
				"Invalid vertex index in this line: f 1 2 3 # x\n"},
		{"two corners", quad + "f 1 2\n", 0, {}, 0, "Too few vertices in this line: f 1 2\n"},
		{"1.5 reads as 15", quad + "f 1.5 2 3\n", 0, {}, 0, "Invalid vertex index in this line: f 1.5 2 3\n"},
		{"+3 reads as 3", quad + "f 1 2 +3\n", 1, {2, 1, 0}, 3, ""},
		{"missing texture coordinates and normals", quad + "f 1/5/9 2/5/9 3/5/9\n", 1, {2, 1, 0}, 3, ""},
		{"CRLF", "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nf 1 2 3\r\n", 1, {2, 1, 0}, 3, ""},
		{"lines ending in CR alone", "v 0 0 0\rv 1 0 0\rv 1 1 0\rf 1 2 3\rf 3 2 1", 1, {2, 1, 0, 0, 1, 2}, 3,
				""},
		{"a face line longer than the line-end scan looks ahead",
				quad + "f 1 2 3" + std::string(600, ' ') + "\r\nf 1 3 4\n", 1, {2, 1, 0, 3, 2, 0}, 4, ""},
		{"upper-case statements are skipped", quad + "F 1 2 3\nV 9 9 9\nf 1 2 3\n", 1, {2, 1, 0}, 3, ""},
		{"a leading blank skips the first line", " v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\n", 1,
				{2, 1, 0}, 3, ""},
		{"index 2^31", quad + "f 1 2 2147483648\n", 0, {}, 0,
				"Invalid vertex index in this line: f 1 2 2147483648\n"},
		{"index -2^31", quad + "f 1 2 -2147483648\n", 0, {}, 0,
				"Invalid vertex index in this line: f 1 2 -2147483648\n"},
		{"an index of sixteen digits", quad + "f 1 2 0000000000000003\n", 0, {}, 0,
				"Invalid vertex index in this line: f 1 2 0000000000000003\n"},
		{"empty file", "", 0, {}, 0, ""},
		{"only separators", std::string(4096, ' ') + "\n\n\t\r\n", 0, {}, 0, ""},
	};
	for (const ObjLoadCase &c : cases) {
		SCOPED_TRACE(c.label);
		EngineLogLines log;
		IAnimatedMesh *mesh = loadObjText(c.text);
		if (c.logLine[0]) {
			ASSERT_EQ(log.Lines.size(), 1u) << log.joined();
			EXPECT_EQ(log.Lines.back(), c.logLine);
		} else {
			EXPECT_TRUE(log.Lines.empty()) << log.joined();
		}
		if (c.buffers == 0) {
			EXPECT_EQ(mesh, nullptr);
			continue;
		}
		ASSERT_NE(mesh, nullptr);
		EXPECT_EQ(mesh->getMeshBufferCount(), c.buffers);
		EXPECT_EQ(objIndices(mesh), c.firstIndices);
		EXPECT_EQ(objVertices(mesh).size(), c.firstVertexCount);
		mesh->drop();
	}
}

// Which corners share a vertex, and in what order vertices are made:
// equal values share one, whatever indices named them, and an index read
// as "none" is not the same corner once its list has grown to reach it.
TEST(ObjLoader, CornersShareVerticesByValue)
{
	struct Case
	{
		const char *label;
		std::string text;
		std::vector<u16> indices;
		u32 vertexCount;
	};
	const std::string quad = k_obj_four_positions;
	const std::vector<Case> cases = {
		{"a repeated corner is one vertex", quad + "f 1 2 3\nf 1 3 4\n", {2, 1, 0, 3, 2, 0}, 4},
		{"equal positions under other indices share", "v 0 0 0\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 3 4\nf 2 3 4\n",
				{2, 1, 0, 2, 1, 0}, 3},
		{"a negative and a positive index name one corner", quad + "f 1 2 3\nf -4 -2 -1\n", {2, 1, 0, 3, 2, 0},
				4},
		{"a texture coordinate written after a face that named it",
				quad + "f 1/1 2/1 3/1\nvt 0.5 0.5\nf 1/1 2/1 3/1\n", {2, 1, 0, 5, 4, 3}, 6},
		{"a normal written after a face that named it",
				quad + "f 1//1 2//1 3//1\nvn 0 0 1\nf 1//1 2//1 3//1\n", {2, 1, 0, 5, 4, 3}, 6},
		{"other coordinates make another vertex", quad + "vt 0 0\nvt 1 1\nf 1/1 2/1 3/1\nf 1/2 3/1 4/1\n",
				{2, 1, 0, 4, 2, 3}, 5},
		{"a NaN position is never shared", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 3 2\n",
				{2, 1, 0, 1, 2, 3}, 4},
		{"fifteen index characters", quad + "f 000000000000001 2 3\n", {2, 1, 0}, 3},
		{"a fourth part starts at the position again", quad + "f 9/1/1/1 2 3\n", {2, 1, 0}, 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		IAnimatedMesh *mesh = loadObjText(c.text);
		ASSERT_NE(mesh, nullptr);
		ASSERT_EQ(mesh->getMeshBufferCount(), 1u);
		EXPECT_EQ(objIndices(mesh), c.indices);
		EXPECT_EQ(objVertices(mesh).size(), c.vertexCount);
		mesh->drop();
	}

	// Sixteen index characters end the read: the corner names nothing.
	EngineLogLines log;
	EXPECT_EQ(loadObjText(quad + "f 0000000000000001 2 3\n"), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines.back(), "Invalid vertex index in this line: f 0000000000000001 2 3\n");

	// The same corners in two groups are vertices of each buffer.
	IAnimatedMesh *mesh = loadObjText(quad + "g a\nf 1 2 3\ng b\nf 1 2 3\ng a\nf 1 3 4\n");
	ASSERT_NE(mesh, nullptr);
	ASSERT_EQ(mesh->getMeshBufferCount(), 2u);
	EXPECT_EQ(objIndices(mesh, 0), (std::vector<u16>{2, 1, 0, 3, 2, 0}));
	EXPECT_EQ(objIndices(mesh, 1), (std::vector<u16>{2, 1, 0}));
	EXPECT_EQ(objVertices(mesh, 1).size(), 3u);
	mesh->drop();
}

// Every coordinate is the correctly rounded value of its text, the one
// std::from_chars gives, short plain decimals and other forms alike.
TEST(ObjLoader, NumbersReadAsFromChars)
{
	const std::vector<std::string> numbers = {"0", "-0", "-0.0", "0.1", "0.2", "0.3", "-12.5", "0.0625",
			"599.0000", "1234567", "9999999", "16777217", "12345678", "0.00000001", "3.4028235e38", "1e-3",
			"2.5E2", "1.5e", ".5", "5.", "-.5", "1.2.3", "1.5x", "0.30000001", "123456.7", "1234567.8",
			"inf", "-inf", ".", "-", "x"};
	std::string text = "v 100 0 0\nv 0 0 100\n";
	for (size_t k = 0; k < numbers.size(); ++k)
		// x apart: equal values (0 and -0 too) would share one vertex.
		text += "v " + std::to_string(k + 1) + " " + numbers[k] + " 0\nf " + std::to_string(k + 3) + " 1 2\n";
	IAnimatedMesh *mesh = loadObjText(text);
	ASSERT_NE(mesh, nullptr);
	const std::vector<u16> indices = objIndices(mesh);
	const auto &vertices = objVertices(mesh);
	ASSERT_EQ(indices.size(), numbers.size() * 3);
	for (size_t k = 0; k < numbers.size(); ++k) {
		const std::string &n = numbers[k];
		f32 expected = 0.0f;
		if (std::from_chars(n.data(), n.data() + n.size(), expected).ec != std::errc())
			expected = 0.0f;
		const f32 got = vertices[indices[k * 3 + 2]].Pos.Y;
		u32 gotBits, expectedBits;
		std::memcpy(&gotBits, &got, 4);
		std::memcpy(&expectedBits, &expected, 4);
		EXPECT_EQ(gotBits, expectedBits) << n << " read as " << got << ", not " << expected;
	}
	mesh->drop();
}

TEST(ObjLoader, MirrorsXFlipsVAndRecalculatesMissingNormals)
{
	IAnimatedMesh *mesh = loadObjText("v 1 2\nv 3 0 0\nv 0 0 5\nvt 0.25\nvn 1 0 0\n"
					  "f 1/1/1 2/1/1 3/1/1\nf 1/1 2/1 3/1\n");
	ASSERT_NE(mesh, nullptr);
	const auto &v = objVertices(mesh);
	ASSERT_EQ(v.size(), 6u);
	EXPECT_EQ(v[0].Pos, core::vector3d<f32>(-1, 2, 0));
	EXPECT_EQ(v[1].Pos, core::vector3d<f32>(-3, 0, 0));
	EXPECT_EQ(v[0].TCoords, core::vector2d<f32>(0.25f, 1.0f));
	EXPECT_EQ(v[0].Color.color, 0xFFCCCCCCu);
	// The corners without normals made the buffer's normals recomputed
	// from the triangles: none is left zero.
	for (const video::S3DVertex &vertex : v)
		EXPECT_GT(vertex.Normal.getLength(), 0.5f);
	mesh->drop();
}

TEST(ObjLoader, GroupsAndMaterialsChooseBuffers)
{
	const std::string quad = k_obj_four_positions;
	const std::string groups = "g a\nf 1 2 3\ng b\nf 1 3 4\ng a\nf 2 3 4\n";
	IAnimatedMesh *mesh = loadObjText(quad + groups);
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getMeshBufferCount(), 2u);
	EXPECT_EQ(objIndices(mesh, 0).size(), 6u); // both sections of a
	mesh->drop();

	mesh = loadObjText(quad + "usemtl m\n" + groups);
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getMeshBufferCount(), 3u);
	mesh->drop();

	// A material line without a group keeps the current record.
	mesh = loadObjText(quad + "f 1 2 3\nusemtl m\nf 1 3 4\n");
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
	mesh->drop();

	// A group line without a word names the group "default"; s is ignored.
	mesh = loadObjText(quad + "g\ns 1\nf 1 2 3\ng a b\nf 1 3 4\n");
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->getMeshBufferCount(), 2u);
	mesh->drop();
}

TEST(ObjLoader, NumbersIgnoreADecimalCommaLocale)
{
	const char *previous = std::setlocale(LC_NUMERIC, nullptr);
	const std::string saved = previous ? previous : "C";
	const bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
	IAnimatedMesh *mesh = loadObjText("v 0.5 +3 -1e1\nv 1 0 0\nv 1 1 0\nf 1 2 3\n");
	std::setlocale(LC_NUMERIC, saved.c_str());
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(objVertices(mesh)[0].Pos, core::vector3d<f32>(-0.5f, 3.0f, -10.0f)) << "locale switched: " << switched;
	mesh->drop();
}

TEST(ObjLoader, ExtensionsAndNoStateBetweenCalls)
{
	COBJMeshFileLoader loader(nullptr);
	for (const char *yes : {"a.obj", "b.OBJ", "c.Obj", "d."})
		EXPECT_TRUE(loader.isALoadableFileExtension(yes)) << yes;
	for (const char *no : {"model.obj.bak", "obj", "a.b3d"})
		EXPECT_FALSE(loader.isALoadableFileExtension(no)) << no;
	EXPECT_EQ(loader.createMesh(nullptr), nullptr);
	// A failed load leaves nothing for the next one.
	EngineLogLines log;
	const std::string bad = std::string(k_obj_four_positions) + "g a\nf 1 2 3\nf 9 9 9\n";
	const std::string good = std::string(k_obj_four_positions) + "f 1 2 3\n";
	for (const std::string *text : {&bad, &good}) {
		io::IReadFile *file =
				io::createMemoryReadFile(text->data(), static_cast<long>(text->size()), "m.obj", false);
		IAnimatedMesh *mesh = loader.createMesh(file);
		file->drop();
		if (text == &bad) {
			EXPECT_EQ(mesh, nullptr);
		} else {
			ASSERT_NE(mesh, nullptr);
			EXPECT_EQ(mesh->getMeshBufferCount(), 1u);
			mesh->drop();
		}
	}
}

TEST(ObjLoader, HostileText)
{
	EngineLogLines log;
	// Every truncation of a small model loads or fails cleanly.
	const std::string model = "# box\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n"
				  "g side\nusemtl m\nf 1/1/1 2/1/1 3/1/1 4/1/1\nf -1 -2 -3\n";
	for (size_t n = 0; n <= model.size(); ++n) {
		IAnimatedMesh *mesh = loadObjText(model.substr(0, n));
		if (mesh)
			mesh->drop();
	}
	// A 10 MB line of one word, and of separators.
	for (char fill : {'7', ' ', '/'}) {
		std::string text = std::string(k_obj_four_positions) + "f " + std::string(10 << 20, fill) + "\n";
		log.Lines.clear();
		IAnimatedMesh *mesh = loadObjText(text);
		EXPECT_EQ(mesh, nullptr);
		EXPECT_EQ(log.Lines.size(), 1u) << fill;
	}
	std::string longNumber = "v " + std::string(10 << 20, '1') + " 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
	IAnimatedMesh *mesh = loadObjText(longNumber);
	ASSERT_NE(mesh, nullptr);
	mesh->drop();
}

TEST(ObjLoader, RefusesABufferPastSixteenBitIndices)
{
	// 65,537 distinct corners in one buffer: a wrapped index would draw
	// the wrong vertex, so the file is refused.
	std::string text;
	const int triangles = 21846; // 65,538 corners
	text.reserve(static_cast<size_t>(triangles) * 60);
	for (int i = 0; i < triangles * 3; ++i)
		text += "v " + std::to_string(i) + " 0 0\n";
	for (int t = 0; t < triangles; ++t)
		text += "f " + std::to_string(3 * t + 1) + " " + std::to_string(3 * t + 2) + " " +
			std::to_string(3 * t + 3) + "\n";
	EngineLogLines log;
	EXPECT_EQ(loadObjText(text), nullptr);
	ASSERT_EQ(log.Lines.size(), 1u);
	EXPECT_EQ(log.Lines[0], "Too many vertices in one OBJ mesh buffer: model.obj");
}

} // namespace
} // namespace scene
} // namespace engine
