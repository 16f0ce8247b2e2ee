// A form window that records what it submits, with hooks for the element
// kinds built elsewhere (check boxes, drop-downs, scroll bars, tab
// headers made directly from the engine's and the program's widgets), for
// inventory pointer handling, and a virtual clock for tooltip delays.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/gui/IGUICheckBox.h"
#include "client/game/key_press.h"
#include "client/render/rendering_engine.h"
#include "engine/device/CEngineDeviceStub.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/os/ITimer.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/gui/IGUITabControl.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"
#include "tests/gui/formspec/form_fixture.h"
#include "tests/support/windowless_device.h"

namespace formtest
{
using Submission = std::map<std::string, std::string>;

class RecordingTextDest : public TextDest
{
public:
	explicit RecordingTextDest(std::vector<Submission> *out) : m_out(out) { m_formname = "test"; }
	void gotText(const std::unordered_map<std::string, std::string> &fields) override
	{
		m_out->emplace_back(fields.begin(), fields.end());
	}

private:
	std::vector<Submission> *m_out;
};

class SubmitMenu : public TestFormMenu
{
public:
	SubmitMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form,
			ISimpleTextureSource *tsrc) :
			TestFormMenu(env, mgr, form, "test", "", true)
	{
		delete m_text_dst;
		m_text_dst = new RecordingTextDest(&sent);
		m_tsrc = tsrc;
	}

	s32 nextId() const { return 258 + static_cast<s32>(m_fields.size()); }
	core::rect<s32> slot(int i) const { return core::rect<s32>(10 + 50 * i, 400, 50 + 50 * i, 440); }

	gui::IGUICheckBox *addCheckBox(const std::string &name, bool checked)
	{
		FieldSpec spec(name, L"", L"", nextId());
		spec.kind = FormspecFieldKind::CheckBox;
		gui::IGUICheckBox *box = Environment->addCheckBox(checked, slot(static_cast<int>(m_fields.size())), this,
				spec.id);
		m_fields.push_back(spec);
		return box;
	}
	gui::IGUIComboBox *addDropDown(const std::string &name, const std::vector<std::string> &items, s32 selected,
			bool index_event = false)
	{
		FieldSpec spec(name, L"", L"", nextId());
		spec.kind = FormspecFieldKind::DropDown;
		spec.send = true;
		gui::IGUIComboBox *combo = Environment->addComboBox(slot(static_cast<int>(m_fields.size())), this, spec.id);
		for (const std::string &item : items)
			combo->addItem(utf8_to_wide(item).c_str());
		combo->setSelected(selected);
		m_fields.push_back(spec);
		m_dropdowns.emplace_back(spec, items);
		if (index_event)
			m_dropdown_index_event[name] = true;
		return combo;
	}
	GUIScrollBar *addScrollBar(const std::string &name, s32 pos, bool horizontal = false,
			gui::IGUIElement *parent = nullptr)
	{
		FieldSpec spec(name, L"", L"", nextId());
		spec.kind = FormspecFieldKind::ScrollBar;
		spec.send = true;
		auto *bar = new GUIScrollBar(Environment, parent ? parent : this, spec.id,
				slot(static_cast<int>(m_fields.size())), horizontal, m_tsrc);
		bar->setMax(1000);
		bar->setPos(pos);
		m_fields.push_back(spec);
		// The list keeps the creation reference, as the parser's does.
		m_scrollbars.emplace_back(spec, bar);
		return bar;
	}
	gui::IGUITabControl *addTabHeader(const std::string &name, int tabs)
	{
		FieldSpec spec(name, L"", L"", nextId());
		spec.kind = FormspecFieldKind::TabHeader;
		gui::IGUITabControl *control =
				Environment->addTabControl(slot(static_cast<int>(m_fields.size())), this, false, false, spec.id);
		for (int i = 0; i < tabs; ++i)
			control->addTab((L"t" + std::to_wstring(i)).c_str());
		m_fields.push_back(spec);
		return control;
	}
	// The list keeps the creation reference.
	void addScrollContainer(const std::string &bar_name, GUIScrollContainer *container)
	{
		m_scroll_containers.emplace_back(bar_name, container);
	}
	// A plain element standing for a field kind built elsewhere.
	gui::IGUIElement *addPlainField(const std::string &name, FormspecFieldKind kind, const core::rect<s32> &rect,
			gui::ECURSOR_ICON cursor = gui::ECI_NORMAL)
	{
		FieldSpec spec(name, L"", L"", nextId(), 0, cursor);
		spec.kind = kind;
		auto *e = new gui::IGUIElement(gui::EGUIET_ELEMENT, Environment, this, spec.id, rect);
		e->drop();
		m_fields.push_back(spec);
		return e;
	}

	// Inventory hooks: slots are 40-pixel columns from x = 0.
	s32 slotIndexAt(v2s32 pos) override { return pos.X / 40; }
	bool handleInventoryPointer(const SEvent &event) override
	{
		handed_over.push_back(event.EventType == EET_MOUSE_INPUT_EVENT ? event.MouseInput.EventKind : -1);
		return false;
	}
	bool holdsItem() const override { return holding; }

	void setPointer(v2s32 p)
	{
		m_old_pointer = m_pointer;
		m_pointer = p;
	}
	void setWindowFocused() { m_window_has_focus = true; }
	void setTooltipDelay(u64 ms) { m_tooltip_show_delay = ms; }
	void setTabNavigation() { m_tab_navigation = true; }
	gui::IGUIStaticText *tooltipElement() const { return m_tooltip_element; }
	const std::vector<std::pair<GUIHyperText *, HyperTipSpec>> &hypertipElements() const
	{
		return m_hypertip_elements;
	}
	// What the tooltip element shows this frame; empty when hidden.
	std::wstring shownTooltip() const
	{
		if (!m_tooltip_element || !m_tooltip_element->isVisible())
			return L"";
		return m_tooltip_element->getText();
	}
	using GUIFormSpecMenu::acceptInput;
	using GUIFormSpecMenu::heldItemRect;
	using GUIFormSpecMenu::tooltipRect;
	void markSend(const std::string &name)
	{
		for (FieldSpec &spec : m_fields)
			if (spec.name == name)
				spec.send = true;
	}

	std::vector<Submission> sent;
	std::vector<int> handed_over;
	bool holding = false;
};

// A device without a window over the fixture's driver: the engine clock,
// key identities and window focus for the menu base.
using FormTestDevice = vxtest::WindowlessDevice;

class SubmitFixture : public FormFixture
{
protected:
	void SetUp() override
	{
		FormFixture::SetUp();
		rendering = new RenderingEngine(nullptr, [this](const SEngineCreationParameters &p) {
			device = new FormTestDevice(p, driver);
			return device;
		});
		setKeyDevice(device);
		setTime(10000);
	}
	void TearDown() override
	{
		TearDownMenus();
		setKeyDevice(nullptr);
		delete rendering;
		FormFixture::TearDown();
	}
	void setTime(u32 ms) { device->getTimer()->setTime(ms); }
	void advance(u32 ms) { setTime(device->getTimer()->getTime() + ms); }

	RenderingEngine *rendering = nullptr;
	FormTestDevice *device = nullptr;

private:
	void TearDownMenus()
	{
		for (SubmitMenu *m : m_own) {
			m->remove();
			m->drop();
		}
		m_own.clear();
	}

protected:
	SubmitMenu *built(const std::string &form)
	{
		auto *m = new SubmitMenu(env, &menus, form, tsrc);
		m_own.push_back(m);
		m->build({1280, 720});
		return m;
	}

	static SEvent key(EKEY_CODE code, bool control = false, bool shift = false)
	{
		SEvent e(EET_KEY_INPUT_EVENT);
		e.KeyInput.Key = code;
		e.KeyInput.Char = code == KEY_RETURN ? L'\r' : 0;
		e.KeyInput.SystemKeyCode = 0;
		e.KeyInput.PressedDown = true;
		e.KeyInput.Control = control;
		e.KeyInput.Shift = shift;
		return e;
	}
	static SEvent guiEvent(gui::IGUIElement *caller, gui::EGUI_EVENT_TYPE type, gui::IGUIElement *other = nullptr)
	{
		SEvent e(EET_GUI_EVENT);
		e.GUIEvent.Caller = caller;
		e.GUIEvent.Element = other;
		e.GUIEvent.EventType = type;
		return e;
	}
	static SEvent mouse(EMOUSE_INPUT_EVENT kind, v2s32 at, u32 buttons = 0)
	{
		SEvent e(EET_MOUSE_INPUT_EVENT);
		e.MouseInput.EventKind = kind;
		e.MouseInput.X = at.X;
		e.MouseInput.Y = at.Y;
		e.MouseInput.ButtonStates = buttons;
		e.MouseInput.Simulated = false;
		e.MouseInput.Shift = false;
		e.MouseInput.Control = false;
		return e;
	}
	static bool isOpen(SubmitMenu *m) { return m->getParent() != nullptr; }

private:
	std::vector<SubmitMenu *> m_own;
};

} // namespace formtest
