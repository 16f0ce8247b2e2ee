// The text the game draws over the world: two debug lines at the top left,
// the info text about what the player points at, the timed status text,
// the recent chat lines and one page of the profiler, with the display
// flags the game's keys toggle. The game creates one, calls init once the
// GUI exists, update and updateChatSize every frame, and clearText when it
// ends. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/system/types.h"
#include "engine/core/rect.h"
#include "engine/core/vector3d.h"
#include "world/common/pointedthing.h"
#include "world/nodes/mapnode.h"

namespace engine::gui
{
class IGUIElement;
class IGUIEnvironment;
class IGUIStaticText;
} // namespace engine::gui

class Client;
class EnrichedString;
class GUIChatConsole;
class NodeDefManager;
namespace widgets
{
class StaticText;
}
class StatusTextHelper;
struct MapDrawControl;

// The last frame's timings, as the game loop measures them.
struct RunStats
{
	// Drawing time of the last frame in microseconds.
	u64 drawtime = 0;
	// Smoothed frame time in seconds.
	f32 frame_time_avg = 0.0f;
	// Frame-time jitter as a fraction of the frame time.
	f32 dtime_jitter = 0.0f;
};

// Degrees.
struct CameraOrientation
{
	f32 camera_yaw = 0.0f;
	f32 camera_pitch = 0.0f;
};

// What update reads of the session for one frame; update(…, Client *, …)
// fills it from the client, tests fill it themselves.
struct GameUIFrame
{
	RunStats stats;
	CameraOrientation orientation;
	bool unlimited_range = false;
	f32 view_range = 0.0f;
	// Seconds.
	f32 rtt = 0.0f;
	// World units.
	v3f player_position;
	u64 map_seed = 0;
	// The local player's HUD flags.
	u32 hud_flags = 0;
	PointedThing pointed;
	// The map's node at a position (content "ignore" where not loaded).
	std::function<MapNode(v3s16)> get_node;
	const NodeDefManager *ndef = nullptr;
	bool chat_console_visible = false;
	bool menu_open = false;
	f32 dtime = 0.0f;
};

class GameUI
{
public:
	struct DisplayFlags
	{
		bool chat_visible = true;
		bool hud_visible = true;
		bool frame_stats_visible = false;
		bool position_visible = false;
		bool profiler_graph_visible = false;
	};

	// window_size: the rendering engine's window when empty.
	explicit GameUI(std::function<v2u32()> window_size = {});
	~GameUI();
	GameUI(const GameUI &) = delete;
	GameUI &operator=(const GameUI &) = delete;

	// Creates the elements under the environment's root element.
	void init(gui::IGUIEnvironment *env);
	void initFlags() { m_flags = DisplayFlags(); }

	void update(const RunStats &stats, Client *client, MapDrawControl *draw_control,
			const CameraOrientation &orientation, const PointedThing &pointed,
			const GUIChatConsole *chat_console, float dtime);
	void update(const GameUIFrame &frame);

	void setChatText(const EnrichedString &text, u32 recent_chat_count);
	void updateChatSize();
	// A screen area the chat keeps clear of (the minimap as the HUD drew
	// it this frame; empty for none): the chat then takes the wider side
	// beside it, or starts below it when neither side is a third of the
	// window wide.
	void keepChatClearOf(const core::rect<s32> &area);
	void updateProfiler();

	void toggleChat(Client *client);
	// chat_allowed: the player's "chat" HUD flag.
	void toggleChat(bool chat_allowed);
	void toggleHud();
	void toggleProfiler();

	void showTranslatedStatusText(const char *text);
	void showStatusText(const std::wstring &text);
	void clearText();

	const DisplayFlags &getFlags() const { return m_flags; }
	DisplayFlags &getFlags() { return m_flags; }

	// The game writes what the player points at here.
	std::wstring m_info_text;

	// Read back by the game and tests.
	gui::IGUIStaticText *frameStatsText() const;
	gui::IGUIStaticText *positionText() const;
	gui::IGUIStaticText *infoText() const;
	gui::IGUIStaticText *chatText() const;
	gui::IGUIStaticText *profilerText() const;
	StatusTextHelper *statusText() const { return m_status_text.get(); }
	u8 profilerPage() const { return m_profiler_page; }
	u8 profilerPageCount() const { return m_profiler_page_count; }
	f32 drawtimeAverage() const { return m_drawtime_avg; }

private:
	v2u32 windowSize() const;

	std::function<v2u32()> m_window_size;
	DisplayFlags m_flags;
	f32 m_drawtime_avg = 0.0f;
	widgets::StaticText *m_frame_stats_text = nullptr;
	widgets::StaticText *m_position_text = nullptr;
	widgets::StaticText *m_info_element = nullptr;
	std::unique_ptr<StatusTextHelper> m_status_text;
	widgets::StaticText *m_chat_text = nullptr;
	u32 m_recent_chat_count = 0;
	core::rect<s32> m_chat_rect;
	core::rect<s32> m_chat_keep_clear;
	widgets::StaticText *m_profiler_text = nullptr;
	u8 m_profiler_page = 0;
	u8 m_profiler_page_count = 1;
};

// Sets the element's text as coloured text in its override colour.
void setStaticText(gui::IGUIStaticText *element, std::wstring_view text);
