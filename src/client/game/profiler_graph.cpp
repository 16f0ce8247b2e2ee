#include "client/game/profiler_graph.h"

#include <cmath>
#include <cstdio>

#include "base/text/string.h"
#include "engine/gui/IGUIFont.h"
#include "engine/video/IVideoDriver.h"

namespace
{

const video::SColor k_graph_colours[] = {
	video::SColor(0xFFC5000B),
	video::SColor(0xFFFF950E),
	video::SColor(0xFFAECF00),
	video::SColor(0xFFFFD320),
	video::SColor(0xFFFF420E),
	video::SColor(0xFFFF8080),
	video::SColor(0xFF729FCF),
	video::SColor(0xFFFF99CC),
};
const video::SColor k_other_graph_colour(0xFFC8C8C8);

struct GraphMeta
{
	float min;
	float max;
};

// Whole numbers with five significant digits, others with three.
std::wstring format_label(float value)
{
	char buf[20];
	std::snprintf(buf, sizeof(buf), std::floor(value) == value ? "%.5g" : "%.3g", value);
	return utf8_to_wide(buf);
}

} // namespace

void ProfilerGraph::put(const std::map<std::string, float> &values)
{
	Piece piece;
	for (const auto &[name, value] : values) {
		if (piece.values.size() >= k_max_names)
			break;
		if (std::isfinite(value))
			piece.values.emplace_hint(piece.values.end(), name, value);
	}
	m_log.push_back(std::move(piece));
	while (m_log.size() > m_log_max_size)
		m_log.pop_front();
}

void ProfilerGraph::draw(s32 x_left, s32 y_bottom, video::IVideoDriver *driver, gui::IGUIFont *font) const
{
	if (!driver || !font || m_log.empty())
		return;

	std::map<std::string, GraphMeta> metas;
	for (const Piece &piece : m_log) {
		for (const auto &[name, value] : piece.values) {
			auto [it, added] = metas.try_emplace(name, GraphMeta{value, value});
			if (!added) {
				it->second.min = std::min(it->second.min, value);
				it->second.max = std::max(it->second.max, value);
			}
		}
	}

	const s32 text_height = (s32)font->getDimension(L"Ay").Height;
	const s32 text_x = x_left + (s32)m_log_max_size + 15;
	const s32 text_x2 = x_left + (s32)m_log_max_size + 200;
	const s32 h = k_graph_height;

	size_t index = 0;
	for (const auto &[name, meta] : metas) {
		const video::SColor colour =
				index < std::size(k_graph_colours) ? k_graph_colours[index] : k_other_graph_colour;
		const s32 y = y_bottom - h * (s32)index;
		++index;

		float show_max = meta.max;
		float show_min = meta.min;
		if (meta.min >= -0.0001f && meta.max >= -0.0001f && (meta.min <= meta.max * 0.5f || meta.max <= h))
			show_min = 0.0f;

		font->draw(format_label(show_max).c_str(), core::rect<s32>(text_x, y - h, text_x2, y - h + text_height),
				colour);
		font->draw(format_label(show_min).c_str(), core::rect<s32>(text_x, y - text_height, text_x2, y),
				colour);
		font->draw(utf8_to_wide(name).c_str(),
				core::rect<s32>(text_x, y - h / 2 - text_height / 2, text_x2, y - h / 2 + text_height / 2),
				colour);

		const bool relative = show_min != show_max && show_min != 0.0f;
		// In single precision a huge range can still round to no range.
		const float range = show_max - show_min;
		bool have_previous = false;
		float previous_scaled = 0.0f;
		s32 x = x_left;
		for (const Piece &piece : m_log) {
			const s32 px = x++;
			auto found = piece.values.find(name);
			if (found == piece.values.end()) {
				have_previous = false;
				continue;
			}
			const float value = found->second;
			float scaled = 1.0f;
			if (show_min != show_max && range != 0.0f && std::isfinite(range))
				scaled = (value - show_min) / range;
			if (scaled == 1.0f && value == 0.0f) {
				have_previous = false;
				continue;
			}
			if (relative) {
				if (have_previous) {
					driver->draw2DLine(core::vector2d<s32>(px - 1, y - (s32)(previous_scaled * h)),
							core::vector2d<s32>(px, y - (s32)(scaled * h)), colour);
				}
				previous_scaled = scaled;
				have_previous = true;
			} else {
				driver->draw2DLine(core::vector2d<s32>(px, y), core::vector2d<s32>(px, y - (s32)(scaled * h)),
						colour);
			}
		}
	}
}
