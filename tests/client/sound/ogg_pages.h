// Ogg pages of a real file, found and patched with a valid checksum, for
// tests that hand the decoder files a hostile server could send.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/system/types.h"

namespace vxtest
{

// Where each page starts; the file's size last.
inline std::vector<size_t> ogg_page_starts(const std::string &file)
{
	std::vector<size_t> starts;
	size_t at = 0;
	while (at + 27 <= file.size() && file.compare(at, 4, "OggS") == 0) {
		starts.push_back(at);
		const size_t segments = (u8)file[at + 26];
		if (at + 27 + segments > file.size())
			break;
		size_t body = 0;
		for (size_t i = 0; i < segments; i++)
			body += (u8)file[at + 27 + i];
		at += 27 + segments + body;
	}
	starts.push_back(file.size());
	return starts;
}

// The Ogg page checksum: CRC-32, polynomial 0x04c11db7, not reflected,
// start 0, over the page with its checksum field zeroed.
inline void ogg_fix_page_checksum(std::string &file, size_t page, size_t page_end)
{
	std::memset(&file[page + 22], 0, 4);
	u32 crc = 0;
	for (size_t i = page; i < page_end; i++) {
		crc ^= (u32)(u8)file[i] << 24;
		for (int bit = 0; bit < 8; bit++)
			crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
	}
	for (int i = 0; i < 4; i++)
		file[page + 22 + i] = (char)(crc >> (8 * i));
}

// The identification header's sample rate (first page, little-endian).
inline std::string ogg_with_sample_rate(std::string file, u32 rate)
{
	const std::vector<size_t> pages = ogg_page_starts(file);
	const size_t header = 27 + (u8)file[26];
	// packet type, "vorbis", version (4), channels (1), then the rate
	for (int i = 0; i < 4; i++)
		file[header + 12 + i] = (char)(rate >> (8 * i));
	ogg_fix_page_checksum(file, 0, pages[1]);
	return file;
}

// The last page's granule position: the length the file declares.
inline std::string ogg_with_last_granule(std::string file, u64 granule)
{
	const std::vector<size_t> pages = ogg_page_starts(file);
	const size_t last = pages[pages.size() - 2];
	for (int i = 0; i < 8; i++)
		file[last + 6 + i] = (char)(granule >> (8 * i));
	ogg_fix_page_checksum(file, last, file.size());
	return file;
}

} // namespace vxtest
