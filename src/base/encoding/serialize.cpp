#include "base/encoding/serialize.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <ostream>

#include "base/encoding/hex.h"
#include "base/system/exceptions.h"

std::atomic<u8> g_serialize_f32_type{FLOATTYPE_UNKNOWN};

[[noreturn]] static void serialize_throw_eof()
{
	throw SerializationError("EOF");
}

/*
	Floats
*/

FloatType getFloatSerializationType()
{
	if constexpr (std::numeric_limits<f32>::is_iec559 && sizeof(f32) == 4)
		return FLOATTYPE_SYSTEM;
	return FLOATTYPE_SLOW;
}

f32 u32Tof32Slow(u32 i)
{
	const bool sign = (i & 0x80000000u) != 0;
	const u32 exp = (i >> 23) & 0xFF;
	const u32 frac = i & 0x7FFFFF;

	f32 v;
	if (exp == 0) {
		// Zero and subnormals: frac * 2^-149, exact in a single.
		v = std::ldexp((f32)frac, -149);
	} else if (exp == 0xFF) {
		if (frac != 0)
			return std::numeric_limits<f32>::quiet_NaN();
		v = std::numeric_limits<f32>::infinity();
	} else {
		v = std::ldexp((f32)(frac + 0x800000u), (int)exp - 150);
	}
	return sign ? -v : v;
}

u32 f32Tou32Slow(f32 f)
{
	const u32 sign = std::signbit(f) ? 0x80000000u : 0;
	if (f == 0.0f)
		return sign;
	if (std::isnan(f))
		return sign | 0x7FC00000u;
	if (std::isinf(f))
		return sign | 0x7F800000u;

	int k;
	const f32 m = std::frexp(std::fabs(f), &k); // |f| = m * 2^k, m in [0.5, 1)
	const u32 a = (u32)std::floor(m * 16777216.0f); // 24 significant bits

	if (k <= -126) {
		// Subnormal: |f| = a * 2^(k - 24) = fraction * 2^-149.
		if (k < -149)
			return sign;
		return sign | (a >> (-125 - k));
	}
	if (k >= 129)
		return sign | 0x7F800000u;
	return sign | ((u32)(k + 126) << 23) | (a & 0x7FFFFFu);
}

// The float-format code, determining it on first use.
static u8 float_type()
{
	u8 type = g_serialize_f32_type.load(std::memory_order_relaxed);
	if (type == FLOATTYPE_UNKNOWN) {
		type = getFloatSerializationType();
		g_serialize_f32_type.store(type, std::memory_order_relaxed);
	}
	return type;
}

f32 readF32Slow(u32 bits)
{
	switch (float_type()) {
	case FLOATTYPE_SYSTEM:
		return std::bit_cast<f32>(bits);
	case FLOATTYPE_SLOW:
		return u32Tof32Slow(bits);
	default:
		throw SerializationError("readF32: Unreachable code");
	}
}

u32 writeF32Slow(f32 f)
{
	switch (float_type()) {
	case FLOATTYPE_SYSTEM:
		return std::bit_cast<u32>(f);
	case FLOATTYPE_SLOW:
		return f32Tou32Slow(f);
	default:
		throw SerializationError("writeF32: Unreachable code");
	}
}

/*
	Stream forms
*/

namespace
{

// Reads exactly N bytes or throws "EOF", leaving the stream's end-of-file
// flag set as a short read would. Goes to the buffer directly: these
// readers run per value over whole map blocks and packets, and a stream
// sentry per value would cost more than the read. A stream already in a
// failed state reads nothing and counts as ended.
template <size_t N>
struct StreamBytes
{
	explicit StreamBytes(std::istream &is)
	{
		if (!is.good()) {
			is.setstate(std::ios_base::failbit);
			serialize_throw_eof();
		}
		const std::streamsize got = is.rdbuf()->sgetn(reinterpret_cast<char *>(b), N);
		if (got != (std::streamsize)N) {
			is.setstate(std::ios_base::eofbit | std::ios_base::failbit);
			serialize_throw_eof();
		}
	}
	u8 b[N];
};

template <size_t N>
void write_bytes(std::ostream &os, const u8 (&b)[N])
{
	os.write(reinterpret_cast<const char *>(b), N);
}

} // namespace

#define VX_STREAM_FORMS(name, type, width)                      \
	type read##name(std::istream &is)                       \
	{                                                       \
		return read##name(StreamBytes<width>(is).b);    \
	}                                                       \
	void write##name(std::ostream &os, type v)              \
	{                                                       \
		u8 b[width];                                    \
		write##name(b, v);                              \
		write_bytes(os, b);                             \
	}

VX_STREAM_FORMS(U8, u8, 1)
VX_STREAM_FORMS(S8, s8, 1)
VX_STREAM_FORMS(U16, u16, 2)
VX_STREAM_FORMS(S16, s16, 2)
VX_STREAM_FORMS(U32, u32, 4)
VX_STREAM_FORMS(S32, s32, 4)
VX_STREAM_FORMS(U64, u64, 8)
VX_STREAM_FORMS(S64, s64, 8)
VX_STREAM_FORMS(F1000, f32, 4)
VX_STREAM_FORMS(F32, f32, 4)
VX_STREAM_FORMS(ARGB8, video::SColor, 4)
VX_STREAM_FORMS(V2S16, v2s16, 4)
VX_STREAM_FORMS(V3S16, v3s16, 6)
VX_STREAM_FORMS(V2S32, v2s32, 8)
VX_STREAM_FORMS(V3S32, v3s32, 12)
VX_STREAM_FORMS(V3F1000, v3f, 12)
VX_STREAM_FORMS(V2F32, v2f, 8)
VX_STREAM_FORMS(V3F32, v3f, 12)

#undef VX_STREAM_FORMS

bool stream_has_more(std::istream &is)
{
	return is.peek() != std::char_traits<char>::eof();
}

bool readBool(std::istream &is)
{
	return readU8(is) != 0;
}

/*
	Strings
*/

// Reads len bytes into a string that grows as the bytes arrive, so that a
// forged length over a short stream never allocates more than was sent
// (plus one chunk).
static bool read_exact(std::istream &is, std::string &s, size_t len)
{
	constexpr size_t first_chunk = 64 * 1024;
	s.clear();
	while (s.size() < len) {
		const size_t chunk = std::min(len - s.size(), std::max(first_chunk, s.size()));
		const size_t old = s.size();
		s.resize(old + chunk);
		is.read(&s[old], chunk);
		if ((size_t)is.gcount() != chunk) {
			s.resize(old + (size_t)is.gcount());
			return false;
		}
	}
	return true;
}

std::string serializeString16(std::string_view plain)
{
	if (plain.size() > STRING_MAX_LEN)
		throw SerializationError("String too long for serializeString16");
	std::string s;
	s.reserve(2 + plain.size());
	u8 buf[2];
	writeU16(buf, (u16)plain.size());
	s.append(reinterpret_cast<const char *>(buf), 2);
	s.append(plain);
	return s;
}

std::string deSerializeString16(std::istream &is)
{
	u8 buf[2];
	is.read(reinterpret_cast<char *>(buf), 2);
	if (is.gcount() != 2)
		throw SerializationError("deSerializeString16: size not read");
	const u16 len = readU16(buf);
	std::string s;
	if (len == 0)
		return s;
	s.resize(len);
	is.read(&s[0], len);
	if ((size_t)is.gcount() != len)
		throw SerializationError("deSerializeString16: truncated");
	return s;
}

std::string serializeString32(std::string_view plain)
{
	if (plain.size() > LONG_STRING_MAX_LEN)
		throw SerializationError("String too long for serializeLongString");
	std::string s;
	s.reserve(4 + plain.size());
	u8 buf[4];
	writeU32(buf, (u32)plain.size());
	s.append(reinterpret_cast<const char *>(buf), 4);
	s.append(plain);
	return s;
}

std::string deSerializeString32(std::istream &is)
{
	u8 buf[4];
	is.read(reinterpret_cast<char *>(buf), 4);
	if (is.gcount() != 4)
		throw SerializationError("deSerializeLongString: size not read");
	const u32 len = readU32(buf);
	std::string s;
	if (len == 0)
		return s;
	if (len > LONG_STRING_MAX_LEN) {
		throw SerializationError("deSerializeLongString: string too long: " +
				std::to_string(len) + " bytes");
	}
	if (!read_exact(is, s, len))
		throw SerializationError("deSerializeLongString: truncated");
	return s;
}

std::string serializeString16Array(const std::vector<std::string> &array)
{
	if (array.size() > std::numeric_limits<u32>::max())
		throw SerializationError("serializeString16Array: too many strings");
	size_t total = 4;
	for (const std::string &s : array) {
		if (s.size() > STRING_MAX_LEN)
			throw SerializationError("serializeString16Array: string too long");
		total += 2 + s.size();
	}
	std::string ret(total, '\0');
	u8 *p = reinterpret_cast<u8 *>(&ret[0]);
	writeU32(p, (u32)array.size());
	p += 4;
	for (const std::string &s : array) {
		writeU16(p, (u16)s.size());
		p += 2;
	}
	for (const std::string &s : array) {
		if (!s.empty())
			std::memcpy(p, s.data(), s.size());
		p += s.size();
	}
	return ret;
}

std::vector<std::string> deserializeString16Array(std::istream &is)
{
	u8 buf[4];
	is.read(reinterpret_cast<char *>(buf), 4);
	if (is.eof())
		serialize_throw_eof();
	if (is.gcount() != 4)
		throw SerializationError("deserializeString16Array: count not read");
	const u32 count = readU32(buf);

	// The count comes from outside: the lists grow with what actually
	// arrives, so a forged count costs no more memory than the input.
	std::vector<u16> lengths;
	for (u32 i = 0; i < count; i++) {
		is.read(reinterpret_cast<char *>(buf), 2);
		if (is.eof())
			serialize_throw_eof();
		if (is.gcount() != 2)
			throw SerializationError("deserializeString16Array: size not read");
		lengths.push_back(readU16(buf));
	}

	std::vector<std::string> ret;
	ret.reserve(lengths.size());
	for (u16 len : lengths) {
		std::string &s = ret.emplace_back(len, '\0');
		if (len == 0)
			continue;
		is.read(&s[0], len);
		if ((size_t)is.gcount() != len)
			throw SerializationError("deserializeString16Array: truncated");
	}
	return ret;
}

std::string serializeJsonString(std::string_view plain)
{
	static const char hex[] = "0123456789abcdef";
	std::string s;
	s.reserve(plain.size() + 2);
	s.push_back('"');
	for (const char ch : plain) {
		const u8 c = (u8)ch;
		switch (c) {
		case '\b': s.append("\\b"); break;
		case '\t': s.append("\\t"); break;
		case '\n': s.append("\\n"); break;
		case '\f': s.append("\\f"); break;
		case '\r': s.append("\\r"); break;
		case '"': s.append("\\\""); break;
		case '\\': s.append("\\\\"); break;
		default:
			if (c < 0x20 || c == 0x7F) {
				s.append("\\u00");
				s.push_back(hex[c >> 4]);
				s.push_back(hex[c & 0xF]);
			} else {
				s.push_back(ch);
			}
		}
	}
	s.push_back('"');
	return s;
}

// A character that is no hexadecimal digit counts as 0 in a \u escape.
static u8 json_hex_digit(char c)
{
	const int v = hex_digit_value(c);
	return v < 0 ? 0 : (u8)v;
}

std::string deSerializeJsonString(std::istream &is)
{
	// Bytes come straight from the buffer: a sentry per byte costs more
	// than the parsing. The end of the stream sets the flags get() would.
	std::streambuf *sb = is.good() ? is.rdbuf() : nullptr;
	auto next = [&]() -> int {
		const int c = sb ? sb->sbumpc() : std::char_traits<char>::eof();
		if (c == std::char_traits<char>::eof())
			is.setstate(std::ios::eofbit | std::ios::failbit);
		return c;
	};

	std::string raw;
	int c = next();
	if (c != '"')
		throw SerializationError("JSON string must start with doublequote");
	raw.push_back('"');

	// Collect up to the closing quote; a backslash takes the next byte with
	// it, so an escaped quote does not end the string.
	for (;;) {
		c = next();
		if (c == std::char_traits<char>::eof())
			throw SerializationError("JSON string ended prematurely");
		raw.push_back((char)c);
		if (c == '"')
			break;
		if (c == '\\') {
			c = next();
			if (c == std::char_traits<char>::eof())
				throw SerializationError("JSON string ended prematurely");
			raw.push_back((char)c);
		}
	}

	std::string s;
	s.reserve(raw.size());
	const size_t end = raw.size() - 1; // the closing quote
	for (size_t i = 1; i < end; i++) {
		const char ch = raw[i];
		if (ch != '\\') {
			s.push_back(ch);
			continue;
		}
		const char e = raw[++i];
		switch (e) {
		case 'b': s.push_back('\b'); break;
		case 'f': s.push_back('\f'); break;
		case 'n': s.push_back('\n'); break;
		case 'r': s.push_back('\r'); break;
		case 't': s.push_back('\t'); break;
		case 'u':
			// One byte from the low two of the four digits.
			if (i + 4 >= end)
				throw SerializationError("JSON string ended prematurely");
			s.push_back((char)((json_hex_digit(raw[i + 3]) << 4) |
					json_hex_digit(raw[i + 4])));
			i += 4;
			break;
		default:
			s.push_back(e);
		}
	}
	return s;
}

std::string serializeJsonStringIfNeeded(std::string_view plain)
{
	for (const char ch : plain) {
		const u8 c = (u8)ch;
		if (c <= 0x20 || c >= 0x7F || c == '"')
			return serializeJsonString(plain);
	}
	return std::string(plain);
}

std::string deSerializeJsonStringIfNeeded(std::istream &is)
{
	// As peek() and get() would, without a sentry per byte.
	if (!is.good()) {
		is.setstate(std::ios::failbit);
		return std::string();
	}
	std::streambuf *sb = is.rdbuf();
	const int first = sb->sgetc();
	if (first == '"')
		return deSerializeJsonString(is);

	std::string s;
	for (int c = first;; c = sb->sgetc()) {
		if (c == std::char_traits<char>::eof()) {
			is.setstate(std::ios::eofbit);
			break;
		}
		if (c == ' ')
			break;
		s.push_back((char)c);
		sb->sbumpc();
	}
	return s;
}
