// The camera's field of view as the server may override it: the user's
// configured value, the target the view moves to, and the transition
// toward it. The camera reads current() each frame and advances it with
// step; the server's field-of-view message restarts it through
// notifyFovChange.
#pragma once

#include "base/system/types.h"
#include "world/objects/player.h"

// The user's field of view (setting "fov"), held to 45..160 degrees.
f32 camera_fov_setting();

class CameraFov
{
public:
	// Degrees, from the user's setting.
	explicit CameraFov(f32 configured_fov = 72.0f);

	// A new override from the server (fov 0 or less gives the view back to
	// the user); a transition time of 0 applies it at once.
	void notifyFovChange(const Player::FovOverride &spec);
	// Moves a running transition on by dtime seconds.
	void step(f32 dtime);
	// The user changed the setting: the view follows unless the server
	// holds it; multipliers apply to the new value from the next change.
	void setConfigured(f32 degrees);

	f32 current() const { return m_transition_active ? m_current : m_target; }
	f32 target() const { return m_target; }
	f32 configured() const { return m_configured; }
	bool transitionActive() const { return m_transition_active; }
	bool serverSent() const { return m_server_sent; }

private:
	f32 m_configured;
	f32 m_current;
	f32 m_target;
	bool m_server_sent = false;
	bool m_transition_active = false;
	f32 m_transition_time = 0.0f;
	f32 m_difference = 0.0f;
};
