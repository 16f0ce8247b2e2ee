// Image names found in the user's texture packs, their sub-folders and the
// base pack; the caches of answers and folders; names from remote texture
// strings that would leave the packs.
#include <gtest/gtest.h>

#include <string>

#include "client/textures/texture_paths.h"
#include "tests/client/textures/texture_path_fixture.h"

namespace
{

TEST(TexturePathLookup, PacksInOrderThenSubFoldersThenBasePack)
{
	vxtest::TexturePackTree tree;
	const std::string stone_a = tree.plant("A/stone.png");
	tree.plant("B/stone.png");
	const std::string only_sub = tree.plant("B/sub/deeper/only_sub.png");
	tree.plant("B/_hidden/hidden.png");
	tree.plant("B/.dot/dotted.png");
	const std::string wool = tree.plant("A/wool.png");
	tree.plant("share/textures/base/pack/wool.tga");
	const std::string base_only = tree.plant("share/textures/base/pack/base_only.png");
	const std::string jpeg = tree.plant("B/photo.jpg");

	struct LookupRow
	{
		const char *name;
		std::string expected;
		bool base_pack;
	};
	const LookupRow rows[] = {
		{"stone.png", stone_a, false},
		{"only_sub.png", only_sub, false},
		{"hidden.png", "", false},
		{"dotted.png", "", false},
		{"wool.tga", wool, false},     // .png is tried first, and A before the base pack
		{"wool", wool, false},
		{"photo.png", jpeg, false},
		{"base_only.png", base_only, true},
		{"missing.png", "", false},
	};
	// Twice: the second round is answered from the cache, with the same
	// base-pack flag.
	for (int round = 0; round < 2; ++round) {
		for (const LookupRow &row : rows) {
			bool is_base_pack = !row.base_pack;
			EXPECT_EQ(getTexturePath(row.name, &is_base_pack), row.expected) << row.name << " round " << round;
			EXPECT_EQ(is_base_pack, row.base_pack) << row.name << " round " << round;
		}
	}
}

TEST(TexturePathLookup, CachedAnswersDoNotTouchTheDisk)
{
	vxtest::TexturePackTree tree;
	tree.plant("A/present.png");
	for (const char *name : {"missing.png", "present.png"}) {
		const std::string first = getTexturePath(name);
		const unsigned long long probes = texturePathProbeCount();
		EXPECT_EQ(getTexturePath(name), first) << name;
		EXPECT_EQ(texturePathProbeCount(), probes) << name;
	}
	// A miss stays a miss until the cache is cleared, which also forgets
	// the folder list.
	const std::string late = tree.plant("A/missing.png");
	EXPECT_EQ(getTexturePath("missing.png"), "");
	fs::CreateAllDirs(tree.file("C"));
	const std::string in_c = tree.plant("C/new_pack.png");
	g_settings->set("texture_path", tree.packA() + ";;" + tree.file("C") + ";" + tree.file("no_such_folder"));
	EXPECT_EQ(getTexturePath("new_pack.png"), "");
	clearTextureNameCache();
	EXPECT_EQ(getTexturePath("missing.png"), late);
	EXPECT_EQ(getTexturePath("new_pack.png"), in_c);
}

// Names come from texture strings a server sends: nothing may lead the
// lookup out of the packs.
TEST(TexturePathLookup, NamesThatWouldLeaveThePacksAreRefused)
{
	vxtest::TexturePackTree tree;
	tree.plant("escape.png"); // one level above pack A
	tree.plant("A/a/b.png");
	tree.plant("share/textures/escape_base.png");
	const std::string names[] = {"../escape.png", "..\\escape.png", "a/b.png", "/etc/passwd",
		tree.file("escape.png"), "C:x.png", "../textures/escape_base.png", "..", ".", "",
		std::string("b.png\0../x", 10)};
	for (const std::string &name : names) {
		const unsigned long long probes = texturePathProbeCount();
		bool is_base_pack = true;
		EXPECT_EQ(getTexturePath(name, &is_base_pack), "") << name;
		EXPECT_FALSE(is_base_pack) << name;
		EXPECT_EQ(texturePathProbeCount(), probes) << "probed for " << name;
		EXPECT_FALSE(isSafeImageName(name)) << name;
	}
	for (const char *name : {"stone.png", "a..b.png", "default_dirt.png^[crack", ".hidden.png"})
		EXPECT_TRUE(isSafeImageName(name)) << name;
}

TEST(ImagePathProbe, EndingsInTheirOrder)
{
	vxtest::TempDir dir;
	for (const char *name : {"grass.png", "grass.jpg", "only.tga", "odd.bmp.jpg"})
		vxtest::write_file(dir.file(name), "");
	fs::CreateAllDirs(dir.file("folder.png"));
	struct ProbeRow
	{
		const char *asked;
		const char *found; // "" for none
	};
	const ProbeRow rows[] = {
		{"grass.jpg", "grass.png"},
		{"grass.tga", "grass.png"},
		{"grass", "grass.png"},
		{"only.png", "only.tga"},
		{"odd.bmp", "odd.bmp.jpg"},
		{"only.TGA", ""},
		{"folder", "folder.png"}, // a folder answers like a file
		{"absent.png", ""},
	};
	for (const ProbeRow &row : rows) {
		const std::string expected = *row.found ? dir.file(row.found) : "";
		EXPECT_EQ(getImagePath(dir.file(row.asked)), expected) << row.asked;
	}
}

} // namespace
