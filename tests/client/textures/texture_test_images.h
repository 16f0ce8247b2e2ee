// Images for the texture tests: made from pixel lists, compared as lists
// of ARGB words, and handed to ImageMagick (the reference nobody here
// wrote) as raw RGBA.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/system/types.h"
#include "engine/video/IImage.h"
#include "engine/video/image.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

// Drops its image when it goes.
class ImageRef
{
public:
	explicit ImageRef(video::IImage *image = nullptr) : m_image(image) {}
	~ImageRef() { reset(); }
	ImageRef(const ImageRef &) = delete;
	ImageRef &operator=(const ImageRef &) = delete;
	ImageRef(ImageRef &&o) noexcept : m_image(o.m_image) { o.m_image = nullptr; }

	void reset(video::IImage *image = nullptr)
	{
		if (m_image)
			m_image->drop();
		m_image = image;
	}
	video::IImage *get() const { return m_image; }
	video::IImage *&ref() { return m_image; }
	video::IImage *operator->() const { return m_image; }

private:
	video::IImage *m_image;
};

inline ImageRef argb_image(u32 w, u32 h, const std::vector<u32> &pixels = {},
		video::ECOLOR_FORMAT format = video::ECF_A8R8G8B8)
{
	ImageRef image(video::createImageChecked(format, core::dimension2d<u32>(w, h)));
	image->fill(video::SColor(0));
	for (u32 i = 0; i < pixels.size() && i < w * h; ++i)
		image->setPixel(i % w, i / w, video::SColor(pixels[i]), false);
	return image;
}

inline ImageRef filled_image(u32 w, u32 h, u32 argb)
{
	return argb_image(w, h, std::vector<u32>(size_t(w) * h, argb));
}

inline std::vector<u32> pixels_of(const video::IImage *image)
{
	std::vector<u32> out;
	const core::dimension2d<u32> d = image->getDimension();
	for (u32 y = 0; y < d.Height; ++y)
		for (u32 x = 0; x < d.Width; ++x)
			out.push_back(image->getPixel(x, y).color);
	return out;
}

// Deterministic opaque pixels with every channel value spread out.
inline std::vector<u32> opaque_pattern(u32 w, u32 h, u32 seed)
{
	std::vector<u32> out;
	u32 state = seed * 2654435761u + 1;
	for (u32 i = 0; i < w * h; ++i) {
		state = state * 1664525u + 1013904223u;
		out.push_back(0xff000000u | (state >> 8));
	}
	return out;
}

inline void write_rgba(const std::string &path, const std::vector<u32> &argb)
{
	std::string bytes;
	for (u32 p : argb) {
		bytes += static_cast<char>(p >> 16 & 0xff);
		bytes += static_cast<char>(p >> 8 & 0xff);
		bytes += static_cast<char>(p & 0xff);
		bytes += static_cast<char>(p >> 24);
	}
	write_file(path, bytes);
}

// Runs ImageMagick's convert with args and reads its RGBA output as ARGB.
inline std::vector<u32> magick_rgba(const std::vector<std::string> &args)
{
	std::vector<std::string> all = args;
	all.insert(all.end(), {"-depth", "8", "rgba:-"});
	const ProcessResult r = run_process("/usr/bin/convert", all);
	EXPECT_EQ(r.exit_status, 0) << r.err;
	std::vector<u32> out;
	for (size_t i = 0; i + 3 < r.out.size(); i += 4) {
		const auto byte = [&](size_t k) { return static_cast<u32>(static_cast<unsigned char>(r.out[i + k])); };
		out.push_back(byte(3) << 24 | byte(0) << 16 | byte(1) << 8 | byte(2));
	}
	return out;
}

// "-size WxH rgba:path" for reading a raw fixture.
inline std::vector<std::string> magick_raw_input(const std::string &path, u32 w, u32 h)
{
	return {"-size", std::to_string(w) + "x" + std::to_string(h), "-depth", "8", "rgba:" + path};
}

// The largest difference of one channel over two pixel lists (-1 when the
// lengths differ).
inline int largest_channel_difference(const std::vector<u32> &a, const std::vector<u32> &b)
{
	if (a.size() != b.size())
		return -1;
	int worst = 0;
	for (size_t i = 0; i < a.size(); ++i)
		for (int shift = 0; shift < 32; shift += 8)
			worst = std::max(worst, std::abs(int(a[i] >> shift & 0xff) - int(b[i] >> shift & 0xff)));
	return worst;
}

} // namespace vxtest
