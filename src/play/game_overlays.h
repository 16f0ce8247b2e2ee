// The program's text overlays: the game UI over the window's GUI, with the
// display flags the game keeps copied in before each use.
#pragma once

#include <memory>

#include "play/game.h"

class GameUI;

class ProgramOverlays : public GameOverlays
{
public:
	ProgramOverlays();
	~ProgramOverlays() override;

	void clearText() override;
	void init() override;
	void clearInfoText() override;
	void setInfoText(const std::wstring &text) override;
	void updateProfiler() override;
	void update(Game &game, const RunStats &stats, const CameraOrientation &view,
			f32 dtime) override;
	void setChatText(const EnrichedString &text, u32 recent_count) override;
	void updateChatSize() override;
	void keepChatClearOf(const core::rect<s32> &area) override;
	void showStatusText(const std::wstring &text) override;
	void toggleProfiler() override;

	// Null until init and after clearText.
	GameUI *ui() const { return m_ready ? m_ui.get() : nullptr; }

private:
	std::unique_ptr<GameUI> m_ui;
	bool m_ready = false;
};
