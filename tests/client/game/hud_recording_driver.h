// A null driver of a 1000 × 800 window that records every 2D image and
// every text line (through a font of 8 × 14 pixel characters) in one list,
// so the order of HUD elements across types shows.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text/string.h"
#include "engine/gui/IGUIFont.h"
#include "engine/video/ITexture.h"
#include "engine/video/null_driver.h"

namespace hud_recording
{

inline std::string rect_text(const core::rect<s32> &r)
{
	char text[64];
	std::snprintf(text, sizeof(text), "%d,%d-%d,%d", r.UpperLeftCorner.X, r.UpperLeftCorner.Y,
			r.LowerRightCorner.X, r.LowerRightCorner.Y);
	return text;
}

inline std::string color_text(video::SColor c)
{
	char text[16];
	std::snprintf(text, sizeof(text), "#%08X", c.color);
	return text;
}

class ElementDriver : public video::CNullDriver
{
public:
	ElementDriver() : video::CNullDriver(nullptr, core::dimension2d<u32>(1000, 800)) {}

	using video::CNullDriver::draw2DImage;
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &dest,
			const core::rect<s32> &source, const core::rect<s32> *clip,
			const video::SColor *const, bool) override
	{
		draws.push_back("image " + std::string(texture->getName().getPath().c_str()) + " " +
				rect_text(dest) + " from " + rect_text(source) +
				(clip ? " clip " + rect_text(*clip) : ""));
	}
	void draw2DRectangle(video::SColor, const core::rect<s32> &, const core::rect<s32> *) override
	{
		++rectangles;
	}
	void drawMeshBuffer(const scene::IMeshBuffer *) override
	{
		draws.push_back("mesh viewport " + rect_text(getViewPort()));
	}

	// The null driver keeps no viewport of its own.
	void setViewPort(const core::rect<s32> &area) override { viewport = area; }
	const core::rect<s32> &getViewPort() const override { return viewport; }

	std::vector<std::string> draws;
	size_t rectangles = 0;
	core::rect<s32> viewport{0, 0, 1000, 800};
};

// Every character 8 × 14; lines split at "\n".
class GridFont : public gui::IGUIFont
{
public:
	explicit GridFont(std::vector<std::string> *out) : m_out(out) {}
	void draw(const core::string<wchar_t> &text, const core::rect<s32> &position,
			video::SColor color, bool, bool, const core::rect<s32> *) override
	{
		m_out->push_back("text " + wide_to_utf8(std::wstring(text.c_str(), text.size())) + " " +
				rect_text(position) + " " + color_text(color));
	}
	core::dimension2d<u32> getDimension(const wchar_t *text) const override
	{
		u32 lines = 1, widest = 0, width = 0;
		for (const wchar_t *c = text; *c; ++c) {
			if (*c == L'\n') {
				++lines;
				width = 0;
			} else {
				widest = std::max(widest, width += 8);
			}
		}
		return {widest, 14 * lines};
	}
	s32 getCharacterFromPos(const wchar_t *, s32) const override { return -1; }
	void setKerningWidth(s32) override {}
	void setKerningHeight(s32) override {}
	core::vector2d<s32> getKerning(wchar_t, wchar_t) const override { return {0, 0}; }
	void setInvisibleCharacters(const wchar_t *) override {}

private:
	std::vector<std::string> *m_out;
};

} // namespace hud_recording
