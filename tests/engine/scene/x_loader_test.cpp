// The .x model loader: its tokens and numbers in both encodings, meshes to
// buffers, frames to joints, keys to track 0, and hostile files (cut at
// every byte, counts far past the data, deep nesting, cyclic frame names)
// that must fail with a log line and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/io/read_files.h"
#include "engine/scene/SkinnedMesh.h"
#include "engine/scene/x_file_reader.h"
#include "engine/scene/x_mesh_loader.h"
#include "tests/engine/video/engine_log_lines.h"
#include "tests/support/process.h"
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace engine;
using namespace engine::scene;

namespace
{

const std::string k_x_text_header = "xof 0303txt 0032\n";

bool x_logged(const EngineLogLines &log, const std::string &text)
{
	for (const std::string &line : log.Lines) {
		if (line.find(text) != std::string::npos)
			return true;
	}
	return false;
}

size_t x_log_count(const EngineLogLines &log, const std::string &text)
{
	size_t n = 0;
	for (const std::string &line : log.Lines)
		n += line.find(text) != std::string::npos;
	return n;
}

// Loads the bytes as a .x file; null or an owned mesh.
SkinnedMesh *x_load(const std::string &bytes)
{
	io::IReadFile *file = io::createMemoryReadFile(bytes.data(), static_cast<long>(bytes.size()), "model.x", false);
	CXMeshFileLoader *loader = new CXMeshFileLoader();
	IAnimatedMesh *mesh = loader->createMesh(file);
	loader->drop();
	file->drop();
	return static_cast<SkinnedMesh *>(mesh);
}

struct XMeshHolder
{
	explicit XMeshHolder(SkinnedMesh *m) : Mesh(m) {}
	~XMeshHolder()
	{
		if (Mesh)
			Mesh->drop();
	}
	SkinnedMesh *Mesh;
	SkinnedMesh *operator->() const { return Mesh; }
};

// A little-endian binary .x body builder.
struct XBinary
{
	std::string Bytes;
	explicit XBinary(const char *floatWidth = "0032") { Bytes = std::string("xof 0303bin ") + floatWidth; }
	XBinary &u16v(u16 v)
	{
		Bytes.push_back(static_cast<char>(v & 0xFF));
		Bytes.push_back(static_cast<char>(v >> 8));
		return *this;
	}
	XBinary &u32v(u32 v)
	{
		for (int i = 0; i < 4; ++i)
			Bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
		return *this;
	}
	XBinary &name(const std::string &n)
	{
		u16v(1).u32v(static_cast<u32>(n.size()));
		Bytes += n;
		return *this;
	}
	XBinary &code(u16 c) { return u16v(c); }
	XBinary &ints(const std::vector<u32> &v)
	{
		u16v(6).u32v(static_cast<u32>(v.size()));
		for (u32 x : v)
			u32v(x);
		return *this;
	}
	XBinary &floats(const std::vector<f32> &v)
	{
		u16v(7).u32v(static_cast<u32>(v.size()));
		for (f32 f : v) {
			u32 bits;
			std::memcpy(&bits, &f, 4);
			u32v(bits);
		}
		return *this;
	}
};

struct XHeaderCase
{
	std::string bytes;
	bool accepted;
	const char *message;
};

TEST(XFileTokens, HeaderTable)
{
	const XHeaderCase cases[] = {
			{"xof 0302txt", false, "X File is too small."},
			{"xof 0302txt ", false, "Float size not supported."},
			{"xof 0302tzip0032", false, "Only uncompressed x files currently supported."},
			{"xyz 0302txt 0032", false, "Not an x file, wrong header."},
			{"xof 0302txt 0016", false, "Float size not supported."},
			{"xof 9999txt 0032", true, nullptr},
			{"xof 0303txt 0064\r\n", true, nullptr},
			{"xof 0303bin 0064", true, nullptr},
	};
	for (const XHeaderCase &c : cases) {
		EngineLogLines log;
		XFileReader r;
		EXPECT_EQ(r.readBytes(c.bytes.data(), c.bytes.size()), c.accepted) << c.bytes;
		if (c.message)
			EXPECT_TRUE(x_logged(log, c.message)) << c.bytes << "\n" << log.joined();
		else
			EXPECT_EQ(r.getNextToken(), "") << c.bytes;
	}
}

XFileReader x_text_reader(const std::string &body)
{
	XFileReader r;
	const std::string all = k_x_text_header + body;
	EXPECT_TRUE(r.readBytes(all.data(), all.size()));
	return r;
}

std::vector<std::string> x_all_tokens(XFileReader &r)
{
	std::vector<std::string> tokens;
	for (std::string t = r.getNextToken(); !t.empty(); t = r.getNextToken())
		tokens.push_back(t);
	return tokens;
}

TEST(XFileTokens, TextSplittingCommentsAndLines)
{
	struct SplitCase
	{
		std::string body;
		std::vector<std::string> tokens;
	};
	const SplitCase cases[] = {
			{"Frame{", {"Frame", "{"}},
			{"a,b", {"a", ",", "b"}},
			{"1;2,", {"1", ";", "2", ","}},
			{"abc#x", {"abc#x"}},
			{"/x", {"/x"}},
			{"// note\n tok", {"tok"}},
			{"# note\r\nx}", {"x", "}"}},
	};
	for (const SplitCase &c : cases) {
		XFileReader r = x_text_reader(c.body);
		EXPECT_EQ(x_all_tokens(r), c.tokens) << c.body;
	}
	// A CR LF after a comment counts two lines, between tokens one.
	XFileReader comment = x_text_reader("#c\r\nA");
	EXPECT_EQ(comment.getNextToken(), "A");
	EXPECT_EQ(comment.lineNumber(), 4u);
	XFileReader plain = x_text_reader("A\r\nB");
	plain.getNextToken();
	EXPECT_EQ(plain.getNextToken(), "B");
	EXPECT_EQ(plain.lineNumber(), 3u);
	// Newlines passed while scanning for a number count nothing.
	XFileReader number = x_text_reader(";\n\n7");
	EXPECT_EQ(number.readInt(), 7u);
	EXPECT_EQ(number.lineNumber(), 2u);
}

TEST(XFileTokens, TextNumbers)
{
	XFileReader minusOne = x_text_reader("-1");
	EXPECT_EQ(minusOne.readInt(), 4294967295u);
	XFileReader separated = x_text_reader("  ;; 12,");
	EXPECT_EQ(separated.readInt(), 12u);
	EXPECT_EQ(separated.getNextToken(), ",");
	XFileReader huge = x_text_reader("99999999999");
	EXPECT_EQ(huge.readInt(), 4294967295u);
	XFileReader exponent = x_text_reader("1e3");
	EXPECT_EQ(exponent.readFloat(), 1000.0f);
	XFileReader dot = x_text_reader(".");
	const size_t before = dot.readPos();
	EXPECT_EQ(dot.readFloat(), 0.0f);
	EXPECT_EQ(dot.readPos(), before);
	XFileReader list = x_text_reader("3;1.5,2.0,-4.25;;");
	EXPECT_EQ(list.readInt(), 3u);
	EXPECT_EQ(list.readFloat(), 1.5f);
	EXPECT_EQ(list.readFloat(), 2.0f);
	EXPECT_EQ(list.readFloat(), -4.25f);
	XFileReader colour = x_text_reader("1;0.5;2;-0.5;;");
	video::SColor c;
	EXPECT_TRUE(colour.readRGBA(c));
	EXPECT_EQ(c.color, (129u << 24) | (255u << 16) | (128u << 8) | 254u);
}

TEST(XFileTokens, QuotedNamesAndSkipping)
{
	std::string out;
	XFileReader direct = x_text_reader("\"Bone\";");
	EXPECT_TRUE(direct.getNextTokenAsString(out));
	EXPECT_EQ(out, "Bone");
	out.clear();
	XFileReader blank = x_text_reader("\"Bone\" ;");
	EXPECT_FALSE(blank.getNextTokenAsString(out));
	out.clear();
	XFileReader bare = x_text_reader("Bone;");
	EXPECT_FALSE(bare.getNextTokenAsString(out));

	EngineLogLines log;
	XFileReader nested = x_text_reader("Header { 1; 0; { x } 1; } after");
	EXPECT_TRUE(nested.parseUnknownDataObject());
	EXPECT_EQ(nested.getNextToken(), "after");
	XFileReader cut = x_text_reader("Header { 1;");
	EXPECT_FALSE(cut.parseUnknownDataObject());
	EXPECT_FALSE(cut.LoadFailed);
	EXPECT_TRUE(log.Lines.empty()) << log.joined();
}

TEST(XFileTokens, BinaryCodesAndLists)
{
	XBinary b;
	b.code(4);
	b.u16v(2).u32v(3);
	b.Bytes += "abc";
	b.code(20);
	b.code(10);
	b.ints({7, 8, 9});
	b.ints({});
	b.u32v(42).u32v(43);
	XFileReader r;
	ASSERT_TRUE(r.readBytes(b.Bytes.data(), b.Bytes.size()));
	EXPECT_EQ(r.getNextToken(), ""); // code 4 is not a token
	EXPECT_EQ(r.getNextToken(), "abc");
	EXPECT_EQ(r.getNextToken(), "{"); // the terminator code was skipped
	EXPECT_EQ(r.readInt(), 7u);
	EXPECT_EQ(r.readInt(), 8u);
	EXPECT_EQ(r.readInt(), 9u);
	EXPECT_EQ(r.numbersLeft(), 0u);
	// A list of length 0 still yields the value after its header.
	EXPECT_EQ(r.readInt(), 42u);
	EXPECT_EQ(r.numbersLeft(), 4294967295u);
	EXPECT_EQ(r.readInt(), 43u);
	EXPECT_EQ(r.readInt(), 0u); // past the end: zeros
}

// A text mesh: a quad and a triangle over five vertices.
const std::string k_x_quad_mesh = "Mesh m {\n5;\n0;0;0;,1;0;0;,1;1;0;,0;1;0;,2;2;2;;\n"
								  "2;\n4;0,1,2,3;,\n3;0,2,4;;\n";

TEST(XMeshObjects, FacesAndMaterials)
{
	EngineLogLines log;
	{
		XMeshHolder m(x_load(k_x_text_header + k_x_quad_mesh + "}\n"));
		ASSERT_NE(m.Mesh, nullptr) << log.joined();
		ASSERT_EQ(m->getMeshBufferCount(), 1u);
		const auto &idx = m->Buffers[0]->Indices->Data;
		EXPECT_EQ(idx, (std::vector<u16>{0, 1, 2, 0, 2, 3, 0, 2, 4}));
		// No vertex colours: used vertices turn grey.
		for (const video::S3DVertex &v : m->Buffers[0]->VerticesStandard->Data)
			EXPECT_EQ(v.Color.color, 0xFF777777u);
	}
	struct FailCase
	{
		std::string body;
		const char *message;
	};
	const FailCase fails[] = {
			{"Mesh {3;0;0;0;,1;0;0;,0;1;0;;1;2;0,1;;}", "Invalid face count (<3)"},
			{"Mesh {3;0;0;0;,1;0;0;,0;1;0;;1;3;0,1,3;;}", "Out of range index found in Mesh x file reader."},
			{"Mesh {3;0;0;0;,1;0;0;,0;1;0;;268435457;", "Too many faces"},
			{"Mesh {3;0;0;0;,1;0;0;,0;1;0;;268435456;3;0,1,2;;}", "Count in x file exceeds the data"},
			{"Mesh {4294967295;0;0;0;;}", "Count in x file exceeds the data"},
			{k_x_quad_mesh + "MeshMaterialList {0;2;0,1;;}}", "Out of range index found in x file"},
			{"Frame A { Frame B { Frame A { } } }", "Frame reuses the name of one of its ancestors"},
	};
	for (const FailCase &c : fails) {
		log.Lines.clear();
		EXPECT_EQ(x_load(k_x_text_header + c.body), nullptr) << c.body;
		EXPECT_TRUE(x_logged(log, c.message)) << c.body << "\n" << log.joined();
	}

	// Declared 2, one index for both faces, two Material objects: four
	// buffers, the last three empty.
	XMeshHolder listed(x_load(k_x_text_header + k_x_quad_mesh +
			"MeshMaterialList {2;1;1;; Material {1;1;1;1;;1;0;0;0;;0;0;0;;} Material m2 {1;1;1;1;;1;0;0;0;;0;0;0;;}}}"));
	ASSERT_NE(listed.Mesh, nullptr) << log.joined();
	ASSERT_EQ(listed->getMeshBufferCount(), 4u);
	EXPECT_EQ(listed->Buffers[0]->Indices->Data.size(), 0u);
	EXPECT_EQ(listed->Buffers[1]->Indices->Data.size(), 9u);
	EXPECT_EQ(listed->Buffers[2]->Indices->Data.size(), 0u);
}

TEST(XMeshObjects, SharedVerticesColoursAndWeights)
{
	EngineLogLines log;
	XMeshHolder m(x_load(k_x_text_header + "Frame Root {\n" + k_x_quad_mesh +
			"MeshMaterialList {2;2;0,1;;}\n"
			"MeshVertexColors {1;4;1;0;0;1;;;}\n"
			"MeshNormals {1;0;0;1;;2;4;0,0,0,0;,3;0,0,0;;}\n"
			"MeshTextureCoords {2;0.5;0.25;,1;1;;}\n"
			"SkinWeights {\"Root\";2;0,99;0.5,1;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;}\n"
			"}}\n"));
	ASSERT_NE(m.Mesh, nullptr) << log.joined();
	ASSERT_EQ(m->getMeshBufferCount(), 2u);
	// Vertices 0 and 2 serve both materials: copied once into buffer 1,
	// with one warning for the mesh.
	EXPECT_EQ(m->Buffers[0]->VerticesStandard->Data.size(), 4u);
	EXPECT_EQ(m->Buffers[1]->VerticesStandard->Data.size(), 3u);
	EXPECT_EQ(x_log_count(log, "Duplicated vertex"), 1u);
	// Listed colours are kept, unlisted vertices stay white: no grey.
	const auto &v0 = m->Buffers[0]->VerticesStandard->Data;
	EXPECT_EQ(v0[3].Color.color, 0xFFFFFFFFu);
	EXPECT_EQ(m->Buffers[1]->VerticesStandard->Data[0].Color.color, 0xFFFF0000u);
	EXPECT_EQ(v0[0].Normal, core::vector3d<f32>(0, 0, 1));
	EXPECT_EQ(v0[0].TCoords, core::vector2d<f32>(0.5f, 0.25f));
	// The weight on vertex 99 is dropped; with weights nothing attaches
	// rigidly.
	EXPECT_TRUE(x_logged(log, "X loader: Weight id out of range"));
	ASSERT_EQ(m->getJointCount(), 1u);
	EXPECT_TRUE(m->Joints[0]->attachedBuffers.empty());
	EXPECT_TRUE(m->hasWeights());

	// Without weights the frame's buffers follow its joint.
	XMeshHolder rigid(x_load(k_x_text_header + "Frame Root {" + k_x_quad_mesh + "}}"));
	ASSERT_NE(rigid.Mesh, nullptr);
	EXPECT_EQ(rigid->Joints[0]->attachedBuffers, std::vector<u32>{0});
}

TEST(XMeshObjects, DeclAndFvfData)
{
	EngineLogLines log;
	const std::string tri = "Mesh {2;0;0;0;,1;0;0;;1;3;0,1,1;;";
	// Normal (type 2) at 0, first coordinates (type 1) at 12: stride 20.
	auto word = [](f32 f) {
		u32 bits;
		std::memcpy(&bits, &f, 4);
		return std::to_string(bits);
	};
	std::string words, firstVertexWords;
	for (f32 f : {0.f, 1.f, 0.f, 0.25f, 0.75f, 1.f, 0.f, 0.f, 0.5f, 0.5f}) {
		if (firstVertexWords.empty() && words.size() > 0 && std::count(words.begin(), words.end(), ',') == 5)
			firstVertexWords = words.substr(0, words.size() - 1);
		words += word(f) + ",";
	}
	words.pop_back();
	XMeshHolder decl(x_load(k_x_text_header + tri + "DeclData {2;2;0;3;0;,1;0;5;0;;10;" + words + ";}}"));
	ASSERT_NE(decl.Mesh, nullptr) << log.joined();
	const auto &v = decl->Buffers[0]->VerticesStandard->Data;
	EXPECT_EQ(v[0].Normal, core::vector3d<f32>(0, 1, 0));
	EXPECT_EQ(v[1].TCoords, core::vector2d<f32>(0.5f, 0.5f));
	// Words short of the second vertex: refused, never read past.
	EXPECT_EQ(x_load(k_x_text_header + tri + "DeclData {2;2;0;3;0;,1;0;5;0;;5;" + firstVertexWords + ";}}"), nullptr);
	EXPECT_TRUE(x_logged(log, "DeclData holds fewer words"));

	// FVF 0x102: one pair per vertex at stride 8, into second coordinates.
	XMeshHolder fvf(x_load(k_x_text_header + tri + "FVFData {258;4;" + word(0.1f) + "," + word(0.2f) + "," + word(0.3f) + "," + word(0.4f) + ";}}"));
	ASSERT_NE(fvf.Mesh, nullptr) << log.joined();
	ASSERT_EQ(fvf->Buffers[0]->getVertexType(), video::EVT_2TCOORDS);
	EXPECT_EQ(fvf->Buffers[0]->Vertices2TCoords->Data[1].TCoords2, core::vector2d<f32>(0.3f, 0.4f));
	EXPECT_EQ(x_load(k_x_text_header + tri + "FVFData {258;2;1,2;}}"), nullptr);
}

TEST(XFramesAndKeys, JointsAndTrack)
{
	EngineLogLines log;
	XMeshHolder m(x_load(k_x_text_header +
			"AnimTicksPerSecond {4800;}\n"
			"Frame A { FrameTransformMatrix {1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1;;} Frame B { } }\n"
			"Frame A { Frame C { } }\n"
			"Frame { } Frame { }\n"
			"AnimationSet s1 { Animation { {B} AnimationKey {0;1;0;4;1,0,0,0;;;} } }\n"
			"AnimationSet s2 { Animation { AnimationKey {4;2;"
			"0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;,"
			"10;16;1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1;;;} {B} }\n"
			"  Animation { AnimationKey {2;0;;} {Ghost} } Animation { AnimationKey {2;1;0;3;1,1,1;;;} } }\n"));
	ASSERT_NE(m.Mesh, nullptr) << log.joined();
	// A, B, C, two unnamed frames, Ghost.
	ASSERT_EQ(m->getJointCount(), 6u);
	const auto joint = [&](const std::string &name) { return m->Joints[*m->getJointNumber(name)]; };
	EXPECT_FALSE(joint("A")->parent.has_value());
	EXPECT_EQ(joint("B")->parent, joint("A")->index);
	EXPECT_EQ(joint("C")->parent, joint("A")->index);
	EXPECT_EQ(std::get<core::matrix4>(joint("A")->localTransform)[12], 5.0f);
	EXPECT_TRUE(x_logged(log, "joint name was never given"));

	ASSERT_EQ(m->getTrackCount(), 1u);
	const auto &track = m->Animations[0];
	const SkinnedMesh::Keys *bKeys = nullptr;
	for (const auto &entry : track.keys) {
		if (entry.joint == joint("B")->index)
			bKeys = &entry.keys;
	}
	ASSERT_NE(bKeys, nullptr);
	// Both sets' keys, in file order: rotation key w=1 stored negated,
	// then the two matrix keys.
	ASSERT_GE(bKeys->rotation.frames.size(), 1u);
	const core::quaternion &q = bKeys->rotation.frames[0].value;
	EXPECT_EQ(q.W, -1.0f);
	EXPECT_TRUE(std::signbit(q.X));
	ASSERT_FALSE(bKeys->position.frames.empty());
	EXPECT_EQ(bKeys->position.frames.back().value, core::vector3d<f32>(1, 2, 3));

	struct KeyFailCase
	{
		std::string body;
		const char *message;
	};
	const KeyFailCase fails[] = {
			{"AnimationSet { Animation { AnimationKey {2;1;0;4;1,1,1,1;;;} {A} } }", "Expected 3 numbers in animation key in x file"},
			{"AnimationSet { Animation { AnimationKey {5;0;;} } }", "Unknown key type found in Animation Key in x file"},
			{"AnimTicksPerSecond {4800 }", "No closing semicolon in AnimationTicksPerSecond in x file"},
	};
	for (const KeyFailCase &c : fails) {
		log.Lines.clear();
		EXPECT_EQ(x_load(k_x_text_header + c.body), nullptr) << c.body;
		EXPECT_TRUE(x_logged(log, c.message)) << c.body << "\n" << log.joined();
	}
}

TEST(XBadInput, TruncationNestingAndCounts)
{
	EngineLogLines log;
	const std::string text = k_x_text_header + "Frame R { FrameTransformMatrix {1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;}\n" +
			k_x_quad_mesh + "MeshMaterialList {1;2;0,0;;}\nSkinWeights {\"R\";1;0;1;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;}}}\n"
							"AnimationSet { Animation { {R} AnimationKey {2;1;0;3;1,1,1;;;} } }\n";
	XBinary b;
	b.name("Mesh").code(10).ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2}).code(11);
	for (const std::string &whole : {text, b.Bytes}) {
		XMeshHolder full(x_load(whole));
		ASSERT_NE(full.Mesh, nullptr) << log.joined();
		for (size_t cut = 0; cut < whole.size(); ++cut) {
			SkinnedMesh *part = x_load(whole.substr(0, cut));
			if (part)
				part->drop();
		}
	}
	// Deep nesting is refused, skipped objects and frames alike.
	std::string deep = k_x_text_header + "Unknown ";
	for (int i = 0; i < 100000; ++i)
		deep += "{";
	log.Lines.clear();
	EXPECT_EQ(x_load(deep), nullptr);
	EXPECT_TRUE(x_logged(log, "nested too deeply")) << log.joined();
	std::string frames = k_x_text_header;
	for (int i = 0; i < 300; ++i)
		frames += "Frame {";
	EXPECT_EQ(x_load(frames), nullptr);

	// Counts of 2^32 - 1 in a few hundred bytes.
	for (const std::string &body : {
				 std::string("Mesh {4294967295;"),
				 k_x_quad_mesh + "MeshNormals {4294967295;}}",
				 k_x_quad_mesh + "SkinWeights {\"R\";4294967295;}}",
				 k_x_quad_mesh + "DeclData {4294967295;}}",
				 k_x_quad_mesh + "MeshMaterialList {4294967295;2;0;;}}",
		 }) {
		log.Lines.clear();
		EXPECT_EQ(x_load(k_x_text_header + body), nullptr) << body;
		EXPECT_TRUE(x_logged(log, "Count in x file exceeds the data")) << body << "\n" << log.joined();
	}
}

TEST(XCorpus, CommittedModelsLoadAndPose)
{
	EngineLogLines log;
	const std::filesystem::path dir = std::filesystem::path(vxtest::source_dir()) / "tests/data/fuzz/x_mesh";
	size_t loaded = 0;
	for (const auto &entry : std::filesystem::directory_iterator(dir)) {
		std::ifstream in(entry.path(), std::ios::binary);
		std::stringstream bytes;
		bytes << in.rdbuf();
		XMeshHolder m(x_load(bytes.str()));
		EXPECT_NE(m.Mesh, nullptr) << entry.path() << "\n" << log.joined();
		loaded += m.Mesh != nullptr;
		if (!m.Mesh || entry.path().filename() != "frame_mesh_bin32")
			continue;
		// Binary: one frame with a rigid mesh, one position key.
		ASSERT_EQ(m->getJointCount(), 1u);
		EXPECT_EQ(m->Joints[0]->attachedBuffers, std::vector<u32>{0});
		EXPECT_EQ(m->Buffers[0]->VerticesStandard->Data[1].Normal, core::vector3d<f32>(0, 0, 1));
	}
	EXPECT_GE(loaded, 5u);

	// Position keys at 0 and 10 ticks: the pose at three times follows
	// the straight line between them.
	XMeshHolder anim(x_load(k_x_text_header + "Frame Arm { " + k_x_quad_mesh +
			"SkinWeights {\"Arm\";1;0;1;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;}}}\n"
			"AnimationSet { Animation { {Arm} AnimationKey {2;2;0;3;0,0,0;;,10;3;2,4,-6;;;} } }\n"));
	ASSERT_NE(anim.Mesh, nullptr) << log.joined();
	for (f32 frame : {0.0f, 2.5f, 10.0f}) {
		const auto pose = anim->animateMesh({{0, frame, 1}}, {});
		ASSERT_EQ(pose.size(), 1u);
		const core::Transform &t = std::get<core::Transform>(pose[0]);
		const f32 u = frame / 10.0f;
		EXPECT_NEAR(t.translation.X, 2 * u, 1e-5) << frame;
		EXPECT_NEAR(t.translation.Y, 4 * u, 1e-5) << frame;
		EXPECT_NEAR(t.translation.Z, -6 * u, 1e-5) << frame;
	}
}

TEST(XMeshObjects, ExtensionsCoordinatesAndManyMaterials)
{
	CXMeshFileLoader *loader = new CXMeshFileLoader();
	for (const auto &[name, loadable] : std::vector<std::pair<const char *, bool>>{
				 {"a.x", true}, {"a.X", true}, {"a.xx", false}, {"a.", true}, {"x", false}})
		EXPECT_EQ(loader->isALoadableFileExtension(name), loadable) << name;
	loader->drop();

	EngineLogLines log;
	// Fewer coordinates than vertices: the rest keep (0, 0); more fail.
	XMeshHolder few(x_load(k_x_text_header + k_x_quad_mesh + "MeshTextureCoords {1;0.5;0.5;;}}"));
	ASSERT_NE(few.Mesh, nullptr) << log.joined();
	EXPECT_EQ(few->Buffers[0]->VerticesStandard->Data[1].TCoords, core::vector2d<f32>(0, 0));
	EXPECT_EQ(x_load(k_x_text_header + k_x_quad_mesh + "MeshTextureCoords {6;0;0;,0;0;,0;0;,0;0;,0;0;,0;0;;}}"), nullptr);
	EXPECT_TRUE(x_logged(log, "Too many texture coords found in x file"));

	// A weight on a vertex no triangle uses is dropped with a warning.
	log.Lines.clear();
	XMeshHolder unused(x_load(k_x_text_header + "Mesh {4;0;0;0;,1;0;0;,0;1;0;,5;5;5;;1;3;0,1,2;;"
			"SkinWeights {\"J\";1;3;1;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;}}"));
	ASSERT_NE(unused.Mesh, nullptr) << log.joined();
	EXPECT_TRUE(x_logged(log, "X loader: Weight id out of range"));

	// Tens of thousands of Material objects: one (empty) buffer each.
	std::string many = k_x_text_header + k_x_quad_mesh + "MeshMaterialList {1;1;0;;";
	for (int i = 0; i < 20000; ++i)
		many += "Material{}";
	XMeshHolder manyMaterials(x_load(many + "}}"));
	ASSERT_NE(manyMaterials.Mesh, nullptr);
	EXPECT_EQ(manyMaterials->getMeshBufferCount(), 20001u);
}

} // namespace
