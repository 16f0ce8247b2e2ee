// The client role: the window first, then the main menu and the games
// started from it. The main menu is not written yet: after the window
// opens, running it says so and fails.
#include "client/game/clientlauncher.h"

#include "base/system/debug.h"
#include "base/system/exceptions.h"
#include "base/system/log.h"
#include "client/game/input_handler.h"
#include "client/render/rendering_engine.h"
#include "client/render/shader_source.h"
#include "client/sound/sound_singleton.h"

ClientLauncher::ClientLauncher() = default;

ClientLauncher::~ClientLauncher()
{
	// The sound device lives as long as the launcher; every sound manager
	// built over it is gone by now.
	g_sound_manager_singleton.reset();
	// The window goes last: everything graphical was made over it.
	m_menu_shader_source.reset();
	m_rendering_engine.reset();
}

bool ClientLauncher::run(const GameParams &game_params, const Settings &cmd_args)
{
	// Engine log lines go to the log through the receiver from the first
	// one on, also those of a device that fails to start.
	m_receiver = std::make_unique<MyEventReceiver>();
	try {
		m_rendering_engine = std::make_unique<RenderingEngine>(m_receiver.get());
	} catch (const BaseException &e) {
		errorstream << e.what() << std::endl;
		return false;
	}
	m_rendering_engine->setupTopLevelWindow();

	// The main menu's shaders; each game makes its own.
	try {
		m_menu_shader_source.reset(createShaderSource());
	} catch (const ShaderException &e) {
		errorstream << e.what() << std::endl;
		return false;
	}
	m_menu_shader_source->addShaderUniformSetterFactory(
			std::make_unique<FogShaderUniformSetterFactory>());
	not_available_yet("ClientLauncher::run (the main menu)");
}
