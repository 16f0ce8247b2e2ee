#include "engine/scene/x_file_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/io/IReadFile.h"
#include "engine/os/logger.h"

namespace engine
{
namespace scene
{

namespace
{

bool isXWhiteSpace(u8 b)
{
	return (b >= 9 && b <= 13) || b == 32;
}

bool isXNumberStart(u8 b)
{
	return b == '-' || b == '.' || (b >= '0' && b <= '9');
}

// Channel values wrap to 8 bits like the format's writers expect: 2.0
// becomes 254, not a clamped 255.
u32 x_color_channel(f32 value)
{
	const f32 scaled = std::floor(value * 255.0f + 0.5f);
	if (!std::isfinite(scaled))
		return 0;
	const double wide = std::fmod(static_cast<double>(scaled), 4294967296.0);
	return static_cast<u32>(static_cast<s64>(wide)) & 0xFFu;
}

} // namespace

bool XFileReader::readFileIntoMemory(io::IReadFile *file)
{
	reset();
	const long size = file->getSize();
	if (size < 12) {
		os::Printer::log("X File is too small.", ELL_WARNING);
		return false;
	}
	if (size > std::numeric_limits<s32>::max()) {
		os::Printer::log("X File is too large.", ELL_WARNING);
		return false;
	}
	// A file in memory from its start is read where it lies: copying a
	// large model cost a quarter of its load.
	const auto *memory = dynamic_cast<const io::IMemoryReadFile *>(file);
	if (memory && file->getPos() == 0 && memory->getBuffer()) {
		Bytes = static_cast<const u8 *>(memory->getBuffer());
		DataEnd = static_cast<size_t>(size);
		return checkHeader();
	}
	FileBytes.reset(new u8[static_cast<size_t>(size) + 1]);
	FileBytes[static_cast<size_t>(size)] = 0;
	if (file->read(FileBytes.get(), static_cast<size_t>(size)) != static_cast<size_t>(size)) {
		os::Printer::log("Could not read from x file.", ELL_WARNING);
		reset();
		return false;
	}
	Bytes = FileBytes.get();
	DataEnd = static_cast<size_t>(size);
	return checkHeader();
}

bool XFileReader::readBytes(const void *bytes, size_t size)
{
	reset();
	if (size < 12) {
		os::Printer::log("X File is too small.", ELL_WARNING);
		return false;
	}
	FileBytes.reset(new u8[size + 1]);
	FileBytes[size] = 0;
	std::memcpy(FileBytes.get(), bytes, size);
	Bytes = FileBytes.get();
	DataEnd = size;
	return checkHeader();
}

bool XFileReader::checkHeader()
{
	LineNumber = 1;
	// A 12- to 15-byte file fails the float width test at its end,
	// before anything past it is read.
	const u8 *h = Bytes;
	if (std::memcmp(h, "xof ", 4) != 0) {
		os::Printer::log("Not an x file, wrong header.", ELL_WARNING);
		return false;
	}
	if (std::memcmp(h + 8, "txt ", 4) == 0)
		IsBinary = false;
	else if (std::memcmp(h + 8, "bin ", 4) == 0)
		IsBinary = true;
	else {
		os::Printer::log("Only uncompressed x files currently supported.", ELL_WARNING);
		return false;
	}
	NumbersLeft = 0;
	auto fieldIs = [&](const char *text) {
		for (size_t i = 0; i < 4; ++i) {
			if (12 + i >= DataEnd || h[12 + i] != static_cast<u8>(text[i]))
				return false;
		}
		return true;
	};
	if (fieldIs("0032"))
		FloatWidth = 4;
	else if (fieldIs("0064"))
		FloatWidth = 8;
	else {
		os::Printer::log("Float size not supported.", ELL_WARNING);
		return false;
	}
	ReadPos = 16;
	if (!IsBinary)
		readUntilEndOfLine();
	return true;
}

void XFileReader::reset()
{
	FileBytes.reset();
	Bytes = nullptr;
	ReadPos = 0;
	DataEnd = 0;
	IsBinary = false;
	FloatWidth = 4;
	NumbersLeft = 0;
	LineNumber = 1;
	LoadFailed = false;
}

void XFileReader::readUntilEndOfLine()
{
	while (ReadPos < DataEnd) {
		const u8 b = Bytes[ReadPos++];
		if (b == 10 || b == 13) {
			++LineNumber;
			return;
		}
	}
}

bool XFileReader::skipComment()
{
	const u8 b = Bytes[ReadPos];
	if (b == '#' || (b == '/' && ReadPos + 1 < DataEnd && Bytes[ReadPos + 1] == '/')) {
		readUntilEndOfLine();
		return true;
	}
	return false;
}

void XFileReader::findNextNoneWhiteSpace()
{
	while (ReadPos < DataEnd) {
		const u8 b = Bytes[ReadPos];
		if (b == 10) {
			++LineNumber;
			++ReadPos;
		} else if (b == 9 || b == 11 || b == 12 || b == 13 || b == 32) {
			++ReadPos;
		} else if (!skipComment()) {
			return;
		}
	}
}

void XFileReader::findNextNoneWhiteSpaceNumber()
{
	while (ReadPos < DataEnd && !isXNumberStart(Bytes[ReadPos])) {
		if (!skipComment())
			++ReadPos;
	}
}

u16 XFileReader::readBinU16()
{
	u16 v = 0;
	for (u32 i = 0; i < 2 && ReadPos < DataEnd; ++i)
		v |= static_cast<u16>(Bytes[ReadPos++] << (8 * i));
	return v;
}

u32 XFileReader::readBinU32()
{
	u32 v = 0;
	for (u32 i = 0; i < 4 && ReadPos < DataEnd; ++i)
		v |= static_cast<u32>(Bytes[ReadPos++]) << (8 * i);
	return v;
}

void XFileReader::skipBytes(u64 n)
{
	const u64 left = DataEnd - ReadPos;
	ReadPos += static_cast<size_t>(n < left ? n : left);
}

std::string XFileReader::readBinString()
{
	const u32 length = readBinU32();
	if (ReadPos >= DataEnd)
		return {};
	const size_t take = std::min<size_t>(length, DataEnd - ReadPos);
	std::string text(reinterpret_cast<const char *>(Bytes + ReadPos), take);
	ReadPos += take;
	return text;
}

std::string XFileReader::getNextToken()
{
	if (IsBinary) {
		// A code cut by the end of the data is no token; a whole one is,
		// even as the file's last bytes: binary files end with the "}"
		// of their last object.
		if (DataEnd - ReadPos < 2) {
			ReadPos = DataEnd;
			return {};
		}
		const u16 code = readBinU16();
		switch (code) {
		case 1:
			return readBinString();
		case 2: {
			std::string s = readBinString();
			skipBytes(2);
			return s;
		}
		case 3:
			skipBytes(4);
			return "<integer>";
		case 5:
			skipBytes(16);
			return "<guid>";
		case 6:
			// The skip length wraps like a 32-bit count of bytes.
			skipBytes(static_cast<u32>(readBinU32() * 4u));
			return "<int_list>";
		case 7:
			skipBytes(static_cast<u32>(readBinU32() * static_cast<u32>(FloatWidth)));
			return "<flt_list>";
		case 10: return "{";
		case 11: return "}";
		case 12: return "(";
		case 13: return ")";
		case 14: return "[";
		case 15: return "]";
		case 16: return "<";
		case 17: return ">";
		case 18: return ".";
		case 19: return ",";
		case 20: return ";";
		case 31: return "template";
		case 40: return "WORD";
		case 41: return "DWORD";
		case 42: return "FLOAT";
		case 43: return "DOUBLE";
		case 44: return "CHAR";
		case 45: return "UCHAR";
		case 46: return "SWORD";
		case 47: return "SDWORD";
		case 48: return "void";
		case 49: return "string";
		case 50: return "unicode";
		case 51: return "cstring";
		case 52: return "array";
		default:
			return {};
		}
	}

	findNextNoneWhiteSpace();
	if (ReadPos >= DataEnd)
		return {};
	const size_t start = ReadPos;
	while (ReadPos < DataEnd) {
		const u8 b = Bytes[ReadPos];
		if (isXWhiteSpace(b))
			break;
		if (b == ',' || b == ';' || b == '{' || b == '}') {
			if (ReadPos == start)
				++ReadPos;
			break;
		}
		++ReadPos;
	}
	return std::string(reinterpret_cast<const char *>(Bytes + start), ReadPos - start);
}

u32 XFileReader::readInt()
{
	if (IsBinary) {
		if (NumbersLeft == 0) {
			const u16 code = readBinU16();
			if (code == 6 || code == 7)
				NumbersLeft = readBinU32();
			else
				NumbersLeft = 1;
		}
		--NumbersLeft;
		return readBinU32();
	}

	findNextNoneWhiteSpaceNumber();
	size_t p = ReadPos;
	const bool negative = p < DataEnd && Bytes[p] == '-';
	if (negative)
		++p;
	const size_t digitsStart = p;
	u64 value = 0;
	bool saturated = false;
	while (p < DataEnd && Bytes[p] >= '0' && Bytes[p] <= '9') {
		if (!saturated) {
			value = value * 10 + (Bytes[p] - '0');
			if (value > 0xFFFFFFFFull)
				saturated = true;
		}
		++p;
	}
	if (p == digitsStart)
		return 0;
	ReadPos = p;
	if (saturated)
		return 0xFFFFFFFFu;
	const u32 v = static_cast<u32>(value);
	return negative ? static_cast<u32>(0u - v) : v;
}

f32 XFileReader::readFloat()
{
	if (IsBinary) {
		if (NumbersLeft == 0) {
			const u16 code = readBinU16();
			if (code == 6 || code == 7)
				NumbersLeft = readBinU32();
			else
				NumbersLeft = 1;
		}
		--NumbersLeft;
		if (FloatWidth == 8) {
			u64 bits = 0;
			for (u32 i = 0; i < 8 && ReadPos < DataEnd; ++i)
				bits |= static_cast<u64>(Bytes[ReadPos++]) << (8 * i);
			double d;
			std::memcpy(&d, &bits, sizeof d);
			return static_cast<f32>(d);
		}
		const u32 bits = readBinU32();
		f32 f;
		std::memcpy(&f, &bits, sizeof f);
		return f;
	}

	findNextNoneWhiteSpaceNumber();
	const char *first = reinterpret_cast<const char *>(Bytes + ReadPos);
	const char *last = reinterpret_cast<const char *>(Bytes + DataEnd);
	// from_chars ignores the process locale: "." is always the point.
	double value = 0;
	const auto result = std::from_chars(first, last, value, std::chars_format::general);
	if (result.ec == std::errc::invalid_argument)
		return 0.0f;
	ReadPos += static_cast<size_t>(result.ptr - first);
	if (result.ec == std::errc::result_out_of_range) {
		// Past the range of a double: infinity, or zero for a negative
		// exponent, by the sign.
		const std::string_view text(first, static_cast<size_t>(result.ptr - first));
		const bool negative = text.front() == '-';
		const bool tiny = text.find("e-") != std::string_view::npos ||
				text.find("E-") != std::string_view::npos;
		if (tiny)
			return negative ? -0.0f : 0.0f;
		return negative ? -std::numeric_limits<f32>::infinity() : std::numeric_limits<f32>::infinity();
	}
	return static_cast<f32>(value);
}

bool XFileReader::getNextTokenAsString(std::string &out)
{
	if (IsBinary) {
		out += getNextToken();
		return true;
	}
	findNextNoneWhiteSpace();
	if (ReadPos >= DataEnd || Bytes[ReadPos] != '"')
		return false;
	++ReadPos;
	const size_t start = ReadPos;
	while (ReadPos < DataEnd && Bytes[ReadPos] != '"')
		++ReadPos;
	out.append(reinterpret_cast<const char *>(Bytes + start), ReadPos - start);
	if (DataEnd - ReadPos < 2 || Bytes[ReadPos] != '"' || Bytes[ReadPos + 1] != ';')
		return false;
	ReadPos += 2;
	return true;
}

bool XFileReader::readMatrix(core::matrix4 &m)
{
	for (u32 i = 0; i < 16; ++i)
		m[i] = readFloat();
	return checkForOneFollowingSemicolons();
}

bool XFileReader::readRGBA(video::SColor &c)
{
	const u32 r = x_color_channel(readFloat());
	const u32 g = x_color_channel(readFloat());
	const u32 b = x_color_channel(readFloat());
	const u32 a = x_color_channel(readFloat());
	c = video::SColor(a << 24 | r << 16 | g << 8 | b);
	return checkForOneFollowingSemicolons();
}

bool XFileReader::checkForOneFollowingSemicolons()
{
	if (IsBinary)
		return true;
	if (getNextToken() == ";")
		return true;
	moveBack();
	return false;
}

bool XFileReader::checkForTwoFollowingSemicolons()
{
	if (IsBinary)
		return true;
	if (getNextToken() == ";" && getNextToken() == ";")
		return true;
	moveBack();
	return false;
}

bool XFileReader::checkForClosingBrace()
{
	return getNextToken() == "}";
}

bool XFileReader::readHeadOfDataObject(std::string *name)
{
	std::string token = getNextToken();
	if (token == "{")
		return true;
	if (name)
		*name = token;
	return getNextToken() == "{";
}

bool XFileReader::parseUnknownDataObject()
{
	for (;;) {
		const std::string token = getNextToken();
		if (token.empty())
			return false;
		if (token == "{")
			break;
	}
	u32 depth = 1;
	while (depth > 0) {
		const std::string token = getNextToken();
		if (token.empty())
			return false;
		if (token == "{") {
			if (++depth > MAX_NESTING) {
				os::Printer::log("Objects nested too deeply in x file", ELL_WARNING);
				logLine();
				LoadFailed = true;
				return false;
			}
		} else if (token == "}") {
			--depth;
		}
	}
	return true;
}

bool XFileReader::parseDataObjectTemplate()
{
	std::string name;
	if (!readHeadOfDataObject(&name)) {
		os::Printer::log("Left delimiter in template data object missing.", name.c_str(), ELL_WARNING);
		logLine();
		LoadFailed = true;
		return false;
	}
	getNextToken(); // the template's GUID
	for (;;) {
		const std::string token = getNextToken();
		if (token.empty())
			return false;
		if (token == "}")
			return true;
	}
}

bool XFileReader::countFits(u64 count, u64 numbersPerItem) const
{
	// A text number takes at least one byte, a binary one at least four.
	const u64 bytesPerNumber = IsBinary ? 4 : 1;
	const u64 left = DataEnd > ReadPos ? DataEnd - ReadPos : 0;
	if (numbersPerItem == 0)
		return true;
	return count <= left / (numbersPerItem * bytesPerNumber);
}

void XFileReader::logLine() const
{
	os::Printer::log("Line", std::to_string(LineNumber).c_str(), ELL_WARNING);
}

} // namespace scene
} // namespace engine
