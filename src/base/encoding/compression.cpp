#include "base/encoding/compression.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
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

// The output of a whole-input decompression, written in place: the stream
// form passes every 16 KiB chunk through a string stream, which made a
// large input take three to four times zlib's own time (a client frame
// stalled most of a second on a server's 64 MiB of node metadata). Room
// grows by realloc, which moves no bytes for large blocks and fills none,
// up to one byte past the limit, so that the byte that would break it is
// seen without ever holding more.
class BoundedOutput
{
public:
	BoundedOutput(size_t compressed_size, u64 limit) :
		m_limit(limit),
		m_most_room((size_t)(std::min<u64>(limit, SIZE_MAX - 1) + 1))
	{
		grow(std::min<u64>(std::max<u64>(BUFSIZE, (u64)compressed_size * 4), m_most_room));
	}

	// Room for the next call, at most max bytes of it.
	char *room(size_t &size, size_t max)
	{
		if (m_written == m_room)
			grow(std::min<u64>((u64)m_room * 2, m_most_room));
		size = std::min(m_room - m_written, max);
		return m_out.get() + m_written;
	}

	void wrote(size_t n, const char *who)
	{
		m_written += n;
		if (m_written > m_limit)
			throw_too_large(who, m_limit);
	}

	std::string take() const { return std::string(m_out.get(), m_written); }

private:
	struct Free
	{
		void operator()(char *p) const { std::free(p); }
	};

	void grow(u64 room)
	{
		char *more = static_cast<char *>(std::realloc(m_out.get(), (size_t)room));
		if (!more)
			throw std::bad_alloc();
		m_out.release();
		m_out.reset(more);
		m_room = (size_t)room;
	}

	const u64 m_limit;
	const size_t m_most_room;
	std::unique_ptr<char, Free> m_out;
	size_t m_room = 0;
	size_t m_written = 0;
};

std::string inflate_whole(std::string_view in, bool raw, u64 limit)
{
	z_stream z{};
	if (inflateInit2(&z, raw ? -15 : 15) != Z_OK)
		throw SerializationError("dcompressZlib: inflateInit failed");
	InflateGuard guard{z};
	BoundedOutput out(in.size(), limit);
	// zlib counts in 32 bits.
	constexpr size_t k_step = 1u << 30;
	size_t consumed = 0;
	for (;;) {
		if (z.avail_in == 0 && consumed < in.size()) {
			const size_t n = std::min(in.size() - consumed, k_step);
			z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + consumed));
			z.avail_in = (uInt)n;
			consumed += n;
		}
		size_t size;
		z.next_out = reinterpret_cast<Bytef *>(out.room(size, k_step));
		z.avail_out = (uInt)size;
		const int ret = inflate(&z, Z_NO_FLUSH);
		if (ret == Z_NEED_DICT || ret == Z_DATA_ERROR || ret == Z_MEM_ERROR) {
			zerr(ret);
			throw SerializationError("decompressZlib: inflate failed");
		}
		out.wrote(size - z.avail_out, "decompressZlib");
		if (ret == Z_STREAM_END)
			return out.take();
		// No progress with room left and nothing more to give: cut data
		// must not pass as valid.
		if (ret == Z_BUF_ERROR && z.avail_in == 0 && consumed == in.size())
			throw SerializationError("decompressZlib: data ended too early");
	}
}

std::string unzstd_whole(std::string_view compressed, u64 limit)
{
	static const char *const fail = "decompressZstd: failed";
	ZSTD_DCtx *dctx = fresh_dctx();
	size_t ret;
	BoundedOutput out(compressed.size(), limit);
	ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
	for (;;) {
		ZSTD_outBuffer chunk{nullptr, 0, 0};
		chunk.dst = out.room(chunk.size, SIZE_MAX);
		ret = ZSTD_decompressStream(dctx, &chunk, &in);
		if (ZSTD_isError(ret))
			zstd_fail(ret, fail);
		out.wrote(chunk.pos, "decompressZstd");
		if (ret == 0)
			return out.take(); // the frame is complete and flushed
		// Room left, all input taken, and the frame still open.
		if (in.pos == in.size && chunk.pos < chunk.size)
			throw SerializationError("decompressZstd: data ended too early");
	}
}

} // namespace

std::string decompressBounded(std::string_view compressed, CompressionMethod method,
		u64 limit, std::string_view what)
{
	if (limit == 0)
		throw SerializationError("decompressBounded: no limit given");
	try {
		if (method == CompressionMethod::Zstd)
			return unzstd_whole(compressed, limit);
		return inflate_whole(compressed, method == CompressionMethod::RawDeflate, limit);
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
