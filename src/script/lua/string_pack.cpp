// Every failure is a Lua error raised in the calling script; no input can
// make these functions read past the data or write past the buffer: sizes
// are limited while they are read, and every read is checked against the
// bytes that are left before it happens.
#include "script/lua/string_pack.h"

#include <cstring>
#include <climits>

#include "script/lua/lua_headers.h"

namespace
{

constexpr int BITS_PER_BYTE = 8;
constexpr int LUA_INT_BYTES = 8;	 // LuaJIT's lua_Integer
constexpr int MAX_INT_BYTES = 16;	 // i16, I16, s16, !16
constexpr int DEFAULT_MAX_ALIGN = 8; // "!" without a size
// A size stops taking digits once it reaches this, so it stays an int.
constexpr int SIZE_DIGITS_LIMIT = (INT_MAX - 9) / 10 + 1; // 214748364
// The largest total packsize accepts.
constexpr size_t MAX_TOTAL_SIZE = INT_MAX;

typedef unsigned long long PackUnsigned;
static_assert(sizeof(lua_Integer) == LUA_INT_BYTES, "64-bit Lua integers expected");

enum class Kind
{
	Int,
	Uint,
	Float,
	Double,
	Char,	  // c<k>: fixed-size string
	String,	  // s[k]: length-prefixed string
	Zstr,	  // z: zero-terminated string
	Padding,  // x
	PadAlign, // X<op>
	Nop,	  // blanks and the byte order and alignment settings
};

struct Header
{
	lua_State *L;
	bool little;
	int maxalign;
};

bool is_digit(char c)
{
	return c >= '0' && c <= '9';
}

int read_number(const char **fmt, int df)
{
	if (!is_digit(**fmt))
		return df;
	int a = 0;
	do {
		a = a * 10 + (*((*fmt)++) - '0');
	} while (is_digit(**fmt) && a < SIZE_DIGITS_LIMIT);
	return a;
}

int read_limited_size(Header *h, const char **fmt, int df)
{
	const int size = read_number(fmt, df);
	if (size > MAX_INT_BYTES || size <= 0)
		luaL_error(h->L, "integral size (%d) out of limits [1,%d]", size, MAX_INT_BYTES);
	return size;
}

// Reads one option letter (and its size) and tells its kind.
Kind getoption(Header *h, const char **fmt, int *size)
{
	const char opt = *((*fmt)++);
	*size = 0;
	switch (opt) {
	case 'b': *size = 1; return Kind::Int;
	case 'B': *size = 1; return Kind::Uint;
	case 'h': *size = 2; return Kind::Int;
	case 'H': *size = 2; return Kind::Uint;
	case 'l': *size = 4; return Kind::Int;
	case 'L': *size = 4; return Kind::Uint;
	case 'j': *size = 8; return Kind::Int;
	case 'J': *size = 8; return Kind::Uint;
	case 'T': *size = 8; return Kind::Uint;
	case 'f': *size = 4; return Kind::Float;
	case 'd': *size = 8; return Kind::Double;
	case 'n': *size = 8; return Kind::Double;
	case 'i': *size = read_limited_size(h, fmt, 4); return Kind::Int;
	case 'I': *size = read_limited_size(h, fmt, 4); return Kind::Uint;
	case 's': *size = read_limited_size(h, fmt, 8); return Kind::String;
	case 'c':
		*size = read_number(fmt, -1);
		if (*size == -1)
			luaL_error(h->L, "missing size for format option 'c'");
		return Kind::Char;
	case 'z': return Kind::Zstr;
	case 'x': *size = 1; return Kind::Padding;
	case 'X': return Kind::PadAlign;
	case ' ': return Kind::Nop;
	case '<':
	case '=': h->little = true; return Kind::Nop;
	case '>': h->little = false; return Kind::Nop;
	case '!': h->maxalign = read_limited_size(h, fmt, DEFAULT_MAX_ALIGN); return Kind::Nop;
	default:
		luaL_error(h->L, "invalid format option '%c'", opt);
		return Kind::Nop;
	}
}

// One option with the zero bytes that align it after `total` bytes.
Kind getdetails(Header *h, size_t total, const char **fmt, int *size, int *ntoalign)
{
	const Kind kind = getoption(h, fmt, size);
	int align = *size;
	if (kind == Kind::PadAlign) {
		if (**fmt == '\0' || getoption(h, fmt, &align) == Kind::Char || align == 0)
			luaL_argerror(h->L, 1, "invalid next option for option 'X'");
	}
	if (align <= 1 || kind == Kind::Char) {
		*ntoalign = 0;
	} else {
		if (align > h->maxalign)
			align = h->maxalign;
		if ((align & (align - 1)) != 0)
			luaL_argerror(h->L, 1, "format asks for alignment not power of 2");
		*ntoalign = (align - (int)(total & (align - 1))) & (align - 1);
	}
	return kind;
}

// Byte i of a value of `size` bytes sits here in the chosen byte order.
int byte_index(bool little, int size, int i)
{
	return little ? i : size - 1 - i;
}

void add_int(luaL_Buffer *b, PackUnsigned n, bool little, int size, bool negative)
{
	char buff[MAX_INT_BYTES];
	for (int i = 0; i < size; i++) {
		buff[byte_index(little, size, i)] =
				i < LUA_INT_BYTES ? (char)(n & 0xFF) : (char)(negative ? 0xFF : 0);
		if (i < LUA_INT_BYTES)
			n >>= BITS_PER_BYTE;
	}
	luaL_addlstring(b, buff, size);
}

void add_zeros(luaL_Buffer *b, size_t count)
{
	static const char zeros[64] = {};
	while (count > 0) {
		const size_t n = count < sizeof(zeros) ? count : sizeof(zeros);
		luaL_addlstring(b, zeros, n);
		count -= n;
	}
}

void add_raw(luaL_Buffer *b, const void *value, int size, bool little)
{
	char buff[8];
	const char *src = static_cast<const char *>(value);
	// The machine is little endian; big endian reverses.
	for (int i = 0; i < size; i++)
		buff[i] = little ? src[i] : src[size - 1 - i];
	luaL_addlstring(b, buff, size);
}

void read_raw(void *value, const char *src, int size, bool little)
{
	char *dst = static_cast<char *>(value);
	for (int i = 0; i < size; i++)
		dst[i] = little ? src[i] : src[size - 1 - i];
}

lua_Integer read_int(lua_State *L, const char *str, bool little, int size, bool is_signed)
{
	PackUnsigned res = 0;
	const int limit = size <= LUA_INT_BYTES ? size : LUA_INT_BYTES;
	for (int i = limit - 1; i >= 0; i--) {
		res <<= BITS_PER_BYTE;
		res |= (unsigned char)str[byte_index(little, size, i)];
	}
	if (size < LUA_INT_BYTES) {
		if (is_signed) {
			const PackUnsigned mask = (PackUnsigned)1 << (size * BITS_PER_BYTE - 1);
			res = (res ^ mask) - mask;
		}
	} else if (size > LUA_INT_BYTES) {
		const unsigned char fill = (is_signed && (long long)res < 0) ? 0xFF : 0;
		for (int i = limit; i < size; i++) {
			if ((unsigned char)str[byte_index(little, size, i)] != fill)
				luaL_error(L, "%d-byte integer does not fit into Lua Integer", size);
		}
	}
	return (lua_Integer)res;
}

Header new_header(lua_State *L)
{
	return Header{L, true, 1};
}

int l_pack(lua_State *L)
{
	Header h = new_header(L);
	const char *fmt = luaL_checkstring(L, 1);
	int arg = 1;
	size_t total = 0;
	luaL_Buffer b;
	luaL_buffinit(L, &b);
	while (*fmt != '\0') {
		int size, ntoalign;
		const Kind kind = getdetails(&h, total, &fmt, &size, &ntoalign);
		total += ntoalign + size;
		add_zeros(&b, ntoalign);
		arg++;
		switch (kind) {
		case Kind::Int: {
			const lua_Integer n = luaL_checkinteger(L, arg);
			if (size < LUA_INT_BYTES) {
				const lua_Integer lim = (lua_Integer)1 << (size * BITS_PER_BYTE - 1);
				luaL_argcheck(L, -lim <= n && n < lim, arg, "integer overflow");
			}
			add_int(&b, (PackUnsigned)n, h.little, size, n < 0);
			break;
		}
		case Kind::Uint: {
			const lua_Integer n = luaL_checkinteger(L, arg);
			if (size < LUA_INT_BYTES)
				luaL_argcheck(L, (PackUnsigned)n < ((PackUnsigned)1 << (size * BITS_PER_BYTE)),
						arg, "unsigned overflow");
			add_int(&b, (PackUnsigned)n, h.little, size, false);
			break;
		}
		case Kind::Float: {
			const float v = (float)luaL_checknumber(L, arg);
			add_raw(&b, &v, sizeof(v), h.little);
			break;
		}
		case Kind::Double: {
			const double v = (double)luaL_checknumber(L, arg);
			add_raw(&b, &v, sizeof(v), h.little);
			break;
		}
		case Kind::Char: {
			size_t len;
			const char *s = luaL_checklstring(L, arg, &len);
			luaL_argcheck(L, len <= (size_t)size, arg, "string longer than given size");
			luaL_addlstring(&b, s, len);
			add_zeros(&b, (size_t)size - len);
			break;
		}
		case Kind::String: {
			size_t len;
			const char *s = luaL_checklstring(L, arg, &len);
			luaL_argcheck(L, size >= LUA_INT_BYTES ||
					len < ((size_t)1 << (size * BITS_PER_BYTE)),
					arg, "string length does not fit in given size");
			add_int(&b, (PackUnsigned)len, h.little, size, false);
			luaL_addlstring(&b, s, len);
			total += len;
			break;
		}
		case Kind::Zstr: {
			size_t len;
			const char *s = luaL_checklstring(L, arg, &len);
			luaL_argcheck(L, std::memchr(s, '\0', len) == nullptr, arg, "string contains zeros");
			luaL_addlstring(&b, s, len);
			luaL_addchar(&b, '\0');
			total += len + 1;
			break;
		}
		case Kind::Padding:
			luaL_addchar(&b, '\0');
			arg--;
			break;
		case Kind::PadAlign:
		case Kind::Nop:
			arg--;
			break;
		}
	}
	luaL_pushresult(&b);
	return 1;
}

int l_packsize(lua_State *L)
{
	Header h = new_header(L);
	const char *fmt = luaL_checkstring(L, 1);
	size_t total = 0;
	while (*fmt != '\0') {
		int size, ntoalign;
		const Kind kind = getdetails(&h, total, &fmt, &size, &ntoalign);
		luaL_argcheck(L, kind != Kind::String && kind != Kind::Zstr, 1, "variable-length format");
		const size_t step = (size_t)size + ntoalign;
		luaL_argcheck(L, total <= MAX_TOTAL_SIZE - step, 1, "format result too large");
		total += step;
	}
	lua_pushinteger(L, (lua_Integer)total);
	return 1;
}

// 1-based start position: 0 means 1, negative counts from the end.
size_t start_position(lua_Integer pos, size_t len)
{
	if (pos > 0)
		return (size_t)pos;
	if (pos == 0)
		return 1;
	if (pos < -(lua_Integer)len)
		return 1;
	return len + (size_t)pos + 1;
}

int l_unpack(lua_State *L)
{
	Header h = new_header(L);
	const char *fmt = luaL_checkstring(L, 1);
	size_t ld;
	const char *data = luaL_checklstring(L, 2, &ld);
	size_t pos = start_position(luaL_optinteger(L, 3, 1), ld) - 1;
	luaL_argcheck(L, pos <= ld, 3, "initial position out of string");
	int n = 0;
	while (*fmt != '\0') {
		int size, ntoalign;
		const Kind kind = getdetails(&h, pos, &fmt, &size, &ntoalign);
		luaL_argcheck(L, (size_t)ntoalign + size <= ld - pos, 2, "data string too short");
		pos += ntoalign;
		luaL_checkstack(L, 2, "too many results");
		n++;
		switch (kind) {
		case Kind::Int:
		case Kind::Uint:
			lua_pushinteger(L, read_int(L, data + pos, h.little, size, kind == Kind::Int));
			break;
		case Kind::Float: {
			float v;
			read_raw(&v, data + pos, sizeof(v), h.little);
			lua_pushnumber(L, (lua_Number)v);
			break;
		}
		case Kind::Double: {
			double v;
			read_raw(&v, data + pos, sizeof(v), h.little);
			lua_pushnumber(L, (lua_Number)v);
			break;
		}
		case Kind::Char:
			lua_pushlstring(L, data + pos, size);
			break;
		case Kind::String: {
			const size_t len = (size_t)(PackUnsigned)read_int(L, data + pos, h.little, size, false);
			luaL_argcheck(L, len <= ld - pos - size, 2, "data string too short");
			lua_pushlstring(L, data + pos + size, len);
			pos += len;
			break;
		}
		case Kind::Zstr: {
			const void *end = std::memchr(data + pos, '\0', ld - pos);
			luaL_argcheck(L, end != nullptr, 2, "unfinished string for format 'z'");
			const size_t len = static_cast<const char *>(end) - (data + pos);
			lua_pushlstring(L, data + pos, len);
			pos += len + 1;
			break;
		}
		case Kind::PadAlign:
		case Kind::Padding:
		case Kind::Nop:
			n--;
			break;
		}
		pos += size;
	}
	lua_pushinteger(L, (lua_Integer)pos + 1);
	return n + 1;
}

} // namespace

void setup_lstrpack(lua_State *L)
{
	lua_getglobal(L, "string");
	lua_pushcfunction(L, l_pack);
	lua_setfield(L, -2, "pack");
	lua_pushcfunction(L, l_unpack);
	lua_setfield(L, -2, "unpack");
	lua_pushcfunction(L, l_packsize);
	lua_setfield(L, -2, "packsize");
	lua_pop(L, 1);
}
