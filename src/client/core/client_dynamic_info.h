// What the server and the form layout need to know of the client's window:
// its size, the effective GUI and HUD scales, the largest form that fits
// and whether touch controls are on. The game loop takes a fresh record
// every frame and reports it once it has settled after a change.
#pragma once

#include "base/system/types.h"
#include "net/protocol/toserver.h"

class Settings;

// The facts of the window a record is made from.
struct ScreenFacts
{
	v2u32 window_size;
	// The rendering engine's display density factor.
	f32 density = 1.0f;
	// Whether the touch controls object exists; the game, which owns it,
	// tells.
	bool touch_controls = false;
};

// The record for these facts and the settings gui_scaling and hud_scaling
// (each held to 0.5 .. 20).
ClientDynamicInfo makeClientDynamicInfo(const ScreenFacts &facts, const Settings &settings);

// The record for the rendering engine's window and density and the global
// settings. The rendering engine must exist.
ClientDynamicInfo currentClientDynamicInfo(bool touch_controls);

// Whether two records describe the same screen: sizes and touch flags
// equal, scalings within 0.001. The form size follows from the others.
bool sameClientDynamicInfo(const ClientDynamicInfo &a, const ClientDynamicInfo &b);

// Reports the screen once it has stayed the same for a fifth of a second,
// so that dragging a window's edge sends one message, not one a frame.
class ClientInfoReporter
{
public:
	// Called every frame with the current record; true when `info()`
	// is to be sent now (once per settled change).
	bool step(const ClientDynamicInfo &current, f32 dtime);
	const ClientDynamicInfo &info() const { return m_info; }

private:
	// A record nobody's screen has, so that the first frame is a change.
	ClientDynamicInfo m_info;
	f32 m_timer = 0.0f;
};
