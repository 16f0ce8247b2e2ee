#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/encoding/compression.h"
#include "base/system/exceptions.h"
#include "tests/support/bytes.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

using vxtest::bytes;

// Map-block-like payload: mostly one value, some variety.
std::string sample_data(size_t size, unsigned seed = 1)
{
	std::mt19937 rng(seed);
	std::string s(size, '\0');
	for (size_t i = 0; i < size; i++)
		s[i] = (rng() % 8 == 0) ? (char)(rng() & 0xFF) : 'a';
	return s;
}

std::string noise(size_t size, unsigned seed = 2)
{
	std::mt19937 rng(seed);
	std::string s(size, '\0');
	for (char &c : s)
		c = (char)(rng() & 0xFF);
	return s;
}

std::string compressed(std::string_view data, u8 version, int level = -1)
{
	std::ostringstream os;
	compress(data, os, version, level);
	return os.str();
}

// Decompresses what the stream holds; returns the output and the error
// ("" when none). rest receives what stayed unread in the stream.
struct Outcome
{
	std::string out, error, rest;
};

Outcome run_decompress(const std::string &input, const std::function<void(std::istream &, std::ostream &)> &f)
{
	std::istringstream is(input);
	std::ostringstream os;
	Outcome o;
	try {
		f(is, os);
	} catch (const SerializationError &e) {
		o.error = e.what();
	}
	o.out = os.str();
	is.clear();
	std::ostringstream rest;
	rest << is.rdbuf();
	o.rest = rest.str();
	return o;
}

Outcome by_version(const std::string &input, u8 version, u64 max_size = 0)
{
	return run_decompress(input, [&](std::istream &is, std::ostream &os) {
		decompress(is, os, version, max_size);
	});
}

const char *PYTHON = "/usr/bin/python3";

} // namespace

TEST(Compression, VersionChoosesTheMethod)
{
	const std::string data(10000, '\0');
	EXPECT_EQ(compressed(data, 29).substr(0, 4), bytes({0x28, 0xB5, 0x2F, 0xFD})); // zstd magic
	for (u8 v : {28, 11}) {
		const std::string z = compressed(data, v);
		EXPECT_EQ((u8)z[0], 0x78) << "zlib header for version " << (int)v;
		EXPECT_EQ(((u8)z[0] * 256 + (u8)z[1]) % 31, 0);
	}
	EXPECT_EQ(compressed(data, 10).substr(0, 4), bytes({0, 0, 0x27, 0x10}));
}

TEST(Compression, RoundTripLeavesTheStreamAfterTheData)
{
	const std::vector<std::string> payloads = {
		std::string(10000, '\0'), sample_data(20000), noise(16384), noise(16385),
		noise(100000), sample_data(1), noise(65536 * 2 + 7),
	};
	for (u8 version : {29, 28, 11, 10}) {
		for (int level : {-1, 0, 9}) {
			for (const std::string &data : payloads) {
				SCOPED_TRACE(testing::Message() << "version " << (int)version
						<< " level " << level << " size " << data.size());
				const Outcome o = by_version(compressed(data, version, level) + "TAIL", version);
				EXPECT_EQ(o.error, "");
				EXPECT_TRUE(o.out == data);
				EXPECT_EQ(o.rest, "TAIL");
			}
		}
	}
}

TEST(Compression, RunLengthCode)
{
	const std::string data = std::string(300, 'A') + "B";
	EXPECT_EQ(compressed(data, 10), bytes({0, 0, 1, 0x2D, 0xFF, 0x41, 0x2B, 0x41, 0x00, 0x42}));
	EXPECT_EQ(compressed("", 10), "");

	struct Case
	{
		const char *name;
		std::string input;
		u64 max_size;
		std::string out, error;
	};
	const Case cases[] = {
		{"empty", "", 0, "", "decompress: stream ended halfway"},
		{"total inside header", bytes({0, 0}), 0, "", "decompress: stream ended halfway"},
		{"half a pair", bytes({0, 0, 0, 2, 1}), 0, "", "decompress: stream ended halfway"},
		// Overshooting pairs read on until the input ends.
		{"overshoot", bytes({0, 0, 0, 3, 4, 'x'}), 0, "xxxxx", "decompress: stream ended halfway"},
		{"exact", bytes({0, 0, 0, 3, 1, 'x', 0, 'y'}), 3, "xxy", ""},
		// A forged total is refused before anything is written.
		{"total over bound", bytes({0xFF, 0xFF, 0xFF, 0xFF, 255, 'x'}), 1000, "",
			"decompress: output exceeds the limit of 1000 bytes"},
		{"overshoot past bound", bytes({0, 0, 0, 3, 1, 'x', 255, 'y'}), 4, "xx",
			"decompress: output exceeds the limit of 4 bytes"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const Outcome o = by_version(c.input, 10, c.max_size);
		EXPECT_EQ(o.out, c.out);
		EXPECT_EQ(o.error, c.error);
	}
}

TEST(Compression, ZlibFailures)
{
	const std::string data = sample_data(100);
	const std::string z = compressed(data, 28);

	// Cut in the middle: an error, not a quietly short result.
	Outcome o = by_version(z.substr(0, z.size() / 2), 28);
	EXPECT_EQ(o.error, "decompressZlib: data ended too early");
	o = by_version("", 28);
	EXPECT_EQ(o.error, "decompressZlib: data ended too early");

	// Stopping at the caller's limit is not a failure.
	o = run_decompress(z, [](std::istream &is, std::ostream &os) { decompressZlib(is, os, 5); });
	EXPECT_EQ(o.error, "");
	EXPECT_EQ(o.out, data.substr(0, 5));

	{
		vxtest::LogCapture debug(LL_NONE);
		o = by_version("\x12\x34garbage", 28);
		EXPECT_EQ(o.error, "decompressZlib: inflate failed");
		EXPECT_EQ(debug.lines(), std::vector<std::string>{"zerr: invalid or incomplete deflate data"});
	}

	// Corrupt deflate data after a sound header: what was decoded stays.
	std::string corrupt = compressed(sample_data(100000), 28);
	corrupt[corrupt.size() / 2] ^= 0x55;
	corrupt[corrupt.size() / 2 + 1] ^= 0x55;
	o = by_version(corrupt, 28);
	EXPECT_NE(o.error, "");
}

TEST(Compression, ZlibRawDeflate)
{
	const std::string data = sample_data(40000);
	std::ostringstream os;
	compressZlib(data, os, 6, true);
	EXPECT_NE((u8)os.str()[0], 0x78);
	const Outcome o = run_decompress(os.str() + "!", [](std::istream &is, std::ostream &out) {
		decompressZlib(is, out, 0, true);
	});
	EXPECT_EQ(o.error, "");
	EXPECT_TRUE(o.out == data);
	EXPECT_EQ(o.rest, "!");
}

TEST(Compression, ZstdFailures)
{
	const std::string data = noise(50000);
	const std::string z = compressed(data, 29);

	Outcome o = by_version(z.substr(0, z.size() - 3), 29);
	EXPECT_EQ(o.error, "decompressZstd: data ended too early");
	o = by_version("", 29);
	EXPECT_EQ(o.error, "decompressZstd: data ended too early");

	vxtest::LogCapture debug(LL_NONE);
	o = by_version("not a zstd frame at all", 29);
	EXPECT_EQ(o.error, "decompressZstd: failed");
	ASSERT_EQ(debug.lines().size(), 1u);
	EXPECT_EQ(debug.lines()[0], "Unknown frame descriptor");
}

TEST(Compression, OutputBoundStopsBombs)
{
	const std::string bomb(8 * 1024 * 1024, '\0');
	for (u8 version : {29, 28, 10}) {
		SCOPED_TRACE((int)version);
		const std::string c = compressed(bomb, version);
		EXPECT_LT(c.size(), bomb.size() / 100);
		const Outcome o = by_version(c, version, 100000);
		EXPECT_NE(o.error.find("output exceeds the limit of 100000 bytes"), std::string::npos) << o.error;
		EXPECT_LE(o.out.size(), 100000u);

		// Exactly at the bound passes.
		const Outcome fit = by_version(compressed(bomb.substr(0, 100000), version) + "x", version, 100000);
		EXPECT_EQ(fit.error, "");
		EXPECT_EQ(fit.out.size(), 100000u);
		EXPECT_EQ(fit.rest, "x");
	}
}

namespace
{
// The same data compressed by each method a peer's input may use.
std::vector<std::pair<CompressionMethod, std::string>> by_each_method(const std::string &data)
{
	std::ostringstream raw(std::ios::binary);
	compressZlib(data, raw, -1, true);
	return {{CompressionMethod::Zstd, compressed(data, 29)},
			{CompressionMethod::Zlib, compressed(data, 28)},
			{CompressionMethod::RawDeflate, raw.str()}};
}
} // namespace

// The one helper every reader of a peer's input uses: every method stops at
// the limit with the reader's name for the data, and a limit of 0 (none) is
// refused rather than taken as "no bound".
TEST(Compression, BoundedHelperNamesWhatWentTooFar)
{
	// Zeros, and text past the size kept while decoding (decoded twice).
	std::string text;
	while (text.size() < (4 << 20) + 100000)
		text += std::to_string(text.size() * 7919 % 100003) + ";";
	for (const std::string &data : {std::string(1 << 20, '\0'), text}) {
		for (const auto &[method, c] : by_each_method(data)) {
			SCOPED_TRACE(testing::Message() << (int)method << " " << data.size());
			EXPECT_TRUE(decompressBounded(c, method, data.size(), "A test block") == data);
			try {
				decompressBounded(c, method, data.size() - 1, "A test block");
				ADD_FAILURE() << "inflated past the limit";
			} catch (const DataLimitError &e) {
				EXPECT_EQ(std::string(e.what()), "A test block inflates beyond its limit of " +
								std::to_string(data.size() - 1) + " bytes");
			}
			EXPECT_THROW(decompressBounded(c, method, 0, "A test block"), SerializationError);
		}
	}
}

// Whole inputs cut short, empty or garbled end in an error, never in the
// part that was decoded: a peer's cut message must not pass as data.
TEST(Compression, BoundedHelperRefusesCutAndBrokenInput)
{
	std::string text;
	for (int i = 0; i < 20000; i++)
		text += std::to_string(i * 7919 % 10007) + ",";
	for (const auto &[method, c] : by_each_method(text)) {
		SCOPED_TRACE((int)method);
		ASSERT_EQ(decompressBounded(c, method, text.size(), "Text"), text);
		for (const std::string &bad : {c.substr(0, c.size() / 2), c.substr(0, c.size() - 1),
					 std::string(), std::string(64, '\x5a')}) {
			SCOPED_TRACE(bad.size());
			EXPECT_THROW(decompressBounded(bad, method, text.size(), "Text"), SerializationError);
		}
	}
}

namespace
{
// A stream that cannot seek and keeps only the last byte it handed out, so
// that putting back more than one byte fails, like a pipe.
class OneByteBuf : public std::streambuf
{
public:
	explicit OneByteBuf(std::string data) : m_data(std::move(data)) {}

protected:
	int_type underflow() override
	{
		if (m_pos >= m_data.size())
			return traits_type::eof();
		m_cur = m_data[m_pos++];
		setg(&m_cur, &m_cur, &m_cur + 1);
		return traits_type::to_int_type(m_cur);
	}

private:
	std::string m_data;
	size_t m_pos = 0;
	char m_cur = 0;
};
} // namespace

TEST(Compression, UnreturnableInputIsReported)
{
	const std::string data = sample_data(1000);
	{
		OneByteBuf buf(compressed(data, 20) + "XY");
		std::istream is(&buf);
		std::ostringstream os;
		vxtest::LogCapture debug(LL_NONE);
		try {
			decompressZlib(is, os);
			FAIL();
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), "decompressZlib: unget failed");
		}
		EXPECT_EQ(debug.lines(), (std::vector<std::string>{"unget #1 failed", "fail=1 bad=1"}));
		EXPECT_TRUE(os.str() == data);
	}
	{
		OneByteBuf buf(compressed(data, 29) + "XY");
		std::istream is(&buf);
		std::ostringstream os;
		try {
			decompressZstd(is, os);
			FAIL();
		} catch (const SerializationError &e) {
			EXPECT_STREQ(e.what(), "decompressZstd: unget failed");
		}
	}
	{
		// Nothing to put back: the stream ends with the data.
		OneByteBuf buf(compressed(data, 29));
		std::istream is(&buf);
		std::ostringstream os;
		decompressZstd(is, os);
		EXPECT_TRUE(os.str() == data);
	}
}

TEST(CompressionInterop, ZstdCommandLineReadsOurFrames)
{
	vxtest::TempDir dir;
	const std::string data = sample_data(100000);
	dir.write("ours.zst", compressed(data, 29, 3));
	const auto r = vxtest::run_process("/usr/bin/zstd", {"-d", "-q", "-c", dir.file("ours.zst")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_TRUE(r.out == data);
}

TEST(CompressionInterop, WeReadZstdCommandLineFrames)
{
	vxtest::TempDir dir;
	const std::string data = sample_data(70000) + noise(30000);
	dir.write("plain", data);
	const std::vector<std::vector<std::string>> option_sets = {
		{"-1"}, {"-3", "--no-check"}, {"-19", "--check"}, {"--fast=5"},
	};
	for (const auto &opts : option_sets) {
		std::vector<std::string> args = opts;
		for (const char *a : {"-q", "-f", "-c"})
			args.emplace_back(a);
		args.push_back(dir.file("plain"));
		const auto r = vxtest::run_process("/usr/bin/zstd", args);
		ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
		const Outcome o = run_decompress(r.out + "AFTER", [](std::istream &is, std::ostream &os) {
			decompressZstd(is, os);
		});
		EXPECT_EQ(o.error, "") << opts[0];
		EXPECT_TRUE(o.out == data) << opts[0];
		EXPECT_EQ(o.rest, "AFTER") << opts[0];
	}
}

TEST(CompressionInterop, ZlibAgreesWithPython)
{
	ASSERT_TRUE(std::filesystem::exists(PYTHON));
	vxtest::TempDir dir;
	const std::string data = sample_data(50000);
	dir.write("plain", data);
	{
		std::ostringstream os;
		compressZlib(data, os, 9);
		dir.write("ours.z", os.str());
	}
	// Python compresses with trailing bytes after the stream and reports
	// how much follows it; it also inflates our output.
	const std::string script =
		"import sys, zlib\n"
		"d = sys.argv[1]\n"
		"plain = open(d + '/plain', 'rb').read()\n"
		"open(d + '/theirs.z', 'wb').write(zlib.compress(plain, 6) + b'TRAILING')\n"
		"o = zlib.decompressobj()\n"
		"o.decompress(open(d + '/theirs.z', 'rb').read())\n"
		"print(len(o.unused_data))\n"
		"assert zlib.decompress(open(d + '/ours.z', 'rb').read()) == plain\n"
		"print('ok')\n";
	const auto r = vxtest::run_process(PYTHON, {"-c", script, dir.path()});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ(r.out, "8\nok\n");

	const Outcome o = by_version(dir.read("theirs.z"), 20);
	EXPECT_EQ(o.error, "");
	EXPECT_TRUE(o.out == data);
	EXPECT_EQ(o.rest, "TRAILING");
}
