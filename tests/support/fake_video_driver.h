// A video driver for tests of code that reads back frames and writes
// images, until the real drivers can be run under Xvfb: the null driver
// with a known screenshot; it records every image write and writes a small
// marker file for the extensions a real driver has writers for (png, jpg,
// jpeg).
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "engine/video/IImage.h"
#include "engine/video/null_driver.h"

namespace vxtest
{

class FakeVideoDriver;

class FakeImage : public engine::video::IImage
{
public:
	FakeImage(int *live, engine::video::ECOLOR_FORMAT format,
			const engine::core::dimension2d<engine::u32> &size) :
		IImage(format, size), m_live(live)
	{
		++*m_live;
	}
	~FakeImage() override { --*m_live; }

	// Pixels are not what these tests look at.
	engine::video::SColor getPixel(engine::u32, engine::u32) const override { return {}; }
	void setPixel(engine::u32, engine::u32, const engine::video::SColor &, bool) override {}
	bool copyToNoScaling(void *, engine::u32, engine::u32, engine::video::ECOLOR_FORMAT,
			engine::u32) override { return false; }
	void copyToScaling(void *, engine::u32, engine::u32, engine::video::ECOLOR_FORMAT,
			engine::u32) override {}
	void copyToScaling(engine::video::IImage *) override {}
	void copyTo(engine::video::IImage *, const engine::core::vector2d<engine::s32> &,
			const engine::core::rect<engine::s32> &, const engine::core::rect<engine::s32> *) override {}
	void copyToScalingBoxFilter(engine::video::IImage *, engine::s32, bool) override {}
	void fill(const engine::video::SColor &) override {}

	void copyTo(engine::video::IImage *target, const engine::core::vector2d<engine::s32> &pos) override
	{
		auto *t = static_cast<FakeImage *>(target);
		t->copied_from_format = Format;
		t->copied_from_size = Size;
		t->copied_at = pos;
	}

	engine::video::ECOLOR_FORMAT copied_from_format = engine::video::ECF_UNKNOWN;
	engine::core::dimension2d<engine::u32> copied_from_size;
	engine::core::vector2d<engine::s32> copied_at{-1, -1};

private:
	int *m_live;
};

class FakeVideoDriver : public engine::video::CNullDriver
{
public:
	FakeVideoDriver() : CNullDriver(nullptr, engine::core::dimension2d<engine::u32>(640, 480)) {}

	struct Write
	{
		std::string filename;
		engine::u32 param;
		engine::video::ECOLOR_FORMAT format;
		engine::core::dimension2d<engine::u32> size;
		// What was copied into the written image.
		engine::video::ECOLOR_FORMAT source_format;
		engine::core::dimension2d<engine::u32> source_size;
		engine::core::vector2d<engine::s32> copied_at;
	};

	engine::video::IImage *createScreenShot() override
	{
		if (!screenshot_available)
			return nullptr;
		return new FakeImage(&live_images, engine::video::ECF_A8R8G8B8, screen_size);
	}

	using CNullDriver::createImage;
	engine::video::IImage *createImage(engine::video::ECOLOR_FORMAT format,
			const engine::core::dimension2d<engine::u32> &size) override
	{
		if (!image_creation_works)
			return nullptr;
		return new FakeImage(&live_images, format, size);
	}

	engine::video::IImage *createImageFromData(engine::video::ECOLOR_FORMAT,
			const engine::core::dimension2d<engine::u32> &, void *, bool, bool) override
	{
		return nullptr;
	}
	engine::video::IImage *createImageFromFile(const engine::io::path &) override { return nullptr; }
	engine::video::IImage *createImageFromFile(engine::io::IReadFile *) override { return nullptr; }
	bool writeImageToFile(engine::video::IImage *, engine::io::IWriteFile *, engine::u32) override
	{
		return false;
	}

	bool writeImageToFile(engine::video::IImage *image, const engine::io::path &filename,
			engine::u32 param) override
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
	engine::core::dimension2d<engine::u32> screen_size{640, 480};
	std::vector<Write> writes;
	// Images made and not yet dropped.
	int live_images = 0;
};

} // namespace vxtest
