// The engine's GUI environment over the null driver and a real file
// system, for benchmarks of GUI elements that draw nothing on screen.
#pragma once

#include "engine/gui/IGUIEnvironment.h"
#include "engine/io/IFileSystem.h"
#include "engine/video/null_driver.h"

struct NullGuiEnvironment
{
	NullGuiEnvironment()
	{
		Fs = engine::io::createFileSystem();
		Driver = engine::video::createNullDriver(Fs, engine::core::dimension2d<engine::u32>(1280, 1024));
		Env = engine::gui::createGUIEnvironment(Fs, Driver, nullptr);
	}
	~NullGuiEnvironment()
	{
		Env->drop();
		Driver->drop();
		Fs->drop();
	}
	NullGuiEnvironment(const NullGuiEnvironment &) = delete;
	NullGuiEnvironment &operator=(const NullGuiEnvironment &) = delete;

	engine::io::IFileSystem *Fs;
	engine::video::IVideoDriver *Driver;
	engine::gui::IGUIEnvironment *Env;
};
