#include "client/core/camera_fov.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"

f32 camera_fov_setting()
{
	f32 fov = 72.0f;
	if (g_settings && g_settings->exists("fov"))
		fov = g_settings->getFloat("fov");
	if (!std::isfinite(fov))
		fov = 72.0f;
	return std::clamp(fov, 45.0f, 160.0f);
}

CameraFov::CameraFov(f32 configured_fov) :
		m_configured(configured_fov), m_current(configured_fov), m_target(configured_fov)
{}

void CameraFov::notifyFovChange(const Player::FovOverride &spec)
{
	// A change during a transition starts where the view is now, so the
	// view never jumps.
	const f32 start = m_transition_active ? m_current
			: m_server_sent ? m_target
			: m_configured;

	m_server_sent = spec.fov > 0.0f;
	if (m_server_sent)
		m_target = spec.is_multiplier ? spec.fov * m_configured : spec.fov;
	else
		m_target = m_configured;

	m_transition_active = spec.transition_time > 0.0f;
	if (m_transition_active) {
		m_transition_time = spec.transition_time;
		m_difference = m_target - start;
		m_current = start;
	}
}

void CameraFov::step(f32 dtime)
{
	if (!m_transition_active)
		return;
	if (!(dtime > 0.0f))
		return;
	m_current += m_difference * dtime / m_transition_time;
	const bool reached = m_difference >= 0.0f ? m_current >= m_target : m_current <= m_target;
	if (reached || !std::isfinite(m_current)) {
		m_current = m_target;
		m_transition_active = false;
	}
}

void CameraFov::setConfigured(f32 degrees)
{
	m_configured = degrees;
	if (!m_server_sent && !m_transition_active)
		m_target = m_current = degrees;
}
