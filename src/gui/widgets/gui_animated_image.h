// An image whose texture holds its frames stacked top to bottom, shown one
// after another at a fixed duration, drawn whole or as nine slices. Form
// animated_image elements and the image button's foreground use it.
#pragma once

#include "base/system/types.h"
#include "engine/gui/IGUIElement.h"

namespace engine::video
{
class ITexture;
}

class GUIAnimatedImage : public gui::IGUIElement
{
public:
	GUIAnimatedImage(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id, const core::rect<s32> &rectangle);

	void draw() override;

	// Not grabbed: the texture source keeps its textures for the program's
	// life.
	void setTexture(video::ITexture *texture) { m_texture = texture; }
	video::ITexture *getTexture() const { return m_texture; }

	// An empty rectangle draws the frame whole, stretched.
	void setMiddleRect(const core::rect<s32> &middle) { m_middle = middle; }
	core::rect<s32> getMiddleRect() const { return m_middle; }

	// Forms may give any number: 0 or less stops the animation.
	void setFrameDuration(s64 duration_ms) { m_frame_duration = duration_ms > 0 ? static_cast<u64>(duration_ms) : 0; }
	u64 getFrameDuration() const { return m_frame_duration; }

	void setFrameCount(s32 count) { m_frame_count = count < 1 ? 1 : static_cast<u32>(count); }
	s32 getFrameCount() const { return static_cast<s32>(m_frame_count); }

	void setFrameIndex(s32 index) { m_frame_idx = index < 0 ? 0 : index; }
	s32 getFrameIndex() const { return m_frame_idx; }
	u64 getFrameProgress() const { return m_frame_progress; }

	// The millisecond clock the animation reads; tests set their own.
	using ClockFn = u64 (*)();
	void setClock(ClockFn clock) { m_clock = clock; }

private:
	video::ITexture *m_texture = nullptr;
	u64 m_global_time = 0;
	s32 m_frame_idx = 0;
	u32 m_frame_count = 1;
	u64 m_frame_duration = 0;
	u64 m_frame_progress = 0;
	core::rect<s32> m_middle;
	ClockFn m_clock;
};
