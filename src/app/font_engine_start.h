// How the client launcher starts the program's font engine: the engine
// is made over the window's GUI environment and published as g_fontengine
// for as long as the returned handle lives.
#pragma once

#include "client/game/clientlauncher.h"

// Throws BaseException (and leaves g_fontengine null) when not even the
// default font can be built.
std::unique_ptr<FontEngineHandle> start_program_font_engine(engine::gui::IGUIEnvironment *env,
		std::function<float()> display_density);
