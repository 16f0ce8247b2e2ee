// Digests, base64, compression, PNG and URL encoding of the utility
// functions against outside tools reading and writing the same bytes:
// sha1sum, sha256sum, base64, Python's zlib and urllib, the zstd program,
// pngcheck and ImageMagick.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "base/encoding/compression.h"
#include "script/api/mod_api_util.h"
#include "tests/script/api/util_script.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace vxtest;

namespace
{

std::string random_bytes(std::mt19937 &rng, size_t size)
{
	std::string out(size, '\0');
	for (char &c : out)
		c = static_cast<char>(rng());
	return out;
}

// The first word of a tool's output over the file.
std::string tool_digest(const char *tool, const std::string &file)
{
	const ProcessResult r = run_process(tool, {file});
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return r.out.substr(0, r.out.find(' '));
}

std::string python(const std::string &program, const std::vector<std::string> &args)
{
	std::vector<std::string> argv{"-c", program};
	argv.insert(argv.end(), args.begin(), args.end());
	const ProcessResult r = run_process("/usr/bin/python3", argv);
	EXPECT_EQ(r.exit_status, 0) << r.err;
	return r.out;
}

} // namespace

TEST(UtilDigests, AgainstCoreutilsAndFips)
{
	UtilScript script;
	std::mt19937 rng(11);
	TempDir dir;
	for (size_t size : {0, 1, 55, 56, 64, 1000, 100000}) {
		SCOPED_TRACE(size);
		const std::string data = random_bytes(rng, size);
		dir.write("data", data);
		script.setBytes("data", data);
		EXPECT_EQ(script.bytes("core.sha1(data)"), tool_digest("/usr/bin/sha1sum", dir.file("data")));
		EXPECT_EQ(script.bytes("core.sha256(data)"),
				tool_digest("/usr/bin/sha256sum", dir.file("data")));
	}
	const struct
	{
		const char *expr;
		const char *digest;
	} cases[] = {
		{"core.sha1('abc')", "a9993e364706816aba3e25717850c26c9cd0d89d"},
		{"core.sha1('')", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
		{"core.sha1('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')",
				"84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
		{"core.sha256('abc')", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
		{"core.sha256('abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq')",
				"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
		{"core.sha1('', 1)", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
		{"core.sha1('', false)", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
		{"#core.sha1('abc', true)", "20"},
		{"#core.sha256('abc', true)", "32"},
	};
	for (const auto &c : cases)
		EXPECT_EQ(script.bytes(std::string("tostring(") + c.expr + ")"), c.digest) << c.expr;
}

TEST(UtilBase64, AgainstCoreutilsAndRfc4648)
{
	UtilScript script;
	std::mt19937 rng(12);
	TempDir dir;
	for (size_t size = 0; size < 12; size++) {
		const std::string data = random_bytes(rng, size * 7 + size / 3);
		dir.write("data", data);
		const ProcessResult r = run_process("/usr/bin/base64", {"-w0", dir.file("data")});
		std::string expected = r.out;
		while (!expected.empty() && expected.back() == '=')
			expected.pop_back();
		script.setBytes("data", data);
		EXPECT_EQ(script.bytes("core.encode_base64(data)"), expected);
		EXPECT_EQ(script.bytes("core.decode_base64(core.encode_base64(data))"), data);
		script.setBytes("padded", r.out);
		EXPECT_EQ(script.bytes("core.decode_base64(padded)"), data);
	}
	const struct
	{
		const char *expr;
		const char *result;
	} cases[] = {
		{"core.encode_base64('')", ""},
		{"core.encode_base64('f')", "Zg"},
		{"core.encode_base64('fo')", "Zm8"},
		{"core.encode_base64('foo')", "Zm9v"},
		{"core.encode_base64('foob')", "Zm9vYg"},
		{"core.encode_base64('fooba')", "Zm9vYmE"},
		{"core.encode_base64('foobar')", "Zm9vYmFy"},
		{"core.decode_base64('Zm9vYg==')", "foob"},
		{"core.decode_base64('Zm9vYg')", "foob"},
		{"core.decode_base64('Zm9v!mFy')", "<nil>"},
		{"core.decode_base64('Zm9vYg=')", "<nil>"},
		{"core.decode_base64('Zh')", "<nil>"},
		{"core.decode_base64('Z')", "<nil>"},
		{"core.decode_base64('')", ""},
	};
	for (const auto &c : cases)
		EXPECT_EQ(script.bytes(c.expr), c.result) << c.expr;
}

TEST(UtilCompression, BothWaysWithPythonZlibAndTheZstdProgram)
{
	UtilScript script;
	std::mt19937 rng(13);
	TempDir dir;
	std::string data = random_bytes(rng, 3000);
	data += std::string(5000, 'a') + "text that repeats, text that repeats";
	script.setBytes("data", data);
	dir.write("data", data);
	const char *zlib_in = "import zlib,sys; d = open(sys.argv[1],'rb').read(); "
			"o = zlib.decompressobj(int(sys.argv[2])); sys.stdout.write(str(o.decompress(d) == "
			"open(sys.argv[3],'rb').read()))";
	const char *zlib_out = "import zlib,sys; d = open(sys.argv[1],'rb').read(); "
			"c = zlib.compressobj(int(sys.argv[3]), zlib.DEFLATED, int(sys.argv[2])); "
			"open(sys.argv[4],'wb').write(c.compress(d) + c.flush())";
	for (const char *method : {"deflate", "raw_deflate"}) {
		const std::string wbits = std::string(method) == "deflate" ? "15" : "-15";
		for (int level : {-1, 0, 1, 9}) {
			SCOPED_TRACE(std::string(method) + " level " + std::to_string(level));
			const std::string call = "core.compress(data, '" + std::string(method) + "', " +
					std::to_string(level) + ")";
			dir.write("ours", script.bytes(call));
			EXPECT_EQ(python(zlib_in, {dir.file("ours"), wbits, dir.file("data")}), "True");
			python(zlib_out, {dir.file("data"), wbits, std::to_string(level), dir.file("theirs")});
			script.setBytes("theirs", dir.read("theirs"));
			EXPECT_EQ(script.bytes("core.decompress(theirs, '" + std::string(method) + "')"), data);
		}
	}
	for (int level : {1, 3, 19}) {
		SCOPED_TRACE("zstd level " + std::to_string(level));
		dir.write("ours.zst", script.bytes("core.compress(data, 'zstd', " + std::to_string(level) + ")"));
		const ProcessResult r = run_process("/usr/bin/zstd",
				{"-d", "-q", "-f", dir.file("ours.zst"), "-o", dir.file("back")});
		ASSERT_EQ(r.exit_status, 0) << r.err;
		EXPECT_EQ(dir.read("back"), data);
		run_process("/usr/bin/zstd", {"-q", "-f", "-" + std::to_string(level), dir.file("data"),
				"-o", dir.file("theirs.zst")});
		script.setBytes("theirs", dir.read("theirs.zst"));
		EXPECT_EQ(script.bytes("core.decompress(theirs, 'zstd')"), data);
	}
	EXPECT_EQ(script.bytes("core.decompress(core.compress(data))"), data);
	EXPECT_EQ(script.bytes("core.decompress(core.compress(data, nil, 9), nil)"), data);
}

TEST(UtilCompression, CorruptAndMismatchedDataAreLuaErrors)
{
	UtilScript script;
	const struct
	{
		const char *code;
		const char *error;
	} cases[] = {
		{"core.decompress(core.compress('hello', 'raw_deflate'), 'deflate')", "decompressZlib"},
		{"core.decompress(core.compress('hello'):sub(1, 5))", "decompressZlib"},
		{"core.decompress('not compressed at all', 'zstd')", "decompressZstd"},
		{"core.decompress(core.compress(string.rep('x', 1000), 'zstd'):sub(1, 8), 'zstd')",
				"decompressZstd"},
		{"core.decompress()", "bad argument #1 to 'decompress'"},
	};
	for (const auto &c : cases) {
		const std::string error = script.errorOf(c.code);
		EXPECT_NE(error.find(c.error), std::string::npos) << c.code << ": " << error;
	}
	// The server goes on: the state still works.
	EXPECT_EQ(script.eval("core.decompress(core.compress('ok'))"), "ok");
}

// A few hundred kilobytes that would inflate past the limit are refused
// with an error naming it, in every method (the helper's own test holds
// the exact boundary).
TEST(UtilCompression, InflatingPastTheLimitIsALuaError)
{
	UtilScript script;
	const u64 limit = ModApiUtil::k_decompress_limit;
	std::string zeros(limit + 1, '\0');
	const struct
	{
		const char *method;
		std::function<void(std::string_view, std::ostream &)> compress;
	} methods[] = {
		{"deflate", [](std::string_view d, std::ostream &os) { compressZlib(d, os, 1); }},
		{"raw_deflate", [](std::string_view d, std::ostream &os) { compressZlib(d, os, 1, true); }},
		{"zstd", [](std::string_view d, std::ostream &os) { compressZstd(d, os, 1); }},
	};
	for (const auto &m : methods) {
		SCOPED_TRACE(m.method);
		std::ostringstream over(std::ios::binary);
		m.compress(zeros, over);
		script.setBytes("over", over.str());
		const std::string error =
				script.errorOf("core.decompress(over, '" + std::string(m.method) + "')");
		EXPECT_NE(error.find("Data given to decompress inflates beyond its limit of " +
						  std::to_string(limit) + " bytes"),
				std::string::npos)
				<< error;
	}
	EXPECT_EQ(script.eval("core.decompress(core.compress('ok'))"), "ok");
}

TEST(UtilCompression, UnknownMethodFallsBackToDeflate)
{
	DeprecationSetting setting("log");
	std::thread([] {
		UtilScript script;
		LogCapture warnings(LL_WARNING);
		EXPECT_EQ(script.eval("core.decompress(core.compress('abc', 'lzma'), 'deflate')"), "abc");
		const auto lines = warnings.lines();
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_TRUE(lines[0].starts_with("Unknown compression method \"lzma\", defaulting to "
				"\"deflate\". You should pass a valid value.")) << lines[0];
	}).join();
}

TEST(UtilPng, PngcheckAcceptsItAndConvertReturnsThePixels)
{
	UtilScript script;
	std::mt19937 rng(14);
	TempDir dir;
	const struct
	{
		int width, height;
		bool opaque;
	} images[] = {{1, 1, true}, {7, 3, false}, {64, 64, true}, {33, 2, false}};
	for (const auto &image : images) {
		SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
		std::string pixels = random_bytes(rng, image.width * image.height * 4);
		if (image.opaque) {
			for (size_t i = 3; i < pixels.size(); i += 4)
				pixels[i] = '\xff';
		}
		script.setBytes("pixels", pixels);
		for (int level : {-1, 0, 9}) {
			dir.write("out.png", script.bytes("core.encode_png(" + std::to_string(image.width) +
					", " + std::to_string(image.height) + ", pixels, " + std::to_string(level) + ")"));
			const ProcessResult check = run_process("/usr/bin/pngcheck", {dir.file("out.png")});
			EXPECT_EQ(check.exit_status, 0) << check.out;
			const ProcessResult back = run_process("convert", {dir.file("out.png"), "rgba:-"});
			EXPECT_EQ(back.exit_status, 0) << back.err;
			EXPECT_TRUE(back.out == pixels) << "level " << level;
		}
	}
	const struct
	{
		const char *call;
		const char *error;
	} bad[] = {
		{"core.encode_png(0, 1, '\\0\\0\\0\\0', 9)", "width and height must be positive"},
		{"core.encode_png(1, -1, '\\0\\0\\0\\0', 9)", "width and height must be positive"},
		{"core.encode_png(2, 1, '\\0\\0\\0\\0', 9)", "fewer than width x height x 4 bytes"},
		{"core.encode_png(2^31, 1, '', 9)", "below 2^31"},
		{"core.encode_png(2^30, 2^30, '', 9)", "fewer than width x height x 4 bytes"},
		{"core.encode_png(1, 1, '\\0\\0\\0\\0', 10)", "compression must be -1 to 9"},
		{"core.encode_png(1, 1, '\\0\\0\\0\\0')", "bad argument #4"},
	};
	for (const auto &c : bad) {
		const std::string error = script.errorOf(c.call);
		EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
	}
}

TEST(UtilUrlencode, AgainstPythonQuote)
{
	UtilScript script;
	std::mt19937 rng(15);
	TempDir dir;
	for (int i = 0; i < 4; i++) {
		const std::string data = random_bytes(rng, 2000) + "azAZ09-._~ /";
		dir.write("data", data);
		script.setBytes("data", data);
		EXPECT_EQ(script.bytes("core.urlencode(data)"),
				python("import sys, urllib.parse; sys.stdout.write(urllib.parse.quote("
						"open(sys.argv[1], 'rb').read(), safe='-._~'))", {dir.file("data")}));
	}
}
