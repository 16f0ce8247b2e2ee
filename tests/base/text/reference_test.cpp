// Our text helpers against outside references: iconv and Python 3 decide
// what the right answer is, on generated input.
#include <gtest/gtest.h>

#include <cstring>
#include <json/json.h>
#include <random>
#include <sstream>

#include "base/encoding/json.h"
#include "base/text/string.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace
{

const char *const python = "/usr/bin/python3";

// Runs a Python snippet with the file as sys.argv[1]; returns its stdout.
std::string run_python(const std::string &script, const std::string &file)
{
	vxtest::ProcessResult r = vxtest::run_process(python, {"-c", script, file});
	EXPECT_TRUE(r.exited && r.exit_status == 0) << r.err;
	return r.out;
}

// Length-prefixed records that the Python side reads back with records().
std::string write_records(const vxtest::TempDir &dir, const std::vector<std::string> &inputs)
{
	std::string file;
	for (const std::string &in : inputs)
		file += std::to_string(in.size()) + "\n" + in;
	dir.write("records.bin", file);
	return dir.file("records.bin");
}

const char *const read_records_py = R"(
import sys
def records(path):
    data = open(path, 'rb').read()
    pos = 0
    while pos < len(data):
        nl = data.index(b'\n', pos)
        n = int(data[pos:nl]); pos = nl + 1
        yield data[pos:pos + n]; pos += n
)";

std::string to_hex(const std::string &bytes)
{
	static const char hex[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : bytes) {
		out.push_back(hex[c >> 4]);
		out.push_back(hex[c & 15]);
	}
	return out;
}

std::string utf32be(const std::wstring &w)
{
	std::string out;
	for (wchar_t c : w) {
		const u32 v = (u32)c;
		out.push_back((char)(v >> 24));
		out.push_back((char)(v >> 16));
		out.push_back((char)(v >> 8));
		out.push_back((char)v);
	}
	return out;
}

// Random valid text over every UTF-8 length, surrogates excluded.
std::string random_valid_utf8(std::mt19937 &rng, size_t n)
{
	std::wstring w;
	std::uniform_int_distribution<int> kind(0, 3);
	for (size_t i = 0; i < n; i++) {
		u32 cp;
		switch (kind(rng)) {
		case 0: cp = std::uniform_int_distribution<u32>(1, 0x7F)(rng); break;
		case 1: cp = std::uniform_int_distribution<u32>(0x80, 0x7FF)(rng); break;
		case 2:
			do {
				cp = std::uniform_int_distribution<u32>(0x800, 0xFFFF)(rng);
			} while (cp >= 0xD800 && cp <= 0xDFFF);
			break;
		default: cp = std::uniform_int_distribution<u32>(0x10000, 0x10FFFF)(rng); break;
		}
		w.push_back((wchar_t)cp);
	}
	return wide_to_utf8(w);
}

// Mostly bytes that look like UTF-8, with the edges of every range.
std::string random_bytes(std::mt19937 &rng, size_t n)
{
	static const u8 interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
			0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5,
			0xFF, '%', '4', 'a', 'G'};
	std::string s;
	std::uniform_int_distribution<int> pick(0, sizeof(interesting) - 1);
	std::uniform_int_distribution<int> any(0, 255);
	for (size_t i = 0; i < n; i++)
		s.push_back((char)(i % 3 == 0 ? any(rng) : interesting[pick(rng)]));
	return s;
}

} // namespace

TEST(TextReference, ValidUtf8MatchesIconv)
{
	vxtest::TempDir dir;
	std::mt19937 rng(1);
	std::string all;
	std::vector<std::string> texts;
	for (int i = 0; i < 200; i++) {
		texts.push_back(random_valid_utf8(rng, i));
		all += texts.back();
	}
	dir.write("in.txt", all);
	vxtest::ProcessResult r = vxtest::run_process("/usr/bin/iconv",
			{"-f", "UTF-8", "-t", "UTF-32BE", dir.file("in.txt")});
	ASSERT_TRUE(r.exited && r.exit_status == 0) << r.err;
	EXPECT_EQ(utf32be(utf8_to_wide(all)), r.out);
	for (const std::string &t : texts)
		ASSERT_EQ(wide_to_utf8(utf8_to_wide(t)), t);
}

TEST(TextReference, IllFormedUtf8MatchesPythonReplace)
{
	vxtest::TempDir dir;
	std::mt19937 rng(2);
	std::vector<std::string> inputs;
	for (int i = 0; i < 300; i++)
		inputs.push_back(random_bytes(rng, 1 + i % 17));
	// For each input: its decoding as UTF-32BE, hex, one line each.
	const std::string out = run_python(std::string(read_records_py) + R"(
for chunk in records(sys.argv[1]):
    print(chunk.decode('utf-8', 'replace').encode('utf-32-be').hex())
)", write_records(dir, inputs));
	std::istringstream lines(out);
	for (const std::string &in : inputs) {
		std::string line;
		ASSERT_TRUE(std::getline(lines, line));
		ASSERT_EQ(to_hex(utf32be(utf8_to_wide(in))), line);
	}
}

TEST(TextReference, UrlCodingMatchesPython)
{
	vxtest::TempDir dir;
	std::mt19937 rng(3);
	std::vector<std::string> inputs;
	for (int i = 0; i < 200; i++)
		inputs.push_back(random_bytes(rng, 1 + i % 13));
	const std::string out = run_python(std::string(read_records_py) + R"(
import urllib.parse
for chunk in records(sys.argv[1]):
    print(urllib.parse.quote(chunk, safe=''))
    print(urllib.parse.unquote_to_bytes(chunk).hex())
)", write_records(dir, inputs));
	std::istringstream lines(out);
	for (const std::string &in : inputs) {
		std::string quoted, unquoted_hex;
		ASSERT_TRUE(std::getline(lines, quoted));
		ASSERT_TRUE(std::getline(lines, unquoted_hex));
		EXPECT_EQ(urlencode(in), quoted);
		EXPECT_EQ(to_hex(urldecode(in)), unquoted_hex);
	}
}

TEST(TextReference, FloatTextMatchesPrintfOverRandomBits)
{
	vxtest::TempDir dir;
	std::mt19937 rng(4);
	std::vector<float> floats;
	std::vector<double> doubles;
	std::ostringstream in;
	while (floats.size() < 2000) {
		const u32 bits = rng();
		float f;
		memcpy(&f, &bits, 4);
		if (std::isnan(f))
			continue;
		floats.push_back(f);
		in << "F:" << std::hex << bits << "\n";
	}
	while (doubles.size() < 2000) {
		const u64 bits = ((u64)rng() << 32) | rng();
		double d;
		memcpy(&d, &bits, 8);
		if (std::isnan(d))
			continue;
		doubles.push_back(d);
		in << "D:" << std::hex << bits << "\n";
	}
	dir.write("in.txt", in.str());
	const std::string out = run_python(R"(
import sys, struct
for line in open(sys.argv[1]):
    line = line.strip()
    if line.startswith('D:'):
        print('%.17g' % struct.unpack('>d', int(line[2:], 16).to_bytes(8, 'big'))[0])
    else:
        print('%.9g' % struct.unpack('>f', int(line[2:], 16).to_bytes(4, 'big'))[0])
)", dir.file("in.txt"));
	std::istringstream lines(out);
	std::string line;
	for (float f : floats) {
		ASSERT_TRUE(std::getline(lines, line));
		ASSERT_EQ(ftos(f), line);
	}
	for (double d : doubles) {
		ASSERT_TRUE(std::getline(lines, line));
		ASSERT_EQ(my_double_to_string(d), line);
	}
}

namespace
{

Json::Value random_json(std::mt19937 &rng, int depth)
{
	static const char *const strings[] = {"", "x", "é", "a\"b", "back\\slash", "tab\tnl\n",
			"ctl\x01\x1f", "slash/", "\xF0\x9F\x98\x80", "\x7f", "日本", "\b\f\r"};
	switch (std::uniform_int_distribution<int>(0, depth > 3 ? 4 : 6)(rng)) {
	case 0: return Json::Value();
	case 1: return Json::Value((bool)(rng() & 1));
	case 2: return Json::Value((Json::Int64)((s64)((u64)rng() << 32 | rng())));
	case 3: return Json::Value((Json::UInt64)rng());
	case 4: return Json::Value(strings[rng() % std::size(strings)]);
	case 5: {
		Json::Value a(Json::arrayValue);
		const int n = rng() % 4;
		for (int i = 0; i < n; i++)
			a.append(random_json(rng, depth + 1));
		return a;
	}
	default: {
		Json::Value o(Json::objectValue);
		const int n = rng() % 4;
		for (int i = 0; i < n; i++)
			o[strings[rng() % std::size(strings)] + std::to_string(rng() % 3)] =
					random_json(rng, depth + 1);
		return o;
	}
	}
}

} // namespace

TEST(TextReference, CompactJsonMatchesPythonDumps)
{
	vxtest::TempDir dir;
	std::mt19937 rng(5);
	std::vector<std::string> ours;
	std::string in;
	for (int i = 0; i < 300; i++) {
		ours.push_back(fastWriteJson(random_json(rng, 0)));
		ASSERT_EQ(ours.back().find('\n'), std::string::npos);
		in += ours.back() + "\n";
	}
	dir.write("in.json", in);
	const std::string out = run_python(R"(
import sys, json
for line in open(sys.argv[1], encoding='utf-8'):
    v = json.loads(line)
    sys.stdout.buffer.write(json.dumps(v, sort_keys=True, separators=(',', ':'), ensure_ascii=False).encode('utf-8') + b'\n')
)", dir.file("in.json"));
	std::istringstream lines(out);
	std::string line;
	for (const std::string &o : ours) {
		ASSERT_TRUE(std::getline(lines, line));
		EXPECT_EQ(o, line);
	}
}

TEST(CompactJson, OneLineWithoutSpaces)
{
	Json::Value v(Json::objectValue);
	v["b"].append(1);
	v["b"].append("x");
	v["a"] = 1;
	EXPECT_EQ(fastWriteJson(v), "{\"a\":1,\"b\":[1,\"x\"]}");
	EXPECT_EQ(fastWriteJson(Json::Value("\xC3\xA9")), "\"\xC3\xA9\"");
	std::ostringstream os;
	fastWriteJson(Json::Value(Json::arrayValue), os);
	EXPECT_EQ(os.str(), "[]");
}
