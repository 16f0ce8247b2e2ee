// Compression of serialised data, chosen by serialisation version:
// Zstandard for version 29 and above, zlib streams for 11 to 28, and the
// run-length code of the oldest formats for 10 and below.
//
// Decompressors read from a stream that may continue after the compressed
// part (a map block goes on after its node data) and leave it standing
// exactly after what they consumed. Data comes from peers and disk, so
// every decompressor can be given a bound on its output; past it they throw
// instead of growing without end. All failures throw SerializationError;
// the output stream keeps what was written before.
//
// Any thread may (de)compress at any time: zlib state lives in the call and
// each thread owns its Zstandard contexts.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "base/system/exceptions.h"
#include "base/system/types.h"

// Output past the bound a caller gave: the data is longer than its format
// allows, which readers of fixed-size arrays report in their own words.
class DecompressLimitError : public DataLimitError
{
public:
	using DataLimitError::DataLimitError;
};

// The newest serialisation format version this build reads.
constexpr u8 SER_FMT_VER_HIGHEST_READ = 29;

// One complete zlib stream (raw: a bare deflate stream without header and
// checksum) of the bytes at the given zlib level (-1: zlib's default).
void compressZlib(const u8 *data, size_t data_size, std::ostream &os,
		int level = -1, bool raw = false);
void compressZlib(std::string_view data, std::ostream &os, int level = -1,
		bool raw = false);

// Inflates one stream. limit 0: no limit; otherwise it stops quietly after
// limit output bytes (the input position is then undefined). Input that
// ends before the stream does throws "decompressZlib: data ended too early".
void decompressZlib(std::istream &is, std::ostream &os, u64 limit = 0,
		bool raw = false);

// One Zstandard frame at the given level (0: Zstandard's default).
void compressZstd(const u8 *data, size_t data_size, std::ostream &os, int level = 0);
void compressZstd(std::string_view data, std::ostream &os, int level = 0);

// Decompresses one frame; bytes after it stay in the stream. max_size 0: no
// bound; otherwise more output than that throws.
void decompressZstd(std::istream &is, std::ostream &os, u64 max_size = 0);

// The compressed forms peers send.
enum class CompressionMethod : u8
{
	Zlib,
	Zstd,
	// Deflate without zlib's header and check (the Lua API's raw_deflate).
	RawDeflate,
};

// Decompresses one input of a peer (a message's compressed part) whole,
// streaming, and stops at limit output bytes: one more throws
// DecompressLimitError naming what ("node metadata", a message) and the
// limit. The input from a peer decides how much it inflates to, so every
// reader of peer data goes through here with the most its content can
// legitimately hold. limit must not be 0.
void decompressBounded(std::istream &is, std::ostream &os, CompressionMethod method,
		u64 limit, std::string_view what);
std::string decompressBounded(std::string_view compressed, CompressionMethod method,
		u64 limit, std::string_view what);

// Compresses by serialisation version; level is a zlib level (-1 default,
// 0 to 9), shifted by one for Zstandard.
void compress(const u8 *data, u32 size, std::ostream &os, u8 version, int level = -1);
void compress(std::string_view data, std::ostream &os, u8 version, int level = -1);

// Decompresses by serialisation version. max_size bounds the output of all
// three methods (0: unbounded); callers reading peer or disk data pass
// their format's bound.
void decompress(std::istream &is, std::ostream &os, u8 version, u64 max_size = 0);
