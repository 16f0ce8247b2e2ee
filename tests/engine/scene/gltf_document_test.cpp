// The glTF document reader: the rules every record follows, the container,
// the records and the references between them. Each row is a small
// document written out in full, so a failing row shows what was read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <thread>

#include "engine/scene/gltf_reader_rules.h"
#include "tests/engine/scene/gltf_test_support.h"
#include "tests/support/sanitizer_build.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine;
using namespace engine::gltfdoc;
using namespace vxtest;

struct GltfTextRow
{
	const char *what;
	std::string document;
	GltfOutcome expected;
};

void expectGltfTextRows(const std::vector<GltfTextRow> &rows)
{
	for (const GltfTextRow &row : rows)
		EXPECT_EQ(gltf_text_outcome(row.document), row.expected)
				<< row.what << "\n  document: " << row.document;
}

std::string gltfAccessorDoc(const std::string &members)
{
	return gltf_doc(R"("accessors":[{)" + members + "}]");
}

std::string gltfScalarAccessor(const std::string &count)
{
	return gltfAccessorDoc(R"("count":)" + count + R"(,"componentType":5126,"type":"SCALAR")");
}

} // namespace

// --- Reader rules ----------------------------------------------------------

TEST(GltfReaderRules, IntegersNullsListsAndEnumerations)
{
	expectGltfTextRows({
			{"integer as whole double", gltfScalarAccessor("2.0"), k_gltf_ok},
			{"integer with fraction", gltfScalarAccessor("2.5"), k_gltf_invalid_outcome},
			{"negative integer", gltfScalarAccessor("-1"), k_gltf_invalid_outcome},
			{"integer as string", gltfScalarAccessor("\"2\""), k_gltf_invalid_outcome},
			{"integer as boolean", gltfScalarAccessor("true"), k_gltf_invalid_outcome},
			{"integer 1e308", gltfScalarAccessor("1e308"), k_gltf_invalid_outcome},
			{"integer 2^64", gltfScalarAccessor("18446744073709551616"), k_gltf_invalid_outcome},
			{"integer -0 reads as 0 and fails the count minimum", gltfScalarAccessor("-0"),
					k_gltf_invalid_outcome},
			{"present null optional",
					gltfAccessorDoc(R"("count":1,"componentType":5126,"type":"SCALAR","byteOffset":null)"),
					k_gltf_invalid_outcome},
			{"absent required", gltfAccessorDoc(R"("componentType":5126,"type":"SCALAR")"),
					k_gltf_invalid_outcome},
			{"empty list the owner refuses", gltf_doc(R"("nodes":[{"children":[]}])"),
					k_gltf_invalid_outcome},
			{"failing element ends the list", gltf_doc(R"("scenes":[{"nodes":[]},{}])"),
					k_gltf_invalid_outcome},
			{"failing later element", gltf_doc(R"("scenes":[{},5])"), k_gltf_invalid_outcome},
			{"duplicate children", gltf_doc(R"("nodes":[{"children":[1,1]},{}])"),
					k_gltf_invalid_outcome},
			{"enumeration string in another case",
					gltfAccessorDoc(R"("count":1,"componentType":5126,"type":"scalar")"),
					k_gltf_key_outcome},
			{"number where a string is wanted",
					gltfAccessorDoc(R"("count":1,"componentType":5126,"type":1)"),
					k_gltf_invalid_outcome},
			{"string where a code is wanted",
					gltfAccessorDoc(R"("count":1,"componentType":"5126","type":"SCALAR")"),
					k_gltf_invalid_outcome},
			{"unknown members ignored",
					gltf_doc(R"("extensions":{"X":1},"extras":[1],"whatever":null)"), k_gltf_ok},
	});
}

TEST(GltfReaderRules, CheckDuplicateFree)
{
	const std::vector<std::pair<std::vector<u64>, bool>> cases = {
			{{}, true}, {{1, 2, 3}, true}, {{1, 2, 1}, false}, {{7, 7}, false}};
	for (const auto &[list, ok] : cases)
		EXPECT_EQ(gltf_outcome([&list = list] { checkDuplicateFree(list); }).kind ==
						GltfErrorKind::None,
				ok);
	EXPECT_EQ(gltf_outcome([] { checkDuplicateFree(std::vector<std::string>{"a", "b", "a"}); }),
			k_gltf_invalid_outcome);
}

TEST(GltfReaderRules, IntegersReadAsTheirValue)
{
	const GlTF doc = read_gltf_text(gltfScalarAccessor("2.0"));
	EXPECT_EQ(doc.accessors->at(0).count, 2u);
	const GlTF big = read_gltf_text(gltfScalarAccessor("18446744073709551615"));
	EXPECT_EQ(big.accessors->at(0).count, 18446744073709551615ull);
}

TEST(GltfReaderRules, EnumerationTablesAreSharedAcrossThreads)
{
	// Every thread's first read builds or reads the shared tables.
	const std::string text = gltf_doc(
			R"("samplers":[{"wrapS":33071,"magFilter":9728}],"materials":[{"alphaMode":"MASK"}])");
	std::vector<std::thread> threads;
	std::vector<int> good(8, 0);
	for (int t = 0; t < 8; ++t) {
		threads.emplace_back([&, t] {
			const GlTF doc = read_gltf_text(text);
			good[t] = doc.samplers->at(0).wrapS == Sampler::Wrap::CLAMP_TO_EDGE &&
					doc.materials->at(0).alphaMode == Material::AlphaMode::MASK;
		});
	}
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(good, std::vector<int>(8, 1));
}

// --- The document and the container ---------------------------------------

TEST(GltfDocument, RootsAssetsAndTopLevelMembers)
{
	expectGltfTextRows({
			{"root array", "[]", k_gltf_invalid_outcome},
			{"root string", "\"glTF\"", k_gltf_invalid_outcome},
			{"root null", "null", k_gltf_invalid_outcome},
			{"no asset", "{}", k_gltf_invalid_outcome},
			{"asset without version", R"({"asset":{}})", k_gltf_invalid_outcome},
			{"version a number", R"({"asset":{"version":2}})", k_gltf_invalid_outcome},
			{"any version string", R"({"asset":{"version":"7.5","minVersion":"9.9"}})", k_gltf_ok},
			{"empty meshes", gltf_doc(R"("meshes":[])"), k_gltf_invalid_outcome},
			{"meshes not an array", gltf_doc(R"("meshes":{})"), k_gltf_invalid_outcome},
			{"duplicate extensionsUsed", gltf_doc(R"("extensionsUsed":["A","B","A"])"),
					k_gltf_invalid_outcome},
			{"extensionsUsed element not a string", gltf_doc(R"("extensionsUsed":[1])"),
					k_gltf_invalid_outcome},
			{"distinct extensionsRequired", gltf_doc(R"("extensionsRequired":["A","B"])"),
					k_gltf_ok},
			{"scene without scenes", gltf_doc(R"("scene":0)"), k_gltf_invalid_outcome},
			{"scene equal to the number of scenes", gltf_doc(R"("scene":1,"scenes":[{}])"),
					k_gltf_invalid_outcome},
			{"scene in range", gltf_doc(R"("scene":0,"scenes":[{}])"), k_gltf_ok},
	});
}

TEST(GltfDocument, BrokenJsonNamesTheParserError)
{
	const GltfOutcome o = gltf_text_outcome("{\"asset\":");
	EXPECT_EQ(o.kind, GltfErrorKind::Runtime);
	EXPECT_EQ(o.text.rfind("invalid JSON: ", 0), 0u) << o.text;
	EXPECT_GT(o.text.size(), std::string("invalid JSON: ").size());
}

// Long strings (megabytes of base64 in a .gltf) take a faster way through
// the JSON reader; every value must still read as written, wherever the
// string stands and whatever surrounds it.
TEST(GltfDocument, LongStringsReadAsWritten)
{
	std::string bytes(600, '\0');
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = static_cast<char>(i * 7 + 3);
	const std::string payload = core::base64_encode(bytes);
	const std::string uri = "data:image/png;base64," + std::string(400, 'B');
	const std::string name = std::string(300, 'n');
	const std::string longKey(300, 'k');
	struct Row
	{
		const char *what;
		std::string text;
		std::string bufferData;
		std::string imageUri;
		std::string nodeName;
	};
	auto document = [&](const std::string &space, const std::string &nodeName) {
		return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":600,"uri":)" + space +
				R"("data:application/octet-stream;base64,)" + payload + "\"" + space +
				R"(}],"images":[{"uri":")" + uri + R"("}],"nodes":[{"name":)" + nodeName + ",\"" +
				longKey + "\"" + space + ":\"" + name + "\"}]}";
	};
	const std::vector<Row> rows = {
			{"plain", document("", "\"" + name + "\""), bytes, uri, name},
			{"spaces around", document(" \n\t", "\"" + name + "\""), bytes, uri, name},
			{"an escaped name", document("", "\"" + name + "\\\"" + name + "\""), bytes, uri,
					name + "\"" + name},
			{"a comment with a quote", document("", "/* \" */ \"" + name + "\""), bytes, uri, name},
	};
	for (const Row &row : rows) {
		const GlTF doc = read_gltf_text(row.text);
		ASSERT_TRUE(doc.buffers && doc.images && doc.nodes) << row.what;
		EXPECT_EQ(doc.buffers->at(0).data, row.bufferData) << row.what;
		EXPECT_EQ(doc.images->at(0).uri, row.imageUri) << row.what;
		EXPECT_EQ(doc.nodes->at(0).name, row.nodeName) << row.what;
	}

	// Broken JSON after a long string names the place in the file as
	// jsoncpp does for the whole text.
	std::string brokenText = document("", "\"" + name + "\"");
	brokenText.insert(brokenText.size() - 1, R"(,"x":[1,})");
	Json::CharReaderBuilder builder;
	const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value ignored;
	std::string errors;
	ASSERT_FALSE(reader->parse(brokenText.data(), brokenText.data() + brokenText.size(), &ignored, &errors));
	EXPECT_EQ(gltf_text_outcome(brokenText), gltf_runtime("invalid JSON: " + errors));
}

// A buffer's long data URI is decoded from the file rather than from the
// parsed value: with several such buffers, in text or in a container's JSON
// chunk, each reads its own bytes, and a broken one still fails.
TEST(GltfDocument, LongBufferUrisReadTheirOwnBytes)
{
	std::vector<std::string> contents;
	std::string buffers;
	for (int b = 0; b < 3; ++b) {
		std::string bytes(500 + 100 * b, '\0');
		for (size_t i = 0; i < bytes.size(); ++i)
			bytes[i] = static_cast<char>(i * (b + 3) + b);
		buffers += std::string(b ? "," : "") + R"({"byteLength":)" + std::to_string(bytes.size()) +
				R"(,"uri":"data:application/octet-stream;base64,)" + core::base64_encode(bytes) + "\"}";
		contents.push_back(bytes);
	}
	const std::string text = gltf_doc(R"("buffers":[)" + buffers + "]");
	const std::string chunk(4, '\x05');
	const std::string glb = make_glb({{k_glb_json_type, glb_json_payload(gltf_doc(
			R"("buffers":[{"byteLength":4},)" + buffers + "]"))}, {k_glb_bin_type, chunk}});
	const GlTF fromText = read_gltf_text(text);
	const GlTF fromGlb = readGlb(reinterpret_cast<const u8 *>(glb.data()), glb.size(), uriError);
	ASSERT_TRUE(fromText.buffers && fromGlb.buffers);
	ASSERT_EQ(fromText.buffers->size(), 3u);
	ASSERT_EQ(fromGlb.buffers->size(), 4u);
	EXPECT_EQ(fromGlb.buffers->at(0).data, chunk);
	for (size_t b = 0; b < contents.size(); ++b) {
		EXPECT_EQ(fromText.buffers->at(b).data, contents[b]) << b;
		EXPECT_EQ(fromGlb.buffers->at(b + 1).data, contents[b]) << b;
	}

	// One character outside base64 in the middle of the second payload.
	std::string broken = text;
	const size_t second = broken.find("base64,", broken.find("base64,") + 1);
	broken[second + 7 + 300] = '*';
	EXPECT_EQ(gltf_text_outcome(broken), k_gltf_invalid_outcome);
}

TEST(GltfDocument, OnlyAssetGivesEmptyDocument)
{
	const GlTF doc = read_gltf_text(R"({"asset":{"version":"2.0","generator":"g","copyright":"c"}})");
	EXPECT_EQ(doc.asset.version, "2.0");
	EXPECT_EQ(doc.asset.generator, "g");
	EXPECT_EQ(doc.asset.copyright, "c");
	EXPECT_FALSE(doc.asset.minVersion);
	EXPECT_FALSE(doc.accessors || doc.animations || doc.bufferViews || doc.buffers ||
			doc.cameras || doc.extensionsRequired || doc.extensionsUsed || doc.images ||
			doc.materials || doc.meshes || doc.nodes || doc.samplers || doc.scene ||
			doc.scenes || doc.skins || doc.textures);
}

TEST(GltfDocument, AccessorRules)
{
	const auto acc = [](const std::string &m) { return gltfAccessorDoc(m); };
	expectGltfTextRows({
			{"count 0", acc(R"("count":0,"componentType":5126,"type":"SCALAR")"), k_gltf_invalid_outcome},
			{"byteOffset 2 of floats", acc(R"("count":1,"componentType":5126,"type":"SCALAR","byteOffset":2)"),
					k_gltf_invalid_outcome},
			{"byteOffset 2 of shorts", acc(R"("count":1,"componentType":5123,"type":"SCALAR","byteOffset":2)"),
					k_gltf_ok},
			{"byteOffset 1 of shorts", acc(R"("count":1,"componentType":5122,"type":"SCALAR","byteOffset":1)"),
					k_gltf_invalid_outcome},
			{"byteOffset 3 of bytes", acc(R"("count":1,"componentType":5120,"type":"SCALAR","byteOffset":3)"),
					k_gltf_ok},
			{"byteOffset 6 of ints", acc(R"("count":1,"componentType":5125,"type":"SCALAR","byteOffset":6)"),
					k_gltf_invalid_outcome},
			{"component type 5124", acc(R"("count":1,"componentType":5124,"type":"SCALAR")"),
					k_gltf_key_outcome},
			{"element type VEC5", acc(R"("count":1,"componentType":5126,"type":"VEC5")"),
					k_gltf_key_outcome},
			{"max of two on VEC3", acc(R"("count":1,"componentType":5126,"type":"VEC3","max":[1,2])"),
					k_gltf_invalid_outcome},
			{"min of three on VEC3", acc(R"("count":1,"componentType":5126,"type":"VEC3","min":[1,2,3])"),
					k_gltf_ok},
			{"normalized a number", acc(R"("count":1,"componentType":5121,"type":"SCALAR","normalized":1)"),
					k_gltf_invalid_outcome},
			{"sparse count 0",
					acc(R"("count":1,"componentType":5126,"type":"SCALAR","sparse":{"count":0,"indices":{"bufferView":0,"componentType":5121},"values":{"bufferView":0}})"),
					k_gltf_invalid_outcome},
			{"sparse without values",
					acc(R"("count":1,"componentType":5126,"type":"SCALAR","sparse":{"count":1,"indices":{"bufferView":0,"componentType":5121}})"),
					k_gltf_invalid_outcome},
			{"sparse index type 5122",
					acc(R"("count":1,"componentType":5126,"type":"SCALAR","sparse":{"count":1,"indices":{"bufferView":0,"componentType":5122},"values":{"bufferView":0}})"),
					k_gltf_key_outcome},
	});
}

// A record reads its members alike however many others stand beside them:
// names that share a length or a start with the ones it knows are other
// members, and an object too large to gather is searched where jsoncpp
// keeps it.
TEST(GltfDocument, RecordsReadAlikeAmongManyMembers)
{
	const auto extras = [](int n) {
		std::string m;
		for (int i = 0; i < n; ++i)
			m += R"(,"x)" + std::to_string(i) + R"(":)" + std::to_string(i);
		// Same length as "count" and "type", and a longer name starting with one.
		return m + R"(,"cound":9,"typE":"VEC2","types":"VEC4")";
	};
	for (int n : {0, 12, 40}) {
		SCOPED_TRACE(n);
		const std::string root = R"("asset":{"version":"2.0"})" + extras(n);
		const GlTF doc = read_gltf_text("{" + root +
				R"(,"accessors":[{"count":3,"componentType":5123,"type":"VEC3","min":[1,2,3])" +
				extras(n) + R"(}],"scenes":[{}],"scene":0})");
		ASSERT_TRUE(doc.accessors);
		const Accessor &a = doc.accessors->at(0);
		EXPECT_EQ(a.count, 3u);
		EXPECT_EQ(a.componentType, Accessor::ComponentType::UNSIGNED_SHORT);
		EXPECT_EQ(a.type, Accessor::Type::VEC3);
		EXPECT_EQ(a.min, (std::vector<double>{1, 2, 3}));
		EXPECT_FALSE(a.max);
		EXPECT_EQ(doc.scene, 0u);
		EXPECT_EQ(gltf_text_outcome(gltfAccessorDoc(R"("count":3,"componentType":5123)" + extras(n))),
				k_gltf_invalid_outcome);
	}
}

TEST(GltfDocument, ElementSizes)
{
	struct SizeRow
	{
		const char *type;
		int componentType;
		u64 size;
	};
	const SizeRow rows[] = {{"MAT4", 5126, 64}, {"VEC3", 5123, 6}, {"MAT2", 5121, 4},
			{"MAT3", 5122, 18}, {"SCALAR", 5125, 4}, {"VEC2", 5120, 2}, {"VEC4", 5126, 16}};
	for (const SizeRow &r : rows) {
		const GlTF doc = read_gltf_text(gltfAccessorDoc(R"("count":1,"componentType":)" +
				std::to_string(r.componentType) + R"(,"type":")" + r.type + "\""));
		EXPECT_EQ(doc.accessors->at(0).elementSize(), r.size) << r.type << " " << r.componentType;
	}
}

TEST(GltfDocument, InputOf4GiBRefusedBeforeReading)
{
	// A sparse file: mapping it costs nothing as long as no byte is read.
	const TempDir dir;
	const std::string path = dir.path() + "/huge.glb";
	const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
	ASSERT_GE(fd, 0);
	const u64 size = 0x100000000ull;
	ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
	void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
	ASSERT_NE(map, MAP_FAILED);
	const auto *bytes = static_cast<const u8 *>(map);
	EXPECT_EQ(gltf_outcome([&] { readGlb(bytes, size, uriError); }), gltf_runtime("too large"));
	EXPECT_EQ(gltf_outcome([&] { readGlTF(bytes, size, uriError); }), gltf_runtime("too large"));
	::munmap(map, size);
	::close(fd);
}

TEST(GltfDocument, ContainerRules)
{
	const std::string json = glb_json_payload(gltf_doc(R"("buffers":[{"byteLength":4}])"));
	const std::string bare = glb_json_payload(gltf_doc());
	const std::string bin(4, '\x07');
	const std::string valid = make_glb({{k_glb_json_type, json}, {k_glb_bin_type, bin}});
	struct GlbRow
	{
		const char *what;
		std::string bytes;
		GltfOutcome expected;
	};
	std::string chunk6 = make_glb({{k_glb_json_type, bare}});
	chunk6 += std::string("\x06\0\0\0\x42\x42\x42\x42", 8) + "123456";
	chunk6.replace(8, 4, std::string(1, static_cast<char>(chunk6.size())) + std::string(3, '\0'));
	std::string huge_chunk = make_glb({{k_glb_json_type, bare}});
	huge_chunk += std::string("\xfc\xff\xff\xff\x42\x42\x42\x42", 8) + std::string(76, ' ');
	huge_chunk.replace(8, 4, std::string(1, static_cast<char>(huge_chunk.size())) + std::string(3, '\0'));
	std::string huge_length = valid;
	huge_length.replace(8, 4, "\xff\xff\xff\xff");
	const std::vector<GlbRow> rows = {
			{"valid", valid, k_gltf_ok},
			{"empty", "", gltf_runtime("premature EOF")},
			{"11 bytes", valid.substr(0, 11), gltf_runtime("premature EOF")},
			{"12 bytes, no chunk", make_glb({}), gltf_runtime("premature EOF")},
			{"wrong magic", "glTf" + valid.substr(4), gltf_runtime("wrong magic number")},
			{"version 1", make_glb({{k_glb_json_type, bare}}, 0, 1), gltf_runtime("wrong version")},
			{"length one too many", make_glb({{k_glb_json_type, json}, {k_glb_bin_type, bin}}, 1),
					gltf_runtime("wrong length")},
			{"length one too few", make_glb({{k_glb_json_type, json}, {k_glb_bin_type, bin}}, -1),
					gltf_runtime("wrong length")},
			{"length 4 GiB - 1 in a short file", huge_length, gltf_runtime("wrong length")},
			{"only a binary chunk", make_glb({{k_glb_bin_type, bin}}), gltf_runtime("expected JSON chunk")},
			{"unknown chunk before the binary chunk",
					make_glb({{k_glb_json_type, json}, {0x12345678, "abcd"}, {k_glb_bin_type, bin}}),
					gltf_runtime("unexpected chunk")},
			{"unknown chunk after the binary chunk",
					make_glb({{k_glb_json_type, json}, {k_glb_bin_type, bin}, {0x12345678, "abcd"}}),
					k_gltf_ok},
			{"two JSON chunks", make_glb({{k_glb_json_type, bare}, {k_glb_json_type, bare}}),
					gltf_runtime("unexpected chunk")},
			{"two binary chunks",
					make_glb({{k_glb_json_type, json}, {k_glb_bin_type, bin}, {k_glb_bin_type, bin}}),
					gltf_runtime("unexpected chunk")},
			{"chunk length 6", chunk6, gltf_runtime("chunk length must be multiple of 4")},
			{"chunk claiming 4 GiB in a 100-byte file", huge_chunk, gltf_runtime("premature EOF")},
			{"chunk header cut short", make_glb({{k_glb_json_type, bare}}) + "\x04\0\0\0",
					gltf_runtime("wrong length")},
			{"binary chunk without buffers", make_glb({{k_glb_json_type, bare}, {k_glb_bin_type, bin}}),
					k_gltf_ok},
			{"JSON chunk that is not JSON", make_glb({{k_glb_json_type, "{{{{"}}),
					GltfOutcome{GltfErrorKind::Runtime, ""}},
	};
	for (const GlbRow &row : rows) {
		const GltfOutcome got = glb_outcome(row.bytes);
		if (row.expected.kind == GltfErrorKind::Runtime && row.expected.text.empty())
			EXPECT_EQ(got.text.rfind("invalid JSON: ", 0), 0u) << row.what << ": " << got;
		else
			EXPECT_EQ(got, row.expected) << row.what;
	}
	// The cut-short chunk header with a matching length field.
	std::string cut = make_glb({{k_glb_json_type, bare}}) + std::string("\x04\0\0\0", 4);
	cut.replace(8, 4, std::string(1, static_cast<char>(cut.size())) + std::string(3, '\0'));
	EXPECT_EQ(glb_outcome(cut), gltf_runtime("premature EOF"));
}

TEST(GltfDocument, ContainerKeepsBinaryChunkAndOwnsEverything)
{
	std::string json = glb_json_payload(
			gltf_doc(R"("buffers":[{"byteLength":5,"name":"bin"}],"extensionsUsed":["X"])"));
	std::string bytes = make_glb({{k_glb_json_type, json}, {k_glb_bin_type, std::string("abcdefgh")}});
	std::optional<GlTF> doc;
	doc.emplace(readGlb(reinterpret_cast<const u8 *>(bytes.data()), bytes.size(), uriError));
	// The document owns its bytes: the input may go.
	std::fill(bytes.begin(), bytes.end(), '\0');
	bytes.clear();
	bytes.shrink_to_fit();
	EXPECT_EQ(doc->buffers->at(0).data, "abcde");
	EXPECT_EQ(doc->buffers->at(0).name, "bin");
	EXPECT_EQ(doc->extensionsUsed, std::vector<std::string>{"X"});
	GlTF moved = std::move(*doc);
	doc.reset();
	EXPECT_EQ(moved.buffers->at(0).data, "abcde");
}

// --- Records ----------------------------------------------------------------

TEST(GltfRecords, BufferDataUris)
{
	std::vector<std::string> resolved;
	const UriResolver recording = [&](const std::string &uri) {
		resolved.push_back(uri);
		return Bytes("resolved-bytes");
	};
	struct UriRow
	{
		std::string uri;
		u64 byteLength;
		GltfOutcome expected;
		std::string data;      // when accepted
		bool reachesResolver;  // passed whole to the resolver
	};
	const std::string octet = "data:application/octet-stream;base64,";
	const std::string gbuf = "data:application/gltf-buffer;base64,";
	const std::vector<UriRow> rows = {
			{octet + "AAAA", 3, k_gltf_ok, std::string(3, '\0'), false},
			{octet + "AAAA", 2, k_gltf_ok, std::string(2, '\0'), false},
			{octet + "AAAA", 4, k_gltf_invalid_outcome, "", false},
			{gbuf, 1, k_gltf_invalid_outcome, "", false},
			{gbuf + "QQ", 1, k_gltf_ok, "A", false},
			{gbuf + "QQ==", 1, k_gltf_ok, "A", false},
			{gbuf + "QR", 1, k_gltf_invalid_outcome, "", false},
			{gbuf + "QQ===", 1, k_gltf_invalid_outcome, "", false},
			{gbuf + "QQ=", 1, k_gltf_invalid_outcome, "", false},
			{gbuf + "Q", 1, k_gltf_invalid_outcome, "", false},
			{gbuf + "QUJD RA", 1, k_gltf_invalid_outcome, "", false},
			{"DATA:application/octet-stream;base64,AAAA", 3, k_gltf_ok, "res", true},
			{"data:Application/Octet-Stream;base64,AAAA", 3, k_gltf_ok, "res", true},
			{"data:application/octet-stream,AAAA", 3, k_gltf_ok, "res", true},
			{"data:image/png;base64,AAAA", 3, k_gltf_ok, "res", true},
			{"model.bin", 14, k_gltf_ok, "resolved-bytes", true},
			{"model.bin", 15, k_gltf_invalid_outcome, "", true},
	};
	for (const UriRow &row : rows) {
		resolved.clear();
		const Json::Value v = gltf_json(R"({"byteLength":)" + std::to_string(row.byteLength) +
				R"(,"uri":")" + row.uri + "\"}");
		std::optional<Buffer> buffer;
		EXPECT_EQ(gltf_outcome([&] { buffer.emplace(v, recording, std::nullopt); }), row.expected)
				<< row.uri << " byteLength " << row.byteLength;
		EXPECT_EQ(resolved, row.reachesResolver ? std::vector<std::string>{row.uri}
												: std::vector<std::string>{})
				<< row.uri;
		if (buffer)
			EXPECT_EQ(buffer->data, row.data) << row.uri;
	}
	// The loader's resolver refuses everything by name.
	const Json::Value file = gltf_json(R"({"byteLength":1,"uri":"../secret.bin"})");
	EXPECT_EQ(gltf_outcome([&] { Buffer(file, uriError, std::nullopt); }),
			gltf_runtime("unsupported URI: ../secret.bin"));
	// A resolver that holds no function.
	EXPECT_EQ(gltf_outcome([&] { Buffer(file, UriResolver(), std::nullopt); }).kind,
			GltfErrorKind::Other);
}

TEST(GltfRecords, BufferBinaryChunkSizes)
{
	const Json::Value v = gltf_json(R"({"byteLength":10})");
	for (size_t size = 8; size <= 15; ++size) {
		std::optional<Buffer> buffer;
		const GltfOutcome got = gltf_outcome([&] {
			buffer.emplace(v, uriError, std::string(size, 'x'));
		});
		const bool fits = size >= 10 && size <= 13;
		EXPECT_EQ(got, fits ? k_gltf_ok : k_gltf_invalid_outcome) << size;
		if (buffer)
			EXPECT_EQ(buffer->data, std::string(10, 'x')) << size;
	}
	const Json::Value withUri = gltf_json(R"({"byteLength":10,"uri":"data:application/gltf-buffer;base64,"})");
	EXPECT_EQ(gltf_outcome([&] { Buffer(withUri, uriError, std::string(12, 'x')); }),
			k_gltf_invalid_outcome);
	// A claimed length far beyond the input fails before any allocation.
	const Json::Value huge = gltf_json(R"({"byteLength":9007199254740992,"uri":"data:application/gltf-buffer;base64,AAAA"})");
	EXPECT_EQ(gltf_outcome([&] { Buffer(huge, uriError, std::nullopt); }), k_gltf_invalid_outcome);
	EXPECT_EQ(gltf_outcome([&] { Buffer(huge, uriError, std::string(12, 'x')); }),
			k_gltf_invalid_outcome);
}

TEST(GltfRecords, BufferViews)
{
	const auto view = [](const std::string &extra) {
		return R"({"buffer":0,"byteLength":8)" + extra + "}";
	};
	const std::vector<std::pair<int, bool>> strides = {
			{4, true}, {252, true}, {0, false}, {2, false}, {6, false}, {253, false}, {256, false}};
	for (const auto &[stride, ok] : strides)
		EXPECT_EQ(gltf_record_outcome<BufferView>(view(",\"byteStride\":" + std::to_string(stride))),
				ok ? k_gltf_ok : k_gltf_invalid_outcome)
				<< stride;
	EXPECT_EQ(gltf_record_outcome<BufferView>(R"({"buffer":0,"byteLength":0})"), k_gltf_invalid_outcome);
	EXPECT_EQ(gltf_record_outcome<BufferView>(view(",\"target\":34964")), k_gltf_key_outcome);
	EXPECT_EQ(gltf_record_outcome<BufferView>("[1]"), k_gltf_invalid_outcome);
	const BufferView v(gltf_json(view(",\"target\":34963")));
	EXPECT_EQ(v.target, BufferView::Target::ELEMENT_ARRAY_BUFFER);
	EXPECT_EQ(v.byteOffset, 0u);
	EXPECT_FALSE(v.byteStride);
}

TEST(GltfRecords, PrimitiveModesAndAttributes)
{
	const auto prim = [](const std::string &attributes, const std::string &extra = "") {
		return R"({"attributes":)" + attributes + extra + "}";
	};
	const std::vector<std::pair<std::string, GltfOutcome>> rows = {
			{prim(R"({"POSITION":0})", R"(,"mode":7)"), k_gltf_key_outcome},
			{prim(R"({"POSITION":0})", R"(,"mode":"4")"), k_gltf_invalid_outcome},
			{prim(R"({"JOINTS_0":0})"), k_gltf_invalid_outcome},
			{prim(R"({"JOINTS_0":0,"JOINTS_1":1,"WEIGHTS_0":2})"), k_gltf_invalid_outcome},
			{prim(R"({"JOINTS_0":0,"WEIGHTS_0":2})"), k_gltf_ok},
			{prim("{}"), k_gltf_invalid_outcome},
			{R"({"mode":4})", k_gltf_invalid_outcome},
			{prim(R"({"_TEMPERATURE":0})"), k_gltf_invalid_outcome},
			{prim(R"({"TEXCOORD_1":0})"), k_gltf_invalid_outcome},
			{prim(R"({"COLOR_0":0})"), k_gltf_ok},
			{prim(R"({"TEXCOORD_0":-1})"), k_gltf_invalid_outcome},
			{prim("[0]"), k_gltf_invalid_outcome},
			{prim(R"({"POSITION":0})", R"(,"targets":[])"), k_gltf_invalid_outcome},
			{prim(R"({"POSITION":0})", R"(,"targets":[{"JOINTS_0":1}])"), k_gltf_invalid_outcome},
			{prim(R"({"POSITION":0})", R"(,"targets":[{"COLOR_0":1}])"), k_gltf_ok},
			{"3", k_gltf_invalid_outcome},
	};
	for (const auto &[text, expected] : rows)
		EXPECT_EQ(gltf_record_outcome<MeshPrimitive>(text), expected) << text;

	const MeshPrimitive p(gltf_json(
			prim(R"({"POSITION":0,"TEXCOORD_0":1,"TEXCOORD_2":2,"_X":9,"JOINTS_0":3,"WEIGHTS_0":4})")));
	EXPECT_EQ(p.mode, MeshPrimitive::Mode::TRIANGLES);
	EXPECT_EQ(p.attributes.texcoord, std::vector<u64>{1});
	EXPECT_EQ(p.attributes.joints, std::vector<u64>{3});
	EXPECT_FALSE(p.attributes.color);
	const MeshPrimitive q(gltf_json(prim(R"({"POSITION":0,"TEXCOORD_1":1})")));
	EXPECT_FALSE(q.attributes.texcoord);
	const MeshPrimitive r(gltf_json(prim(R"({"TEXCOORD_0":0,"TEXCOORD_1":1,"TEXCOORD_3":3})")));
	EXPECT_EQ(r.attributes.texcoord, (std::vector<u64>{0, 1}));

	EXPECT_EQ(gltf_record_outcome<Mesh>(R"({"primitives":[]})"), k_gltf_invalid_outcome);
	EXPECT_EQ(gltf_record_outcome<Mesh>(R"({"primitives":[{"attributes":{"POSITION":0}}],"weights":[]})"),
			k_gltf_invalid_outcome);
}

TEST(GltfRecords, Nodes)
{
	const std::vector<std::pair<std::string, GltfOutcome>> rows = {
			{R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"scale":[1,1,1]})", k_gltf_invalid_outcome},
			{R"({"matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]})", k_gltf_invalid_outcome},
			{R"({"rotation":[0,0,1]})", k_gltf_invalid_outcome},
			{R"({"rotation":[0,0,1.5,1]})", k_gltf_invalid_outcome},
			{R"({"rotation":[-1,0,0,1]})", k_gltf_ok},
			{R"({"translation":[0,"1",0]})", k_gltf_invalid_outcome},
			{R"({"skin":0})", k_gltf_invalid_outcome},
			{R"({"skin":"x"})", k_gltf_invalid_outcome},
			{R"({"skin":0,"mesh":0})", k_gltf_ok},
			{R"({"children":[]})", k_gltf_invalid_outcome},
			{R"({"children":[2,3,2]})", k_gltf_invalid_outcome},
			{R"({"weights":[]})", k_gltf_invalid_outcome},
			{"5", k_gltf_invalid_outcome},
	};
	for (const auto &[text, expected] : rows)
		EXPECT_EQ(gltf_record_outcome<Node>(text), expected) << text;

	const Node scaled(gltf_json(R"({"scale":[2,2,2]})"));
	const auto &trs = std::get<Node::TRS>(scaled.transform);
	EXPECT_EQ(trs.translation, (std::array<double, 3>{0, 0, 0}));
	EXPECT_EQ(trs.rotation, (std::array<double, 4>{0, 0, 0, 1}));
	EXPECT_EQ(trs.scale, (std::array<double, 3>{2, 2, 2}));
	const Node plain(gltf_json("{}"));
	EXPECT_EQ(std::get<Node::TRS>(plain.transform).scale, (std::array<double, 3>{1, 1, 1}));
	const Node matrix(gltf_json(R"({"matrix":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]})"));
	EXPECT_EQ(std::get<Node::Matrix>(matrix.transform)[4], 5.0);
}

TEST(GltfRecords, ScenesSkinsAnimations)
{
	EXPECT_EQ(gltf_record_outcome<Skin>(R"({"joints":[]})"), k_gltf_invalid_outcome);
	EXPECT_EQ(gltf_record_outcome<Skin>(R"({"joints":[0,0]})"), k_gltf_invalid_outcome);
	EXPECT_EQ(gltf_record_outcome<Skin>(R"({"skeleton":0})"), k_gltf_invalid_outcome);
	EXPECT_FALSE(Scene(gltf_json("{}")).nodes);
	EXPECT_EQ(gltf_record_outcome<Scene>(R"({"nodes":[1,1]})"), k_gltf_invalid_outcome);

	const auto anim = [](const std::string &channel, const std::string &sampler) {
		return R"({"channels":[)" + channel + R"(],"samplers":[)" + sampler + "]}";
	};
	const std::string ch = R"({"sampler":0,"target":{"path":"rotation"}})";
	const std::string sa = R"({"input":0,"output":1})";
	const std::vector<std::pair<std::string, GltfOutcome>> rows = {
			{anim("", sa), k_gltf_invalid_outcome},
			{anim(ch, ""), k_gltf_invalid_outcome},
			{anim(ch, R"({"input":0,"output":1,"interpolation":"linear"})"), k_gltf_key_outcome},
			{anim(ch, R"({"input":0,"output":1,"interpolation":0})"), k_gltf_invalid_outcome},
			{anim(R"({"sampler":0,"target":"node"})", sa), k_gltf_invalid_outcome},
			{anim(R"({"sampler":0,"target":{"path":"Rotation"}})", sa), k_gltf_key_outcome},
			{anim(R"({"sampler":0,"target":{"node":0}})", sa), k_gltf_invalid_outcome},
			{anim(R"({"target":{"path":"scale"}})", sa), k_gltf_invalid_outcome},
			{anim(ch, R"({"input":0})"), k_gltf_invalid_outcome},
			{anim(ch, sa), k_gltf_ok},
	};
	for (const auto &[text, expected] : rows)
		EXPECT_EQ(gltf_record_outcome<Animation>(text), expected) << text;
	const Animation a(gltf_json(anim(R"({"sampler":0,"target":{"path":"weights","node":3}})", sa)));
	EXPECT_EQ(a.samplers[0].interpolation, AnimationSampler::Interpolation::LINEAR);
	EXPECT_EQ(a.channels[0].target.path, AnimationChannelTarget::Path::WEIGHTS);
	EXPECT_EQ(a.channels[0].target.node, 3u);
}

TEST(GltfRecords, MaterialsTexturesImagesSamplersCameras)
{
	const Material m(gltf_json("{}"));
	EXPECT_EQ(m.alphaCutoff, 0.5);
	EXPECT_EQ(m.alphaMode, Material::AlphaMode::OPAQUE);
	EXPECT_FALSE(m.doubleSided);
	EXPECT_EQ(m.emissiveFactor, (std::array<double, 3>{0, 0, 0}));
	EXPECT_FALSE(m.emissiveTexture || m.normalTexture || m.occlusionTexture || m.pbrMetallicRoughness);

	const std::vector<std::pair<std::string, GltfOutcome>> materials = {
			{R"({"alphaCutoff":-0.1})", k_gltf_invalid_outcome},
			{R"({"alphaCutoff":2})", k_gltf_ok},
			{R"({"alphaMode":"opaque"})", k_gltf_key_outcome},
			{R"({"doubleSided":1})", k_gltf_invalid_outcome},
			{R"({"emissiveFactor":[1,1]})", k_gltf_invalid_outcome},
			{R"({"emissiveFactor":[1,1.5,0]})", k_gltf_invalid_outcome},
			{R"({"pbrMetallicRoughness":{"baseColorFactor":[1,1,1]}})", k_gltf_invalid_outcome},
			{R"({"pbrMetallicRoughness":{"metallicFactor":0}})", k_gltf_ok},
			{R"({"pbrMetallicRoughness":{"metallicFactor":-0.5}})", k_gltf_invalid_outcome},
			{R"({"pbrMetallicRoughness":{"roughnessFactor":1.01}})", k_gltf_invalid_outcome},
			{R"({"normalTexture":{"index":0,"scale":-2}})", k_gltf_ok},
			{R"({"occlusionTexture":{"index":0,"strength":1.01}})", k_gltf_invalid_outcome},
			{R"({"occlusionTexture":{"index":0,"strength":0}})", k_gltf_ok},
			{R"({"emissiveTexture":{"texCoord":0}})", k_gltf_invalid_outcome},
			{R"({"emissiveTexture":[0]})", k_gltf_invalid_outcome},
			{R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":1.5}}})", k_gltf_invalid_outcome},
	};
	for (const auto &[text, expected] : materials)
		EXPECT_EQ(gltf_record_outcome<Material>(text), expected) << text;
	EXPECT_EQ(TextureInfo(gltf_json(R"({"index":4})")).texCoord, 0u);
	const Material pbr(gltf_json(R"({"pbrMetallicRoughness":{}})"));
	EXPECT_EQ(pbr.pbrMetallicRoughness->baseColorFactor, (std::array<double, 4>{1, 1, 1, 1}));
	EXPECT_EQ(pbr.pbrMetallicRoughness->metallicFactor, 1.0);

	EXPECT_EQ(Image(gltf_json(R"({"mimeType":"image/png"})")).mimeType, Image::MimeType::PNG);
	EXPECT_EQ(gltf_record_outcome<Image>(R"({"mimeType":"image/gif"})"), k_gltf_key_outcome);
	EXPECT_EQ(gltf_record_outcome<Image>("{}"), k_gltf_ok);
	EXPECT_EQ(Image(gltf_json(R"({"uri":"a b.png"})")).uri, "a b.png");

	const Sampler s(gltf_json("{}"));
	EXPECT_FALSE(s.magFilter || s.minFilter);
	EXPECT_EQ(s.wrapS, Sampler::Wrap::REPEAT);
	EXPECT_EQ(s.wrapT, Sampler::Wrap::REPEAT);
	EXPECT_EQ(Sampler(gltf_json(R"({"wrapS":33071})")).wrapS, Sampler::Wrap::CLAMP_TO_EDGE);
	EXPECT_EQ(gltf_record_outcome<Sampler>(R"({"wrapT":0})"), k_gltf_key_outcome);
	EXPECT_EQ(gltf_record_outcome<Sampler>(R"({"magFilter":9984})"), k_gltf_key_outcome);
	EXPECT_EQ(Sampler(gltf_json(R"({"minFilter":9984})")).minFilter,
			Sampler::MinFilter::NEAREST_MIPMAP_NEAREST);

	const std::vector<std::pair<std::string, GltfOutcome>> cameras = {
			{"{}", k_gltf_invalid_outcome},
			{R"({"type":"perspective","orthographic":{"xmag":1,"ymag":1,"zfar":2,"znear":0}})", k_gltf_ok},
			{R"({"type":"fisheye"})", k_gltf_key_outcome},
			{R"({"type":"orthographic","orthographic":{"xmag":1,"ymag":1,"zfar":0,"znear":0}})",
					k_gltf_invalid_outcome},
			{R"({"type":"perspective","perspective":{"yfov":1,"znear":0}})", k_gltf_invalid_outcome},
			{R"({"type":"perspective","perspective":{"yfov":0,"znear":1}})", k_gltf_invalid_outcome},
			{R"({"type":"perspective","perspective":{"yfov":1,"znear":1,"aspectRatio":0}})",
					k_gltf_invalid_outcome},
			{R"({"type":"perspective","perspective":{"yfov":1,"znear":1}})", k_gltf_ok},
			{R"({"type":"perspective","perspective":{"yfov":1,"znear":1,"zfar":0}})", k_gltf_invalid_outcome},
			{R"({"type":"perspective","perspective":"wide"})", k_gltf_invalid_outcome},
	};
	for (const auto &[text, expected] : cameras)
		EXPECT_EQ(gltf_record_outcome<Camera>(text), expected) << text;
}

// --- Cross-references ----------------------------------------------------------

namespace
{

// One buffer of `bufferBytes` zero bytes, one view over it and the members
// given.
std::string gltfBufferDoc(size_t bufferBytes, const std::string &view, const std::string &members)
{
	return gltf_doc(R"("buffers":[)" + gltf_zero_buffer(bufferBytes) + R"(],"bufferViews":[)" +
			view + "]" + (members.empty() ? "" : "," + members));
}

std::string gltfVec3Accessors(const std::string &view, int count = 3)
{
	return gltfBufferDoc(64, view,
			R"("accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":)" +
					std::to_string(count) + "}]");
}

// Accessors of the given counts and types, without buffer views, and the
// members given.
std::string gltfCountedAccessors(const std::vector<std::string> &accessors, const std::string &members)
{
	std::string list;
	for (const std::string &a : accessors)
		list += (list.empty() ? "" : ",") + ("{" + a + "}");
	return gltf_doc(R"("accessors":[)" + list + "]," + members);
}

const std::string k_gltf_vec3_of3 = R"("count":3,"componentType":5126,"type":"VEC3")";
const std::string k_gltf_vec3_of4 = R"("count":4,"componentType":5126,"type":"VEC3")";
const std::string k_gltf_times_of2 = R"("count":2,"componentType":5126,"type":"SCALAR")";

std::string gltfAnimation(const std::string &sampler, const std::string &channel = R"({"sampler":0,"target":{"path":"translation"}})")
{
	return R"("animations":[{"channels":[)" + channel + R"(],"samplers":[)" + sampler + "]}]";
}

} // namespace

TEST(GltfCrossReferences, HierarchyIndicesAndRanges)
{
	const std::string accessorOfView0 = R"("accessors":[{"bufferView":0,"count":1,"componentType":5126,"type":"SCALAR"}])";
	expectGltfTextRows({
			{"two nodes in a cycle", gltf_doc(R"("nodes":[{"children":[1]},{"children":[0]}])"), k_gltf_ok},
			{"node with two parents", gltf_doc(R"("nodes":[{"children":[2]},{"children":[2]},{}])"),
					k_gltf_invalid_outcome},
			{"child index past the nodes", gltf_doc(R"("nodes":[{"children":[1]}])"), k_gltf_vector_outcome},
			{"out-of-range child after a shared one",
					gltf_doc(R"("nodes":[{"children":[2]},{"children":[2,9]},{}])"), k_gltf_vector_outcome},
			{"accessor naming a view without views", gltf_doc(accessorOfView0), k_gltf_optional_outcome},
			{"accessor naming a missing view",
					gltfBufferDoc(8, R"({"buffer":0,"byteLength":8})",
							R"("accessors":[{"bufferView":1,"count":1,"componentType":5126,"type":"SCALAR"}])"),
					k_gltf_vector_outcome},
			{"image naming a view without views", gltf_doc(R"("images":[{"bufferView":0}])"),
					k_gltf_invalid_outcome},
			{"stride 16 needs 44 bytes", gltfVec3Accessors(R"({"buffer":0,"byteLength":44,"byteStride":16})"), k_gltf_ok},
			{"stride 16 with 43 bytes", gltfVec3Accessors(R"({"buffer":0,"byteLength":43,"byteStride":16})"),
					k_gltf_invalid_outcome},
			{"packed needs 36 bytes", gltfVec3Accessors(R"({"buffer":0,"byteLength":36})"), k_gltf_ok},
			{"packed with 35 bytes", gltfVec3Accessors(R"({"buffer":0,"byteLength":35})"), k_gltf_invalid_outcome},
			{"view one byte past its buffer", gltfBufferDoc(8, R"({"buffer":0,"byteLength":8,"byteOffset":1})", ""),
					k_gltf_invalid_outcome},
			{"view ending at its buffer", gltfBufferDoc(8, R"({"buffer":0,"byteLength":7,"byteOffset":1})", ""),
					k_gltf_ok},
			{"view offset near 2^64", gltfBufferDoc(8, R"({"buffer":0,"byteLength":8,"byteOffset":18446744073709551615})", ""),
					k_gltf_invalid_outcome},
			{"view of a missing buffer", gltfBufferDoc(8, R"({"buffer":1,"byteLength":8})", ""), k_gltf_vector_outcome},
			{"view without buffers", gltf_doc(R"("bufferViews":[{"buffer":0,"byteLength":8}])"), k_gltf_invalid_outcome},
	});
}

TEST(GltfCrossReferences, CountOverflowIsInvalidNotWrapped)
{
	// (count - 1) x stride wraps 64 bits when computed carelessly.
	const std::string text = gltfBufferDoc(64, R"({"buffer":0,"byteLength":64,"byteStride":8})",
			R"("accessors":[{"bufferView":0,"componentType":5126,"type":"SCALAR","count":2305843009213693953}])");
	EXPECT_EQ(gltf_text_outcome(text), k_gltf_invalid_outcome);
	const std::string offset = gltfBufferDoc(64, R"({"buffer":0,"byteLength":64})",
			R"("accessors":[{"bufferView":0,"componentType":5126,"type":"SCALAR","count":1,"byteOffset":18446744073709551612}])");
	EXPECT_EQ(gltf_text_outcome(offset), k_gltf_invalid_outcome);
}

TEST(GltfCrossReferences, SparseParts)
{
	const auto sparse = [](const std::string &views, const std::string &indicesView) {
		return gltfBufferDoc(64, views,
				R"("accessors":[{"count":4,"componentType":5126,"type":"SCALAR","sparse":{"count":2,"indices":{"bufferView":)" +
						indicesView + R"(,"componentType":5123},"values":{"bufferView":1}}}])");
	};
	const std::string packed = R"({"buffer":0,"byteLength":4},{"buffer":0,"byteLength":8,"byteOffset":8})";
	const std::string strided = R"({"buffer":0,"byteLength":4,"byteStride":4},{"buffer":0,"byteLength":8,"byteOffset":8})";
	expectGltfTextRows({
			{"sparse fits", sparse(packed, "0"), k_gltf_ok},
			{"sparse indices view with a stride", sparse(strided, "0"), k_gltf_invalid_outcome},
			{"sparse indices view missing", sparse(packed, "5"), k_gltf_vector_outcome},
			{"sparse values short", sparse(R"({"buffer":0,"byteLength":4},{"buffer":0,"byteLength":7})", "0"),
					k_gltf_invalid_outcome},
			{"sparse without views",
					gltfAccessorDoc(R"("count":4,"componentType":5126,"type":"SCALAR","sparse":{"count":2,"indices":{"bufferView":0,"componentType":5123},"values":{"bufferView":1}})"),
					k_gltf_optional_outcome},
	});
}

TEST(GltfCrossReferences, MeshesNodesSkinsTexturesAnimations)
{
	const std::string mesh = R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":0}}]}])";
	const auto withMaterial = [](const std::string &material) {
		return gltfCountedAccessors({k_gltf_vec3_of3},
				R"("meshes":[{"primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":0},"material":0}]}],"materials":[)" +
						material + "]");
	};
	expectGltfTextRows({
			{"counts agree", gltfCountedAccessors({k_gltf_vec3_of3, k_gltf_vec3_of3}, mesh), k_gltf_ok},
			{"attribute count mismatch", gltfCountedAccessors({k_gltf_vec3_of4, k_gltf_vec3_of3}, mesh),
					k_gltf_invalid_outcome},
			{"attribute past the accessors", gltfCountedAccessors({k_gltf_vec3_of3}, mesh), k_gltf_invalid_outcome},
			{"indices past the accessors",
					gltfCountedAccessors({k_gltf_vec3_of3},
							R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}])"),
					k_gltf_invalid_outcome},
			{"morph target count mismatch",
					gltfCountedAccessors({k_gltf_vec3_of3, k_gltf_vec3_of4},
							R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":1}]}]}])"),
					k_gltf_invalid_outcome},
			{"morph target counts agree",
					gltfCountedAccessors({k_gltf_vec3_of3, k_gltf_vec3_of3},
							R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"targets":[{"POSITION":1}]}]}])"),
					k_gltf_ok},
			{"material past the materials",
					gltfCountedAccessors({k_gltf_vec3_of3},
							R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"material":0}]}])"),
					k_gltf_invalid_outcome},
			{"normal texture of set 1 with one set", withMaterial(R"({"normalTexture":{"index":0,"texCoord":1}})"),
					k_gltf_invalid_outcome},
			{"emissive texture of set 1 with one set", withMaterial(R"({"emissiveTexture":{"index":0,"texCoord":1}})"),
					k_gltf_invalid_outcome},
			{"base colour texture of set 1 with one set",
					withMaterial(R"({"pbrMetallicRoughness":{"baseColorTexture":{"index":0,"texCoord":1}}})"), k_gltf_ok},
			{"occlusion texture of set 0", withMaterial(R"({"occlusionTexture":{"index":0}})"), k_gltf_ok},
			{"node mesh past the meshes", gltf_doc(R"("nodes":[{"mesh":0}])"), k_gltf_invalid_outcome},
			{"node camera past the cameras", gltf_doc(R"("nodes":[{"camera":0}])"), k_gltf_invalid_outcome},
			{"scene node past the nodes", gltf_doc(R"("nodes":[{}],"scenes":[{"nodes":[1]}])"), k_gltf_invalid_outcome},
			{"skin joint past the nodes", gltf_doc(R"("nodes":[{}],"skins":[{"joints":[0,1]}])"), k_gltf_invalid_outcome},
			{"skin skeleton past the nodes", gltf_doc(R"("nodes":[{}],"skins":[{"joints":[0],"skeleton":1}])"),
					k_gltf_invalid_outcome},
			{"skin matrices without accessors", gltf_doc(R"("nodes":[{}],"skins":[{"joints":[0],"inverseBindMatrices":0}])"),
					k_gltf_invalid_outcome},
			{"texture source without images", gltf_doc(R"("textures":[{"source":0}])"), k_gltf_invalid_outcome},
			{"texture sampler in range", gltf_doc(R"("textures":[{"sampler":0}],"samplers":[{}])"), k_gltf_ok},
			{"linear sampler", gltfCountedAccessors({k_gltf_times_of2, k_gltf_times_of2}, gltfAnimation(R"({"input":0,"output":1})")),
					k_gltf_ok},
			{"input of VEC3",
					gltfCountedAccessors({R"("count":2,"componentType":5126,"type":"VEC3")", k_gltf_times_of2},
							gltfAnimation(R"({"input":0,"output":1})")),
					k_gltf_invalid_outcome},
			{"input of unsigned shorts",
					gltfCountedAccessors({R"("count":2,"componentType":5123,"type":"SCALAR")", k_gltf_times_of2},
							gltfAnimation(R"({"input":0,"output":1})")),
					k_gltf_invalid_outcome},
			{"output count mismatch", gltfCountedAccessors({k_gltf_times_of2, k_gltf_vec3_of3}, gltfAnimation(R"({"input":0,"output":1})")),
					k_gltf_invalid_outcome},
			{"cubic input of one key",
					gltfCountedAccessors({R"("count":1,"componentType":5126,"type":"SCALAR")", k_gltf_vec3_of3},
							gltfAnimation(R"({"input":0,"output":1,"interpolation":"CUBICSPLINE"})")),
					k_gltf_invalid_outcome},
			{"cubic of two keys and six values",
					gltfCountedAccessors({k_gltf_times_of2, R"("count":6,"componentType":5126,"type":"VEC3")"},
							gltfAnimation(R"({"input":0,"output":1,"interpolation":"CUBICSPLINE"})")),
					k_gltf_ok},
			{"channel sampler equal to the samplers",
					gltfCountedAccessors({k_gltf_times_of2, k_gltf_times_of2},
							gltfAnimation(R"({"input":0,"output":1})", R"({"sampler":1,"target":{"path":"scale"}})")),
					k_gltf_invalid_outcome},
			{"channel node without nodes",
					gltfCountedAccessors({k_gltf_times_of2, k_gltf_times_of2},
							gltfAnimation(R"({"input":0,"output":1})", R"({"sampler":0,"target":{"path":"scale","node":0}})")),
					k_gltf_invalid_outcome},
			// Known divergence from the schema: morph weights carry one
			// value per target per key, which these checks refuse.
			{"weights animation of two targets",
					gltfCountedAccessors({k_gltf_times_of2, R"("count":4,"componentType":5126,"type":"SCALAR")"},
							gltfAnimation(R"({"input":0,"output":1})", R"({"sampler":0,"target":{"path":"weights"}})")),
					k_gltf_invalid_outcome},
	});
}

// --- Hostile input ------------------------------------------------------------

namespace
{
// gltf_doc(R"("member":")" + std::string(n, 'a') + "\"") made in one buffer:
// the copies of the longer form took more time than reading the document.
std::string gltfDocWithLongString(const std::string &member, size_t n)
{
	std::string text = gltf_doc();
	text.pop_back();
	text.reserve(text.size() + member.size() + n + 8);
	text += ",\"" + member + "\":\"";
	text.append(n, 'a');
	text += "\"}";
	return text;
}
} // namespace

TEST(GltfHostileInput, EndsInOneRuntimeError)
{
	const std::string deep = std::string(100000, '[') + std::string(100000, ']');
	const std::string deepObject = gltf_doc(R"("x":)" + std::string(100000, '[') + std::string(100000, ']'));
	std::string nulls = gltf_doc(R"("nodes":[)");
	nulls.pop_back();
	for (int i = 0; i < 1000000; ++i)
		nulls += i ? ",null" : "null";
	nulls += "]}";
	const std::string longString = gltfDocWithLongString("asset2", 50u << 20);
	const std::vector<std::pair<const char *, std::string>> inputs = {
			{"nested 100000 deep", deep},
			{"nested 100000 deep inside a member", deepObject},
			{"a million nulls", nulls},
			{"non-UTF-8 bytes outside strings", "{\xff\"asset\":{\"version\":\"2.0\"}}"},
			{"1e308 as an index", gltf_doc(R"("scene":1e308)")},
			{"a NUL byte inside the root", std::string("{\"asset\":{\"version\":\"2.0\"}\0}", 28)},
	};
	for (const auto &[what, text] : inputs) {
		const GltfOutcome o = gltf_text_outcome(text);
		EXPECT_EQ(o.kind, GltfErrorKind::Runtime) << what << ": " << o;
	}
	// A 50 MB string in an unknown member is read and ignored.
	EXPECT_EQ(gltf_text_outcome(longString), k_gltf_ok);
	// -0 in an integer field reads as 0.
	EXPECT_EQ(*read_gltf_text(gltf_doc(R"("scene":-0,"scenes":[{}])")).scene, 0u);
	EXPECT_EQ(*read_gltf_text(gltf_doc(R"("scene":-0.0,"scenes":[{}])")).scene, 0u);
	// Strings keep the bytes the file gives, valid UTF-8 or not.
	EXPECT_EQ(read_gltf_text("{\"asset\":{\"version\":\"\xff\xc0\x80\"}}").asset.version, "\xff\xc0\x80");
	// With jsoncpp's defaults, bytes after the root are not read.
	EXPECT_EQ(gltf_text_outcome(gltf_doc() + std::string("\0\xff", 2)), k_gltf_ok);
	// A byte order mark before a document: jsoncpp's defaults skip it.
	EXPECT_EQ(gltf_text_outcome("\xef\xbb\xbf" + gltf_doc()), k_gltf_ok);
}

namespace
{
// The process's address space in bytes.
size_t gltfAddressSpaceInUse()
{
	std::ifstream statm("/proc/self/statm");
	size_t pages = 0;
	statm >> pages;
	return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}
} // namespace

TEST(GltfHostileInput, MemoryExhaustionIsTooLargeNotAnAllocationFailure)
{
#if defined(VX_TEST_ASAN) || defined(VX_TEST_TSAN)
	GTEST_SKIP() << "a sanitizer's own mappings need the address space this test takes away";
#else
	// A 128 MB string needs as much again and more once parsed; a child process
	// whose address space cannot grow by that much reads it.
	const std::string text = gltfDocWithLongString("pad", 128u << 20);
	const pid_t child = ::fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		const rlim_t limit = gltfAddressSpaceInUse() + (32u << 20);
		const rlimit rl{limit, limit};
		if (::setrlimit(RLIMIT_AS, &rl) != 0)
			::_exit(3);
		int code = 1;
		try {
			read_gltf_text(text);
		} catch (const std::runtime_error &e) {
			code = std::string(e.what()) == "too large" ? 0 : 1;
		} catch (const std::bad_alloc &) {
			code = 2;
		} catch (...) {
			code = 1;
		}
		::_exit(code);
	}
	int status = 0;
	ASSERT_EQ(::waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status)) << "the reader ended the process";
	EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another outcome, 2: the allocation failure escaped";
#endif
}
