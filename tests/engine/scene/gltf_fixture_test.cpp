// The glTF reader over the fixtures of the independent writer
// tests/tools/gltf_fixtures.py (text files and the .glb twins of its own
// container code), and over .glb files that Assimp exported from the same
// documents. Every file must give the outcome the writer put in its
// manifest. tests/tools/gltf_referee.py holds the same fixtures against the
// Khronos validator and Assimp's importer.
#include <gtest/gtest.h>

#include <json/reader.h>

#include "tests/engine/scene/gltf_test_support.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{
using namespace engine::gltfdoc;
using namespace vxtest;

struct GltfFixtureSet
{
	TempDir dir;
	Json::Value manifest;

	GltfFixtureSet()
	{
		const ProcessResult r = run_process(python3_path(),
				{source_dir() + "/tests/tools/gltf_fixtures.py", dir.path()});
		if (!r.exited || r.exit_status != 0)
			throw std::runtime_error("fixture writer failed: " + r.err);
		manifest = gltf_json(dir.read("manifest.json"));
	}
};

GltfOutcome gltfFileOutcome(const std::string &path)
{
	const std::string bytes = read_file(path);
	const bool container = path.size() > 4 && path.compare(path.size() - 4, 4, ".glb") == 0;
	return gltf_outcome([&] {
		const auto *data = reinterpret_cast<const engine::u8 *>(bytes.data());
		if (container)
			readGlb(data, bytes.size(), uriError);
		else
			readGlTF(data, bytes.size(), uriError);
	});
}

GltfOutcome gltfExpected(const Json::Value &entry)
{
	const std::string expect = entry["expect"].asString();
	if (expect == "document")
		return k_gltf_ok;
	const std::string kind = entry["kind"].asString();
	const GltfErrorKind k = kind == "out-of-range" ? GltfErrorKind::OutOfRange
			: kind == "bad-optional"               ? GltfErrorKind::BadOptional
												   : GltfErrorKind::Runtime;
	return {k, expect};
}

} // namespace

TEST(GltfFixtures, EveryFixtureGivesItsManifestOutcome)
{
	const GltfFixtureSet set;
	ASSERT_GT(set.manifest.size(), 20u);
	for (const Json::Value &entry : set.manifest) {
		const std::string file = entry["file"].asString();
		EXPECT_EQ(gltfFileOutcome(set.dir.file(file)), gltfExpected(entry))
				<< file << "\n" << set.dir.read(file).substr(0, 4000);
	}
}

TEST(GltfFixtures, TwinsReadAlike)
{
	const GltfFixtureSet set;
	for (const std::string name : {"triangle", "textured_triangle", "skinned_and_animated"}) {
		const std::string text = set.dir.read(name + ".gltf");
		const std::string bin = set.dir.read(name + ".glb");
		const GlTF a = read_gltf_text(text);
		const GlTF b = readGlb(reinterpret_cast<const engine::u8 *>(bin.data()), bin.size(), uriError);
		ASSERT_TRUE(a.buffers && b.buffers) << name;
		EXPECT_EQ(a.buffers->at(0).data, b.buffers->at(0).data) << name;
		EXPECT_EQ(a.accessors->size(), b.accessors->size()) << name;
	}
	const GlTF skin = read_gltf_text(set.dir.read("skinned_and_animated.gltf"));
	EXPECT_EQ(skin.skins->at(0).joints, (std::vector<engine::u64>{1, 2}));
	EXPECT_EQ(skin.animations->at(0).channels[0].target.path, AnimationChannelTarget::Path::ROTATION);
	const auto &trs = std::get<Node::TRS>(skin.nodes->at(2).transform);
	EXPECT_EQ(trs.scale, (std::array<double, 3>{1, 2, 1}));
}

TEST(GltfFixtures, AssimpExportsReadAsDocuments)
{
	// A second maker of containers: Assimp's own glTF 2 binary writer.
	const GltfFixtureSet set;
	for (const std::string name : {"triangle", "textured_triangle", "skinned_and_animated"}) {
		const std::string out = set.dir.file(name + ".assimp.glb");
		const ProcessResult r = run_process("/usr/bin/env",
				{"assimp", "export", set.dir.file(name + ".gltf"), out, "-fglb2"});
		ASSERT_TRUE(r.exited && r.exit_status == 0) << "assimp export of " << name << ": " << r.err
				<< " (Debian assimp-utils)";
		EXPECT_EQ(gltfFileOutcome(out), k_gltf_ok) << name;
		const std::string bytes = read_file(out);
		const GlTF doc = readGlb(reinterpret_cast<const engine::u8 *>(bytes.data()), bytes.size(), uriError);
		EXPECT_TRUE(doc.meshes && doc.buffers) << name;
	}
}
