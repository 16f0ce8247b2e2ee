// The client role: the main menu and the games started from it.
#pragma once

#include <memory>

struct GameParams;
class IWritableShaderSource;
class MyEventReceiver;
class RenderingEngine;
class Settings;

class ClientLauncher
{
public:
	ClientLauncher();
	~ClientLauncher();

	// Runs menus and games until the window closes; false on failure.
	bool run(const GameParams &game_params, const Settings &cmd_args);

private:
	// The device's first listener for the whole run; it outlives the
	// engine.
	std::unique_ptr<MyEventReceiver> m_receiver;
	// Made once per process, before anything graphical.
	std::unique_ptr<RenderingEngine> m_rendering_engine;
	std::unique_ptr<IWritableShaderSource> m_menu_shader_source;
};
