#include "gui/widgets/gui_volume_change.h"

#include <charconv>
#include <cstdlib>

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/gettext.h"
#include "base/text/string.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUISkin.h"
#include "engine/video/IVideoDriver.h"
#include "gui/widgets/gui_button.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/static_text.h"

GUIVolumeChange::GUIVolumeChange(gui::IGUIEnvironment *env, gui::IGUIElement *parent, s32 id,
		IMenuManager *menumgr, ISimpleTextureSource *tsrc) :
		GUIModalMenu(env, parent, id, menumgr, true), m_tsrc(tsrc)
{
}

std::wstring GUIVolumeChange::volumeText(s32 percent)
{
	return fwgettext("Sound Volume: %d%%", percent);
}

// The bar's position for a stored volume: text that does not parse reads
// as 0, and whatever parses is held to the bar's range, so "1e9" or a
// NaN cannot reach the bar's integer.
static s32 storedVolumePercent()
{
	const std::string text = g_settings->exists("sound_volume") ? g_settings->get("sound_volume") : "0.8";
	const double value = std::atof(text.c_str()) * 100.0;
	if (!(value > 0.0))
		return 0;
	if (value >= 100.0)
		return 100;
	return static_cast<s32>(value);
}

void GUIVolumeChange::regenerateGui(core::vector2d<u32> screensize)
{
	removeAllChildren();

	const ScalingInfo info = getScalingInfo(screensize, {380, 200});
	const f32 s = info.scale;
	setRelativePosition(info.rect);
	recalculateAbsolutePosition(false);

	const s32 volume = storedVolumePercent();
	const core::vector2d<s32> half(info.rect.getWidth() / 2, info.rect.getHeight() / 2);

	const s32 left = static_cast<s32>(half.X - 150 * s);
	const s32 width = static_cast<s32>(300 * s);
	const s32 row = static_cast<s32>(20 * s);
	{
		const s32 top = static_cast<s32>(half.Y - 70 * s);
		widgets::StaticText::add(Environment, volumeText(volume), core::rect<s32>(left, top, left + width, top + row), false,
				true, this, ID_LABEL);
	}
	{
		const s32 bl = static_cast<s32>(half.X - 50 * s);
		const s32 bt = static_cast<s32>(half.Y + 55 * s);
		const std::wstring back = wstrgettext("Back");
		GUIButton::addButton(Environment,
				core::rect<s32>(bl, bt, bl + static_cast<s32>(100 * s), bt + static_cast<s32>(30 * s)), m_tsrc, this,
				ID_BACK, back.c_str(), L"");
	}
	{
		auto *bar = new GUIScrollBar(Environment, this, ID_BAR,
				core::rect<s32>(left, half.Y, left + width, half.Y + row), true, m_tsrc);
		bar->setMax(100);
		bar->setPos(volume);
		bar->drop();
	}
	{
		const s32 top = static_cast<s32>(half.Y - 35 * s);
		const std::wstring muted = wstrgettext("Muted");
		Environment->addCheckBox(g_settings->exists("mute_sound") && is_yes(g_settings->get("mute_sound")),
				core::rect<s32>(left, top, left + width, top + row), this, ID_MUTE, muted.c_str());
	}
}

void GUIVolumeChange::drawMenu()
{
	if (!Environment->getSkin())
		return;
	Environment->getVideoDriver()->draw2DRectangle(video::SColor(0x8c000000), AbsoluteRect, &AbsoluteClippingRect);
	if (IsVisible)
		gui::IGUIElement::draw();
}

bool GUIVolumeChange::OnEvent(const SEvent &event)
{
	if (event.EventType == EET_KEY_INPUT_EVENT) {
		if (event.KeyInput.PressedDown &&
				(event.KeyInput.Key == KEY_ESCAPE || event.KeyInput.Key == KEY_RETURN)) {
			quitMenu();
			return true;
		}
	} else if (event.EventType == EET_GUI_EVENT) {
		const gui::IGUIElement *caller = event.GUIEvent.Caller;
		switch (event.GUIEvent.EventType) {
		case gui::EGET_BUTTON_CLICKED:
			if (caller && caller->getID() == ID_BACK) {
				quitMenu();
				return true;
			}
			Environment->setFocus(this);
			break;
		case gui::EGET_CHECKBOX_CHANGED: {
			gui::IGUIElement *e = getElementFromId(ID_MUTE);
			if (e && e->getType() == gui::EGUIET_CHECK_BOX)
				g_settings->setBool("mute_sound", static_cast<gui::IGUICheckBox *>(e)->isChecked());
			Environment->setFocus(this);
			return true;
		}
		case gui::EGET_ELEMENT_FOCUS_LOST:
			if (IsVisible && !canTakeFocus(event.GUIEvent.Element)) {
				infostream << "GUIVolumeChange: Not allowing focus change." << std::endl;
				return true;
			}
			break;
		case gui::EGET_SCROLL_BAR_CHANGED:
			if (caller && caller->getID() == ID_BAR) {
				const s32 pos = static_cast<const gui::IGUIScrollBar *>(caller)->getPos();
				// The shortest text that reads back as the same float: 37
				// is stored as "0.37", as a user would write it.
				char buf[32];
				const auto res = std::to_chars(buf, buf + sizeof(buf), static_cast<f32>(pos) / 100.0f);
				g_settings->set("sound_volume", std::string(buf, res.ptr));
				if (gui::IGUIElement *label = getElementFromId(ID_LABEL))
					label->setText(volumeText(pos).c_str());
				return true;
			}
			break;
		default:
			break;
		}
	}
	return Parent ? Parent->OnEvent(event) : false;
}
