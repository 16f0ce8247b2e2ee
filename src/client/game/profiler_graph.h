// The profiler's per-frame graph values of the last frames, drawn over the
// game view as a stack of small graphs, one per value name, each labelled
// with its name, minimum and maximum. The game owns one, feeds it every
// frame and draws it while the profiler graph is shown.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "base/system/types.h"
#include "engine/video/SColor.h"

namespace engine::video
{
class IVideoDriver;
}
namespace engine::gui
{
class IGUIFont;
}

class ProfilerGraph
{
public:
	struct Piece
	{
		std::map<std::string, float> values;
	};

	// Pixels of one graph; graphs stack upwards without gaps.
	static constexpr s32 k_graph_height = 52;
	// A frame's values beyond this many names (in name order) are left
	// out: the graphs of more would not fit any screen, and each costs a
	// walk of the whole log on every frame.
	static constexpr size_t k_max_names = 64;

	// Keeps the last log_length_limit frames; values that are not finite
	// are left out of the frame.
	void put(const std::map<std::string, float> &values);
	// The graphs with their left edge at x_left and the lowest graph's base
	// line at y_bottom; nothing without a font or a driver.
	void draw(s32 x_left, s32 y_bottom, video::IVideoDriver *driver, gui::IGUIFont *font) const;

	const std::deque<Piece> &getLog() const { return m_log; }
	u32 getLogLengthLimit() const { return m_log_max_size; }

private:
	std::deque<Piece> m_log;
	u32 m_log_max_size = 200;
};
