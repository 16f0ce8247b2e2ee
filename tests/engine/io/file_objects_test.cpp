// The five file objects on real files and memory blocks: the position rules
// at the ends, windows onto another file, the free-when-dropped flag (LSan
// reports a block that is not freed), and truncating versus appending
// writes checked with cmp.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/io/read_files.h"
#include "engine/io/write_files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace engine
{
namespace
{

const char k_ten_bytes[] = "0123456789";

// One step on a file of 10 bytes: a read of Count bytes or a seek.
struct MemoryStep
{
	enum Kind { Read, Seek, SeekRelative } kind;
	long arg;
	long result; // bytes moved, or 1/0 for a seek's true/false
	long pos_after;
};

const MemoryStep k_memory_steps[] = {
	{MemoryStep::Seek, 8, 1, 8},
	{MemoryStep::Read, 5, 2, 10},
	{MemoryStep::Read, 5, 0, 10},
	{MemoryStep::Seek, 10, 1, 10},
	{MemoryStep::Seek, 11, 0, 10},
	{MemoryStep::SeekRelative, -11, 0, 10},
	{MemoryStep::SeekRelative, -10, 1, 0},
	{MemoryStep::Seek, -1, 0, 0},
	{MemoryStep::Seek, LONG_MAX, 0, 0},
	{MemoryStep::Seek, LONG_MIN, 0, 0},
	{MemoryStep::Seek, 4, 1, 4},
	{MemoryStep::SeekRelative, LONG_MAX, 0, 4},
	{MemoryStep::SeekRelative, LONG_MIN, 0, 4},
	{MemoryStep::Read, 3, 3, 7},
};

template <class File, class Transfer>
void run_memory_steps(File *file, Transfer transfer)
{
	for (const MemoryStep &step : k_memory_steps) {
		SCOPED_TRACE(testing::Message() << "step kind " << step.kind << " arg " << step.arg);
		long result;
		if (step.kind == MemoryStep::Read)
			result = static_cast<long>(transfer(file, static_cast<size_t>(step.arg)));
		else
			result = file->seek(step.arg, step.kind == MemoryStep::SeekRelative) ? 1 : 0;
		EXPECT_EQ(result, step.result);
		EXPECT_EQ(file->getPos(), step.pos_after);
	}
}

TEST(MemoryFileTest, ReadFilePositionRulesAtTheEnds)
{
	io::IReadFile *file = io::createMemoryReadFile(k_ten_bytes, 10, "ten", false);
	EXPECT_EQ(file->getSize(), 10);
	EXPECT_EQ(file->getType(), io::ERFT_MEMORY_READ_FILE);
	char got[16] = {};
	run_memory_steps(file, [&](io::IReadFile *f, size_t n) { return f->read(got, n); });
	EXPECT_EQ(std::string(got, 3), "456");
	file->drop();
}

TEST(MemoryFileTest, WriteFileFollowsTheSameRules)
{
	char block[10];
	std::memset(block, '.', sizeof(block));
	io::IWriteFile *file = io::createMemoryWriteFile(block, 10, "ten", false);
	run_memory_steps(file, [&](io::IWriteFile *f, size_t n) { return f->write("abcdefgh", n); });
	EXPECT_EQ(std::string(block, 10), "....abc.ab");
	EXPECT_TRUE(file->flush());
	file->drop();
}

TEST(MemoryFileTest, HostileSizesMoveNothing)
{
	char block[10] = {};
	char out[10];
	// SIZE_MAX is -1 as the signed count: nothing is read.
	io::IReadFile *file = io::createMemoryReadFile(block, 10, "b", false);
	ASSERT_TRUE(file->seek(3));
	EXPECT_EQ(file->read(out, SIZE_MAX), 0u);
	EXPECT_EQ(file->getPos(), 3);
	file->drop();

	// No block, or a length that does not fit 32 bits: an empty file.
	struct BadBlock
	{
		const char *what;
		const void *memory;
		long length;
	};
	const BadBlock bad[] = {
		{"null block", nullptr, 10},
		{"negative length", block, -5},
		{"length over 2^31", block, (1L << 31) + 10},
	};
	for (const BadBlock &b : bad) {
		SCOPED_TRACE(b.what);
		io::IReadFile *reader = io::createMemoryReadFile(b.memory, b.length, "bad", false);
		EXPECT_EQ(reader->read(out, 4), 0u);
		EXPECT_FALSE(reader->seek(1));
		EXPECT_EQ(reader->getPos(), 0);
		reader->drop();
		io::IWriteFile *writer = io::createMemoryWriteFile(const_cast<void *>(b.memory), b.length, "bad", false);
		EXPECT_EQ(writer->write("abcd", 4), 0u);
		EXPECT_EQ(writer->getPos(), 0);
		writer->drop();
	}
}

TEST(MemoryFileTest, DeleteWhenDroppedFlagDecidesWhoFreesTheBlock)
{
	// With the flag the file frees it (LeakSanitizer would report it
	// otherwise); a grab keeps it alive past the first drop.
	char *owned = new char[8];
	std::memcpy(owned, "payload", 8);
	io::IReadFile *file = io::createMemoryReadFile(owned, 8, "owned", true);
	file->grab();
	file->drop();
	char out[8];
	EXPECT_EQ(file->read(out, 8), 8u);
	EXPECT_STREQ(out, "payload");
	file->drop();

	char *kept = new char[8];
	std::memcpy(kept, "survive", 8);
	io::IWriteFile *writer = io::createMemoryWriteFile(kept, 8, "kept", false);
	writer->drop();
	EXPECT_STREQ(kept, "survive"); // AddressSanitizer: still ours
	delete[] kept;
}

class DiskFileTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		std::string thousand;
		for (int i = 0; i < 1000; ++i)
			thousand.push_back(static_cast<char>(i % 251));
		dir.write("thousand.bin", thousand);
		content = thousand;
	}
	vxtest::TempDir dir;
	std::string content;
};

TEST_F(DiskFileTest, ReadFileOpensOnlyReadableFiles)
{
	EXPECT_EQ(io::CReadFile::createReadFile(""), nullptr);
	EXPECT_EQ(io::CReadFile::createReadFile(dir.file("missing.bin").c_str()), nullptr);
	// A folder opens in the C library but is no file.
	EXPECT_EQ(io::CReadFile::createReadFile(dir.path().c_str()), nullptr);
	// A NUL inside the name must not open the shorter name.
	const std::string with_nul = dir.file("thousand.bin") + std::string("\0.png", 5);
	EXPECT_EQ(io::CReadFile::createReadFile(io::path(with_nul)), nullptr);

	io::IReadFile *file = io::CReadFile::createReadFile(dir.file("thousand.bin").c_str());
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->getSize(), 1000);
	EXPECT_EQ(file->getPos(), 0);
	EXPECT_EQ(file->getType(), io::ERFT_READ_FILE);
	EXPECT_EQ(file->getFileName(), io::path(dir.file("thousand.bin")));
	char buf[16];
	ASSERT_TRUE(file->seek(995));
	EXPECT_EQ(file->read(buf, 16), 5u);
	EXPECT_EQ(std::string(buf, 5), content.substr(995));
	EXPECT_EQ(file->read(buf, 16), 0u);
	ASSERT_TRUE(file->seek(-10, true));
	EXPECT_EQ(file->getPos(), 990);
	file->drop();
}

TEST_F(DiskFileTest, WindowShowsOnlyItsAreaOfTheFile)
{
	io::IReadFile *disk = io::CReadFile::createReadFile(dir.file("thousand.bin").c_str());
	ASSERT_NE(disk, nullptr);
	io::IReadFile *window = io::createLimitReadFile("window", disk, 100, 50);
	EXPECT_EQ(disk->getReferenceCount(), 2);
	EXPECT_EQ(window->getSize(), 50);
	EXPECT_EQ(window->getType(), io::ERFT_LIMIT_READ_FILE);

	char buf[80];
	EXPECT_EQ(window->read(buf, 80), 50u);
	EXPECT_EQ(std::string(buf, 50), content.substr(100, 50));
	EXPECT_EQ(window->getPos(), 50);
	EXPECT_EQ(window->read(buf, 80), 0u);

	struct WindowSeek
	{
		long offset;
		bool relative;
		long pos_after;
	};
	const WindowSeek seeks[] = {
		{-5, false, 0}, {70, false, 50}, {20, false, 20}, {-30, true, 0},
		{10, true, 10}, {LONG_MAX, true, 50}, {LONG_MIN, true, 0}, {LONG_MAX, false, 50},
	};
	for (const WindowSeek &s : seeks) {
		SCOPED_TRACE(testing::Message() << "seek " << s.offset << (s.relative ? " relative" : ""));
		EXPECT_TRUE(window->seek(s.offset, s.relative));
		EXPECT_EQ(window->getPos(), s.pos_after);
	}

	// A read from inside goes to the underlying file at the right place,
	// wherever that file stood.
	window->seek(45);
	disk->seek(0);
	EXPECT_EQ(window->read(buf, 10), 5u);
	EXPECT_EQ(std::string(buf, 5), content.substr(145, 5));
	// SIZE_MAX as a 32-bit count is -1: nothing.
	window->seek(0);
	EXPECT_EQ(window->read(buf, SIZE_MAX), 0u);
	EXPECT_EQ(window->getPos(), 0);

	window->drop();
	EXPECT_EQ(disk->getReferenceCount(), 1);
	disk->drop();
}

TEST_F(DiskFileTest, WindowsThatCannotShowAnythingReadNothing)
{
	io::IReadFile *disk = io::CReadFile::createReadFile(dir.file("thousand.bin").c_str());
	ASSERT_NE(disk, nullptr);
	struct EmptyWindow
	{
		const char *what;
		io::IReadFile *file;
		long start;
		long size;
	};
	const EmptyWindow windows[] = {
		{"no file", nullptr, 0, 10},
		{"negative start", disk, -10, 20},
		{"negative size", disk, 10, -20},
		{"beyond 32 bits", disk, LONG_MAX - 5, 100},
		{"past the file's end", disk, 2000, 100},
	};
	char buf[16];
	for (const EmptyWindow &w : windows) {
		SCOPED_TRACE(w.what);
		io::IReadFile *window = io::createLimitReadFile("w", w.file, w.start, w.size);
		EXPECT_EQ(window->read(buf, sizeof(buf)), 0u);
		EXPECT_EQ(window->getPos(), 0);
		window->drop();
	}
	disk->drop();
}

TEST_F(DiskFileTest, WriteFileTruncatesOrAppendsAsAsked)
{
	dir.write("old.txt", "old content;");
	dir.write("expected_truncated.txt", "new");
	dir.write("expected_appended.txt", "old content;new");
	dir.write("truncated.txt", "old content;");
	dir.write("appended.txt", "old content;");

	struct WriteCase
	{
		const char *name;
		bool append;
		const char *expected;
	};
	const WriteCase cases[] = {
		{"truncated.txt", false, "expected_truncated.txt"},
		{"appended.txt", true, "expected_appended.txt"},
	};
	for (const WriteCase &c : cases) {
		SCOPED_TRACE(c.name);
		io::IWriteFile *file = io::CWriteFile::createWriteFile(dir.file(c.name).c_str(), c.append);
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(file->getPos(), 0);
		// Even after a seek to the start, appending writes go to the end.
		EXPECT_TRUE(file->seek(0));
		EXPECT_EQ(file->write("new", 3), 3u);
		EXPECT_TRUE(file->flush());
		file->drop();
		const vxtest::ProcessResult cmp =
				vxtest::run_process("cmp", {dir.file(c.name), dir.file(c.expected)});
		EXPECT_TRUE(cmp.exited && cmp.exit_status == 0) << cmp.out << cmp.err;
	}

	EXPECT_EQ(io::CWriteFile::createWriteFile("", false), nullptr);
	EXPECT_EQ(io::CWriteFile::createWriteFile(dir.file("no/such/folder.txt").c_str(), false), nullptr);
	EXPECT_EQ(io::CWriteFile::createWriteFile(dir.path().c_str(), true), nullptr);
}

} // namespace
} // namespace engine
