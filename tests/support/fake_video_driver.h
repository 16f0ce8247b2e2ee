// A video driver for tests of code that reads back frames and writes
// images, until the real drivers can be run under Xvfb: it returns a known
// screenshot, records every image write and writes a small marker file for
// the extensions a real driver has writers for (png, jpg, jpeg).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "IImage.h"
#include "IVideoDriver.h"

namespace vxtest
{

class FakeVideoDriver;

class FakeImage : public irr::video::IImage
{
public:
	FakeImage(int *live, irr::video::ECOLOR_FORMAT format,
			const irr::core::dimension2d<irr::u32> &size) :
		IImage(format, size), m_live(live)
	{
		++*m_live;
	}
	~FakeImage() override { --*m_live; }

	void copyTo(irr::video::IImage *target, const irr::core::vector2d<irr::s32> &pos) override
	{
		auto *t = static_cast<FakeImage *>(target);
		t->copied_from_format = Format;
		t->copied_from_size = Size;
		t->copied_at = pos;
	}

	irr::video::ECOLOR_FORMAT copied_from_format = irr::video::ECF_UNKNOWN;
	irr::core::dimension2d<irr::u32> copied_from_size;
	irr::core::vector2d<irr::s32> copied_at{-1, -1};

private:
	int *m_live;
};

class FakeVideoDriver : public irr::video::IVideoDriver
{
public:
	struct Write
	{
		std::string filename;
		irr::u32 param;
		irr::video::ECOLOR_FORMAT format;
		irr::core::dimension2d<irr::u32> size;
		// What was copied into the written image.
		irr::video::ECOLOR_FORMAT source_format;
		irr::core::dimension2d<irr::u32> source_size;
		irr::core::vector2d<irr::s32> copied_at;
	};

	irr::video::IImage *createScreenShot() override
	{
		if (!screenshot_available)
			return nullptr;
		return new FakeImage(&live_images, irr::video::ECF_A8R8G8B8, screen_size);
	}

	irr::video::IImage *createImage(irr::video::ECOLOR_FORMAT format,
			const irr::core::dimension2d<irr::u32> &size) override
	{
		if (!image_creation_works)
			return nullptr;
		return new FakeImage(&live_images, format, size);
	}

	bool writeImageToFile(irr::video::IImage *image, const irr::io::path &filename,
			irr::u32 param) override
	{
		auto *img = static_cast<FakeImage *>(image);
		const std::string name = filename.c_str();
		writes.push_back({name, param, img->getColorFormat(), img->getDimension(),
			img->copied_from_format, img->copied_from_size, img->copied_at});
		const size_t dot = name.rfind('.');
		const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
		if (ext != "png" && ext != "jpg" && ext != "jpeg")
			return false;
		std::ofstream f(name, std::ios::binary);
		if (!f)
			return false;
		f << "fake image " << img->getDimension().Width << "x"
			<< img->getDimension().Height << "\n";
		return (bool)f;
	}

	bool screenshot_available = true;
	bool image_creation_works = true;
	irr::core::dimension2d<irr::u32> screen_size{640, 480};
	std::vector<Write> writes;
	// Images made and not yet dropped.
	int live_images = 0;
};

} // namespace vxtest
