#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/system/filesys.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

// Builds an archive with Python's zipfile: each (name, content) pair becomes
// one entry, in order, names exactly as given.
void make_zip(const std::string &path,
		const std::vector<std::pair<std::string, std::string>> &entries,
		bool deflate = false)
{
	std::string spec;
	for (const auto &e : entries)
		spec += std::to_string(e.first.size()) + " " + std::to_string(e.second.size()) +
				"\n" + e.first + e.second;
	vxtest::TempDir tmp;
	tmp.write("spec", spec);
	const vxtest::ProcessResult r = vxtest::run_process("/usr/bin/python3", {"-c", R"(
import sys, zipfile, warnings
warnings.simplefilter('ignore')
data = open(sys.argv[1], 'rb').read()
method = zipfile.ZIP_DEFLATED if sys.argv[3] == '1' else zipfile.ZIP_STORED
with zipfile.ZipFile(sys.argv[2], 'w', method) as z:
    pos = 0
    while pos < len(data):
        nl = data.index(b'\n', pos)
        n, m = map(int, data[pos:nl].split()); pos = nl + 1
        name = data[pos:pos + n].decode('utf-8'); pos += n
        content = data[pos:pos + m]; pos += m
        info = zipfile.ZipInfo(name)
        info.compress_type = method
        z.writestr(info, content)
)", tmp.file("spec"), path, deflate ? "1" : "0"});
	ASSERT_EQ(r.exit_status, 0) << r.err;
}

std::vector<std::string> tree(const std::string &root)
{
	std::vector<std::string> all;
	fs::GetRecursiveSubPaths(root, all, true, "");
	for (std::string &p : all)
		p = p.substr(root.size() + 1) + (fs::IsDir(p) ? "/" : "");
	std::sort(all.begin(), all.end());
	return all;
}

} // namespace

TEST(FsZip, ExtractsEverythingButEntriesLeadingOutside)
{
	vxtest::TempDir dir;
	const std::string zip = dir.file("in.zip");
	make_zip(zip, {
		{"../x", "escape1"},
		{"a/../../x", "escape2"},
		{"../DEST/x", "escape3"},
		{"../dest2/x", "escape4"},
		{"/abs/x", "absolute"},
		{"dup.txt", "first"},
		{"dup.txt", "second"},
		{"empty.txt", ""},
		{"a/", ""},
		{"a/b.txt", "B"},
		{"./c/../d.txt", "D"},
	});
	dir.write("dest/old.txt", "stays");
	vxtest::LogCapture warnings(LL_WARNING);
	ASSERT_TRUE(fs::extractZipFile(zip.c_str(), dir.file("dest")));

	EXPECT_EQ(tree(dir.file("dest")), (std::vector<std::string>{
			"a/", "a/b.txt", "abs/", "abs/x", "d.txt", "dup.txt", "empty.txt", "old.txt"}));
	EXPECT_EQ(dir.read("dest/dup.txt"), "second");
	EXPECT_EQ(dir.read("dest/empty.txt"), "");
	EXPECT_EQ(dir.read("dest/old.txt"), "stays");
	EXPECT_EQ(dir.read("dest/abs/x"), "absolute");
	EXPECT_EQ(tree(dir.path()).size(), tree(dir.file("dest")).size() + 2) << "nothing outside";
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"fs::extractZipFile(): refusing to extract file: \"../x\"",
			"fs::extractZipFile(): refusing to extract file: \"a/../../x\"",
			"fs::extractZipFile(): refusing to extract file: \"../DEST/x\"",
			"fs::extractZipFile(): refusing to extract file: \"../dest2/x\"",
	}));
}

TEST(FsZip, BadDestinationAndArchive)
{
	vxtest::TempDir dir;
	const std::string zip = dir.file("in.zip");
	make_zip(zip, {{"f", "x"}});
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(fs::extractZipFile(zip.c_str(), "a/../.."));
	EXPECT_FALSE(fs::extractZipFile(dir.file("missing.zip").c_str(), dir.file("out")));
	dir.write("garbage.zip", "this is not an archive");
	EXPECT_FALSE(fs::extractZipFile(dir.file("garbage.zip").c_str(), dir.file("out")));
	const auto lines = warnings.lines();
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "fs::extractZipFile(): failed, invalid destination received");
	EXPECT_EQ(lines[1].rfind("fs::extractZipFile(): unable to open archive: ", 0), 0u);
	EXPECT_EQ(lines[2].rfind("fs::extractZipFile(): unable to open archive: ", 0), 0u);
	EXPECT_FALSE(fs::PathExists(dir.file("out")));

	make_zip(dir.file("none.zip"), {});
	EXPECT_TRUE(fs::extractZipFile(dir.file("none.zip").c_str(), dir.file("out")));
}

TEST(FsZip, EntryWithoutNameStops)
{
	vxtest::TempDir dir;
	make_zip(dir.file("in.zip"), {{"first.txt", "1"}, {"", "nameless"}, {"later.txt", "2"}});
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(fs::extractZipFile(dir.file("in.zip").c_str(), dir.file("dest")));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"fs::extractZipFile(): entry has no valid name"}));
	EXPECT_EQ(tree(dir.file("dest")), (std::vector<std::string>{"first.txt"}));
}

namespace
{
// Random-looking content that deflate cannot shrink much.
std::string noise(size_t n)
{
	std::string s(n, '\0');
	u32 x = 12345;
	for (char &c : s) {
		x = x * 1103515245u + 12345u;
		c = (char)(x >> 16);
	}
	return s;
}

// Offset of the entry's data in a stored archive: after its local header.
size_t find_data(const std::string &zip, const std::string &name)
{
	return zip.find(name) + name.size();
}
} // namespace

TEST(FsZip, CorruptOrTruncatedDataLeavesNoHalfWrittenFile)
{
	vxtest::TempDir dir;
	const std::string big = noise(200000);
	make_zip(dir.file("in.zip"), {{"good.txt", "fine"}, {"big.bin", big}}, true);
	std::string bytes = dir.read("in.zip");

	// Damage the middle of big.bin's compressed data.
	std::string corrupt = bytes;
	const size_t mid = find_data(bytes, "big.bin") + 100000;
	for (size_t i = 0; i < 64; i++)
		corrupt[mid + i] = (char)~corrupt[mid + i];
	dir.write("corrupt.zip", corrupt);
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(fs::extractZipFile(dir.file("corrupt.zip").c_str(), dir.file("d1")));
	EXPECT_EQ(tree(dir.file("d1")), (std::vector<std::string>{"good.txt"}));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"fs::extractZipFile(): failed to read: big.bin"}));

	// Cut off: the directory at the end is gone, nothing is written.
	dir.write("short.zip", bytes.substr(0, bytes.size() / 2));
	EXPECT_FALSE(fs::extractZipFile(dir.file("short.zip").c_str(), dir.file("d2")));
	EXPECT_FALSE(fs::PathExists(dir.file("d2")));
}

TEST(FsZip, HugeDeclaredSizeFailsWithoutAllocatingIt)
{
	vxtest::TempDir dir;
	make_zip(dir.file("in.zip"), {{"small.bin", std::string(1000, 'z')}}, true);
	std::string bytes = dir.read("in.zip");
	// Claim 2 GiB uncompressed in the local header (offset 22) and the
	// central directory entry (offset 24).
	const auto patch = [&](size_t at) {
		bytes[at] = 0;
		bytes[at + 1] = 0;
		bytes[at + 2] = 0;
		bytes[at + 3] = (char)0x7f;
	};
	patch(22);
	patch(bytes.find("PK\x01\x02") + 24);
	dir.write("huge.zip", bytes);
	vxtest::LogCapture warnings(LL_WARNING);
	EXPECT_FALSE(fs::extractZipFile(dir.file("huge.zip").c_str(), dir.file("dest")));
	EXPECT_FALSE(fs::PathExists(dir.file("dest/small.bin")));
	EXPECT_EQ(warnings.lines(), (std::vector<std::string>{
			"fs::extractZipFile(): failed to read: small.bin"}));
}
