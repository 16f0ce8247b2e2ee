// A null driver that writes down the 2D draws the GUI asks of it, one line
// each, so tests can compare what was drawn and where.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/null_driver.h"

namespace guitest
{
using namespace engine;

inline std::string rectText(const core::rect<s32> &r)
{
	return std::to_string(r.UpperLeftCorner.X) + "," + std::to_string(r.UpperLeftCorner.Y) + "," +
			std::to_string(r.LowerRightCorner.X) + "," + std::to_string(r.LowerRightCorner.Y);
}

inline std::string colorText(video::SColor c)
{
	char text[12];
	std::snprintf(text, sizeof(text), "#%08X", c.color);
	return text;
}

class RecordingDriver : public video::CNullDriver
{
public:
	explicit RecordingDriver(core::dimension2d<u32> screen = {320, 200}) : video::CNullDriver(nullptr, screen) {}

	void draw2DImage(const video::ITexture *texture, const core::vector2d<s32> &destPos,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, video::SColor color,
			bool useAlpha) override
	{
		Draws.push_back("image " + name(texture) + " at " + std::to_string(destPos.X) + "," +
				std::to_string(destPos.Y) + " from " + rectText(sourceRect) + (useAlpha ? "" : " opaque"));
		Clips.push_back(clipRect ? rectText(*clipRect) : "none");
	}
	void draw2DImage(const video::ITexture *texture, const core::rect<s32> &destRect,
			const core::rect<s32> &sourceRect, const core::rect<s32> *clipRect, const video::SColor *const colors,
			bool useAlpha) override
	{
		Draws.push_back("scaled " + name(texture) + " into " + rectText(destRect) + " from " + rectText(sourceRect));
		Clips.push_back(clipRect ? rectText(*clipRect) : "none");
	}
	void draw2DImageBatch(const video::ITexture *texture, const core::array<core::vector2d<s32>> &positions,
			const core::array<core::rect<s32>> &sourceRects, const core::rect<s32> *clipRect, video::SColor color,
			bool useAlpha) override
	{
		std::string line = "batch " + name(texture);
		for (u32 i = 0; i < positions.size(); ++i)
			line += " " + std::to_string(positions[i].X) + "," + std::to_string(positions[i].Y);
		Draws.push_back(line);
		Clips.push_back(clipRect ? rectText(*clipRect) : "none");
	}
	void draw2DRectangle(video::SColor color, const core::rect<s32> &pos, const core::rect<s32> *clip) override
	{
		Draws.push_back("rect " + rectText(pos) + " " + colorText(color));
		Clips.push_back(clip ? rectText(*clip) : "none");
	}

	std::vector<std::string> Draws;
	// The clip of each draw, "none" without one.
	std::vector<std::string> Clips;

private:
	static std::string name(const video::ITexture *texture)
	{
		return texture ? std::string(texture->getName().getPath().c_str()) : "null";
	}
};

// A GUI environment on a 320 x 200 recording driver, with the built-in
// font and the default skin; keys and the mouse go in through its routing,
// as a device would send them.
struct RecordingGui
{
	RecordingGui()
	{
		Fs = io::createFileSystem();
		Env = gui::createGUIEnvironment(Fs, Driver, nullptr);
	}
	~RecordingGui()
	{
		Env->drop();
		Fs->drop();
		Driver->drop();
	}
	RecordingGui(const RecordingGui &) = delete;
	RecordingGui &operator=(const RecordingGui &) = delete;

	bool key(EKEY_CODE code, bool down = true, wchar_t ch = 0)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.Char = ch;
		e.KeyInput.PressedDown = down;
		return Env->postEventFromUser(e);
	}
	bool mouse(EMOUSE_INPUT_EVENT kind, s32 x, s32 y, f32 wheel = 0)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = x;
		e.MouseInput.Y = y;
		if (kind == EMIE_MOUSE_WHEEL)
			e.MouseInput.Wheel = wheel;
		return Env->postEventFromUser(e);
	}

	RecordingDriver *Driver = new RecordingDriver(core::dimension2d<u32>(320, 200));
	io::IFileSystem *Fs;
	gui::IGUIEnvironment *Env;
};

} // namespace guitest
