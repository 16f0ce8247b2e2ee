#include "client/core/client_dynamic_info.h"

#include <algorithm>
#include <cmath>

#include "base/settings/settings.h"
#include "client/render/rendering_engine.h"

namespace
{

constexpr f32 k_screen_scaling_min = 0.5f;
constexpr f32 k_screen_scaling_max = 20.0f;
// How much two scalings may differ and still count as one.
constexpr f32 k_screen_scaling_tolerance = 0.001f;
// How long a changed screen must stay as it is before it is reported.
constexpr f32 k_screen_report_delay = 0.2f;

// A scaling setting held to its range; text that is no number at all
// counts as the default scale.
f32 screen_scaling_setting(const Settings &settings, const char *name)
{
	const f32 value = settings.getFloat(name);
	if (std::isnan(value))
		return 1.0f;
	return std::clamp(value, k_screen_scaling_min, k_screen_scaling_max);
}

} // namespace

ClientDynamicInfo makeClientDynamicInfo(const ScreenFacts &facts, const Settings &settings)
{
	const u32 w = facts.window_size.X;
	const u32 h = facts.window_size.Y;
	const f32 d = facts.density;
	const f32 gui = screen_scaling_setting(settings, "gui_scaling");
	const f32 hud = screen_scaling_setting(settings, "hud_scaling");

	// The pixels of one form unit: what the density asks for, or a
	// fifteenth of the shorter side when that is more.
	const f32 density_unit = d * 96.0f;
	const double unit = std::max((double)density_unit * 0.5555 * gui,
			(double)(std::min(w, h) / 15) * gui);

	ClientDynamicInfo info;
	info.render_target_width = w;
	info.render_target_height = h;
	info.real_gui_scaling = d * gui;
	info.real_hud_scaling = d * hud;
	// No density and no window: no form fits, rather than infinitely many.
	if (unit > 0.0) {
		info.max_fs_width = (f32)(w / unit);
		info.max_fs_height = (f32)(h / unit);
	}
	info.touch_controls = facts.touch_controls;
	return info;
}

ClientDynamicInfo currentClientDynamicInfo(bool touch_controls)
{
	ScreenFacts facts;
	facts.window_size = RenderingEngine::getWindowSize();
	facts.density = RenderingEngine::getDisplayDensity();
	facts.touch_controls = touch_controls;
	return makeClientDynamicInfo(facts, *g_settings);
}

bool sameClientDynamicInfo(const ClientDynamicInfo &a, const ClientDynamicInfo &b)
{
	return a.render_target_width == b.render_target_width &&
			a.render_target_height == b.render_target_height &&
			std::fabs(a.real_gui_scaling - b.real_gui_scaling) < k_screen_scaling_tolerance &&
			std::fabs(a.real_hud_scaling - b.real_hud_scaling) < k_screen_scaling_tolerance &&
			a.touch_controls == b.touch_controls;
}

bool ClientInfoReporter::step(const ClientDynamicInfo &current, f32 dtime)
{
	if (!sameClientDynamicInfo(current, m_info)) {
		m_info = current;
		m_timer = k_screen_report_delay - dtime;
		return m_timer <= 0.0f;
	}
	if (m_timer <= 0.0f)
		return false;
	m_timer -= dtime;
	return m_timer <= 0.0f;
}
