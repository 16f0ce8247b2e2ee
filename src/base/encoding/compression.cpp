#include "base/encoding/compression.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "base/encoding/serialize.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"

// Every method moves data in chunks of this many bytes.
static constexpr size_t BUFSIZE = 16384;

// What limit-exceeding output reports, naming the method.
[[noreturn]] static void throw_too_large(const char *who, u64 max_size)
{
	throw DecompressLimitError(std::string(who) + ": output exceeds the limit of " +
			std::to_string(max_size) + " bytes");
}

/*
	Putting unconsumed input back
*/

// Moves the input stream back by n bytes, so that it stands right after
// the consumed compressed data: in one step where the stream can seek,
// else byte by byte. On failure reports like the zlib reader expects when
// verbose and throws fail_msg.
static void put_back(std::istream &is, size_t n, const char *fail_msg, bool verbose)
{
	is.clear();
	if (n == 0)
		return;
	const auto no_pos = std::streambuf::pos_type(std::streambuf::off_type(-1));
	if (is.rdbuf()->pubseekoff(-(std::streamoff)n, std::ios_base::cur,
			std::ios_base::in) != no_pos)
		return;
	for (size_t i = 0; i < n; i++) {
		is.unget();
		if (is.fail() || is.bad()) {
			if (verbose) {
				dstream << "unget #" << i << " failed" << std::endl;
				dstream << "fail=" << (is.fail() ? 1 : 0)
						<< " bad=" << (is.bad() ? 1 : 0) << std::endl;
			}
			throw SerializationError(fail_msg);
		}
	}
}

/*
	zlib
*/

static void zerr(int ret)
{
	dstream << "zerr: ";
	switch (ret) {
	case Z_ERRNO: {
		bool any = false;
		if (std::ferror(stdin)) {
			dstream << "error reading stdin" << std::endl;
			any = true;
		}
		if (std::ferror(stdout)) {
			dstream << "error writing stdout" << std::endl;
			any = true;
		}
		// Never leave the thread's debug line half written.
		if (!any)
			dstream << std::endl;
		break;
	}
	case Z_STREAM_ERROR:
		dstream << "invalid compression level" << std::endl;
		break;
	case Z_DATA_ERROR:
		dstream << "invalid or incomplete deflate data" << std::endl;
		break;
	case Z_MEM_ERROR:
		dstream << "out of memory" << std::endl;
		break;
	case Z_VERSION_ERROR:
		dstream << "zlib version mismatch!" << std::endl;
		break;
	default:
		dstream << "return value = " << ret << std::endl;
	}
}

void compressZlib(const u8 *data, size_t data_size, std::ostream &os, int level, bool raw)
{
	// zlib takes the input length as a 32-bit count.
	if (data_size > 0xFFFFFFFFu)
		throw SerializationError("compressZlib: data too large");

	z_stream z{};
	if (deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
		throw SerializationError("compressZlib: deflateInit failed");

	z.next_in = const_cast<Bytef *>(data);
	z.avail_in = (uInt)data_size;

	char output[BUFSIZE];
	int ret;
	do {
		z.next_out = reinterpret_cast<Bytef *>(output);
		z.avail_out = BUFSIZE;
		ret = deflate(&z, Z_FINISH);
		if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
			zerr(ret);
			deflateEnd(&z);
			throw SerializationError("compressZlib: deflate failed");
		}
		const size_t produced = BUFSIZE - z.avail_out;
		if (produced)
			os.write(output, produced);
	} while (ret != Z_STREAM_END);

	deflateEnd(&z);
}

void compressZlib(std::string_view data, std::ostream &os, int level, bool raw)
{
	compressZlib(reinterpret_cast<const u8 *>(data.data()), data.size(), os, level, raw);
}

namespace
{

// Ends the inflate stream on every way out.
struct InflateGuard
{
	z_stream &z;
	~InflateGuard() { inflateEnd(&z); }
};

} // namespace

// limit: stop quietly after that many output bytes (0: none). max_size:
// throw on more output than that (0: none), writing nothing past it.
static void inflate_stream(std::istream &is, std::ostream &os, u64 limit, bool raw,
		u64 max_size)
{
	z_stream z{};
	if (inflateInit2(&z, raw ? -15 : 15) != Z_OK)
		throw SerializationError("dcompressZlib: inflateInit failed");
	InflateGuard guard{z};

	char input[BUFSIZE];
	char output[BUFSIZE];
	u64 written = 0;
	bool output_full = false;
	for (;;) {
		size_t out_chunk = BUFSIZE;
		if (limit != 0) {
			if (written >= limit)
				return; // the caller's limit: stop quietly
			out_chunk = (size_t)std::min<u64>(out_chunk, limit - written);
		}
		if (max_size != 0) {
			// At the bound one more byte is decoded only to see whether
			// the stream goes on.
			out_chunk = written >= max_size ? 1 :
					(size_t)std::min<u64>(out_chunk, max_size - written);
		}

		// A full output chunk may leave decoded bytes inside zlib: drain
		// them before asking for more input.
		if (z.avail_in == 0 && !output_full) {
			is.read(input, BUFSIZE);
			const std::streamsize n = is.gcount();
			if (n <= 0) {
				// Cut map data must not pass as valid.
				throw SerializationError("decompressZlib: data ended too early");
			}
			z.next_in = reinterpret_cast<Bytef *>(input);
			z.avail_in = (uInt)n;
		}

		z.next_out = reinterpret_cast<Bytef *>(output);
		z.avail_out = (uInt)out_chunk;
		const int ret = inflate(&z, Z_NO_FLUSH);
		if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
			zerr(ret);
			throw SerializationError("decompressZlib: inflate failed");
		}

		const size_t produced = out_chunk - z.avail_out;
		if (max_size != 0 && written + produced > max_size)
			throw_too_large("decompressZlib", max_size);
		if (produced)
			os.write(output, produced);
		written += produced;
		output_full = z.avail_out == 0;

		if (ret == Z_STREAM_END) {
			put_back(is, z.avail_in, "decompressZlib: unget failed", true);
			return;
		}
	}
}

void decompressZlib(std::istream &is, std::ostream &os, u64 limit, bool raw)
{
	inflate_stream(is, os, limit, raw, 0);
}

/*
	Zstandard
*/

namespace
{

struct ZSTD_Deleter
{
	void operator()(ZSTD_CCtx *cctx) const { ZSTD_freeCCtx(cctx); }
	void operator()(ZSTD_DCtx *dctx) const { ZSTD_freeDCtx(dctx); }
};

// One of each per thread, made on first use and freed when the thread
// ends; reset, never recreated, for each call.
thread_local std::unique_ptr<ZSTD_CCtx, ZSTD_Deleter> tl_cctx;
thread_local std::unique_ptr<ZSTD_DCtx, ZSTD_Deleter> tl_dctx;

// Zstandard's own name of the error goes to the debug stream.
[[noreturn]] void zstd_fail(size_t ret, const char *msg)
{
	dstream << ZSTD_getErrorName(ret) << std::endl;
	throw SerializationError(msg);
}

} // namespace

void compressZstd(const u8 *data, size_t data_size, std::ostream &os, int level)
{
	static const char *const fail = "compressZstd: failed";
	if (!tl_cctx) {
		tl_cctx.reset(ZSTD_createCCtx());
		if (!tl_cctx)
			zstd_fail((size_t)-ZSTD_error_memory_allocation, fail);
	}
	ZSTD_CCtx *cctx = tl_cctx.get();

	// One call into one buffer: the streaming loop's copies through a small
	// stack buffer cost a tenth of a map block's whole compression. A call
	// knows the input's size, so the frame header records it and readers can
	// check it before decompressing. The one-shot call takes the level and
	// nothing else of the context's, so no reset of its parameters (40 ns a
	// call) goes before it. Small inputs (map blocks, messages) reuse a
	// buffer per thread; a large one gets its own, so that no thread keeps
	// the memory of the largest input it ever saw.
	constexpr size_t KEPT_BUFFER_MAX = 1 << 20;
	thread_local std::vector<char> kept;
	std::vector<char> own;
	const size_t bound = ZSTD_compressBound(data_size);
	if (ZSTD_isError(bound))
		zstd_fail(bound, fail);
	std::vector<char> &output = bound <= KEPT_BUFFER_MAX ? kept : own;
	output.resize(bound);
	const size_t ret = ZSTD_compressCCtx(cctx, output.data(), output.size(), data, data_size, level);
	if (ZSTD_isError(ret))
		zstd_fail(ret, fail);
	os.write(output.data(), ret);
}

void compressZstd(std::string_view data, std::ostream &os, int level)
{
	compressZstd(reinterpret_cast<const u8 *>(data.data()), data.size(), os, level);
}

// This thread's decompression context, made once and reset for a new frame.
static ZSTD_DCtx *fresh_dctx()
{
	if (!tl_dctx) {
		tl_dctx.reset(ZSTD_createDCtx());
		if (!tl_dctx)
			zstd_fail((size_t)-ZSTD_error_memory_allocation, "decompressZstd: failed");
	}
	const size_t ret = ZSTD_DCtx_reset(tl_dctx.get(), ZSTD_reset_session_and_parameters);
	if (ZSTD_isError(ret))
		zstd_fail(ret, "decompressZstd: failed");
	return tl_dctx.get();
}

void decompressZstd(std::istream &is, std::ostream &os, u64 max_size)
{
	static const char *const fail = "decompressZstd: failed";
	ZSTD_DCtx *dctx = fresh_dctx();
	size_t ret;

	char input[BUFSIZE];
	char output[BUFSIZE];
	ZSTD_inBuffer in{input, 0, 0};
	u64 written = 0;
	bool output_full = false;
	for (;;) {
		// A full output chunk may leave decoded bytes inside the context:
		// drain them before asking for more input.
		if (in.pos == in.size && !output_full) {
			is.read(input, BUFSIZE);
			const std::streamsize n = is.gcount();
			if (n <= 0)
				throw SerializationError("decompressZstd: data ended too early");
			in.size = (size_t)n;
			in.pos = 0;
		}

		ZSTD_outBuffer out{output, BUFSIZE, 0};
		ret = ZSTD_decompressStream(dctx, &out, &in);
		if (ZSTD_isError(ret))
			zstd_fail(ret, fail);
		output_full = out.pos == out.size;

		written += out.pos;
		if (max_size != 0 && written > max_size)
			throw_too_large("decompressZstd", max_size);
		if (out.pos)
			os.write(output, out.pos);

		if (ret == 0)
			break; // the frame is complete and flushed
	}

	// Data after the first frame is left for the caller.
	put_back(is, in.size - in.pos, "decompressZstd: unget failed", false);
}

/*
	One peer's input, bounded
*/

void decompressBounded(std::istream &is, std::ostream &os, CompressionMethod method,
		u64 limit, std::string_view what)
{
	if (limit == 0)
		throw SerializationError("decompressBounded: no limit given");
	try {
		if (method == CompressionMethod::Zstd)
			decompressZstd(is, os, limit);
		else
			inflate_stream(is, os, 0, method == CompressionMethod::RawDeflate, limit);
	} catch (const DecompressLimitError &) {
		throw DecompressLimitError(std::string(what) + " inflates beyond its limit of " +
				std::to_string(limit) + " bytes");
	}
}

namespace
{

// Whole inputs decode in pieces of this size into a scratch buffer that
// stays in the cache; each piece is handed on to put(data, size).
constexpr size_t k_piece = 64 * 1024;

template <typename Put>
void inflate_whole(std::string_view in, bool raw, u64 limit, Put &&put)
{
	z_stream z{};
	if (inflateInit2(&z, raw ? -15 : 15) != Z_OK)
		throw SerializationError("dcompressZlib: inflateInit failed");
	InflateGuard guard{z};
	thread_local char piece[k_piece];
	// zlib counts in 32 bits.
	constexpr size_t k_step = 1u << 30;
	size_t consumed = 0;
	u64 written = 0;
	for (;;) {
		if (z.avail_in == 0 && consumed < in.size()) {
			const size_t n = std::min(in.size() - consumed, k_step);
			z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + consumed));
			z.avail_in = (uInt)n;
			consumed += n;
		}
		z.next_out = reinterpret_cast<Bytef *>(piece);
		z.avail_out = (uInt)k_piece;
		const int ret = inflate(&z, Z_NO_FLUSH);
		if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
			zerr(ret);
			throw SerializationError("decompressZlib: inflate failed");
		}
		const size_t produced = k_piece - z.avail_out;
		written += produced;
		if (written > limit)
			throw_too_large("decompressZlib", limit);
		put(piece, produced);
		if (ret == Z_STREAM_END)
			return;
		// No progress with room left and nothing more to give: cut data
		// must not pass as valid.
		if (ret == Z_BUF_ERROR && z.avail_in == 0 && consumed == in.size())
			throw SerializationError("decompressZlib: data ended too early");
	}
}

template <typename Put>
void unzstd_whole(std::string_view compressed, u64 limit, Put &&put)
{
	static const char *const fail = "decompressZstd: failed";
	ZSTD_DCtx *dctx = fresh_dctx();
	thread_local char piece[k_piece];
	ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
	u64 written = 0;
	for (;;) {
		ZSTD_outBuffer out{piece, k_piece, 0};
		const size_t ret = ZSTD_decompressStream(dctx, &out, &in);
		if (ZSTD_isError(ret))
			zstd_fail(ret, fail);
		written += out.pos;
		if (written > limit)
			throw_too_large("decompressZstd", limit);
		put(piece, out.pos);
		if (ret == 0)
			return; // the frame is complete and flushed
		// Room left, all input taken, and the frame still open.
		if (in.pos == in.size && out.pos < out.size)
			throw SerializationError("decompressZstd: data ended too early");
	}
}

// Output kept while decoding goes up to this size; past it the input is
// decoded to its end only to count, then again into room of the exact
// size. A peer's input over its limit (a client's 64 MiB of node
// metadata from a hostile server) then costs the decoder's time alone:
// gathered as it came, through string streams, it took a client frame
// most of a second, most of it in faulting in memory that was thrown
// away. Inputs that large are rare, and a second decoding costs less than
// the memory the first would grow.
constexpr size_t k_kept_while_decoding = 4 << 20;

} // namespace

std::string decompressBounded(std::string_view compressed, CompressionMethod method,
		u64 limit, std::string_view what)
{
	if (limit == 0)
		throw SerializationError("decompressBounded: no limit given");
	const auto decode = [&](auto &&put) {
		if (method == CompressionMethod::Zstd)
			unzstd_whole(compressed, limit, put);
		else
			inflate_whole(compressed, method == CompressionMethod::RawDeflate, limit, put);
	};
	try {
		std::string out;
		u64 total = 0;
		decode([&](const char *data, size_t size) {
			total += size;
			if (total <= k_kept_while_decoding) {
				out.append(data, size);
			} else if (!out.empty()) {
				out.clear();
				out.shrink_to_fit();
			}
		});
		if (total <= k_kept_while_decoding)
			return out;
		out.reserve((size_t)total);
		decode([&](const char *data, size_t size) { out.append(data, size); });
		return out;
	} catch (const DecompressLimitError &) {
		throw DecompressLimitError(std::string(what) + " inflates beyond its limit of " +
				std::to_string(limit) + " bytes");
	}
}

/*
	Run-length code of serialisation versions below 11: u32 total, then
	pairs (extra count, value) standing for extra count + 1 copies.
*/

static void compress_rle(const u8 *data, u32 size, std::ostream &os)
{
	if (size == 0)
		return;

	char buf[BUFSIZE];
	size_t used = 0;
	auto put = [&](u8 a, u8 b) {
		if (used + 2 > BUFSIZE) {
			os.write(buf, used);
			used = 0;
		}
		buf[used++] = (char)a;
		buf[used++] = (char)b;
	};

	u8 header[4];
	writeU32(header, size);
	os.write(reinterpret_cast<const char *>(header), 4);

	u8 current = data[0];
	u8 extra = 0;
	for (u32 i = 1; i < size; i++) {
		if (data[i] != current || extra == 255) {
			put(extra, current);
			current = data[i];
			extra = 0;
		} else {
			extra++;
		}
	}
	put(extra, current);
	os.write(buf, used);
}

static void decompress_rle(std::istream &is, std::ostream &os, u64 max_size)
{
	u8 header[4] = {};
	// A stream that ends inside the total fails at the first pair.
	is.read(reinterpret_cast<char *>(header), 4);
	const u32 total = readU32(header);
	if (max_size != 0 && is.gcount() == 4 && total > max_size)
		throw_too_large("decompress", max_size);

	char run[256];
	u64 sum = 0;
	for (;;) {
		u8 pair[2];
		is.read(reinterpret_cast<char *>(pair), 2);
		if (is.eof() || is.gcount() != 2)
			throw SerializationError("decompress: stream ended halfway");
		const u32 count = (u32)pair[0] + 1;
		if (max_size != 0 && sum + count > max_size)
			throw_too_large("decompress", max_size);
		std::memset(run, pair[1], count);
		os.write(run, count);
		sum += count;
		if (sum == total)
			break;
	}
}

/*
	Choice by version
*/

void compress(const u8 *data, u32 size, std::ostream &os, u8 version, int level)
{
	if (version >= 29) {
		// Zstandard's levels are zlib's shifted by one: -1 (default) -> 0.
		compressZstd(data, size, os, level + 1);
	} else if (version >= 11) {
		compressZlib(data, size, os, level);
	} else {
		compress_rle(data, size, os);
	}
}

void compress(std::string_view data, std::ostream &os, u8 version, int level)
{
	if (data.size() > 0xFFFFFFFFu)
		throw SerializationError("compress: data too large");
	compress(reinterpret_cast<const u8 *>(data.data()), (u32)data.size(), os, version, level);
}

void decompress(std::istream &is, std::ostream &os, u8 version, u64 max_size)
{
	if (version >= 29) {
		decompressZstd(is, os, max_size);
	} else if (version >= 11) {
		inflate_stream(is, os, 0, false, max_size);
	} else {
		decompress_rle(is, os, max_size);
	}
}
