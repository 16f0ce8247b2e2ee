// What the form window tests stand on: the widget fixture's GUI environment
// over the recording driver with the DejaVu fonts, a menu stack of their
// own, small form sources and text destinations that note their deletion,
// and a window that shows what its rebuild made.
#pragma once

#include <memory>
#include <optional>
#include <unordered_map>
#include <stdexcept>
#include <string>
#include <vector>

#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "engine/gui/IGUIEditBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_table.h"
#include "tests/gui/widgets/widget_fixture.h"

namespace formtest
{
using namespace engine;

class TestFormSource : public IFormSource
{
public:
	explicit TestFormSource(std::string form, bool *deleted = nullptr) : form(std::move(form)), m_deleted(deleted) {}
	~TestFormSource() override
	{
		if (m_deleted)
			*m_deleted = true;
	}
	const std::string &getForm() const override { return form; }
	// As a node's form source does: "${key}" is the node's value of key
	// (empty when unset); without values nothing is resolved.
	std::string resolveText(const std::string &str) override
	{
		if (!node_values || str.size() < 3 || str.compare(0, 2, "${") != 0 || str.back() != '}')
			return str;
		auto it = node_values->find(str.substr(2, str.size() - 3));
		return it == node_values->end() ? std::string() : it->second;
	}

	std::string form;
	std::optional<std::unordered_map<std::string, std::string>> node_values;

private:
	bool *m_deleted;
};

class TestTextDest : public TextDest
{
public:
	explicit TestTextDest(std::string formname, bool *deleted = nullptr) : m_deleted(deleted)
	{
		m_formname = std::move(formname);
	}
	~TestTextDest() override
	{
		if (m_deleted)
			*m_deleted = true;
	}
	void gotText(const std::unordered_map<std::string, std::string> &) override {}

private:
	bool *m_deleted;
};

class TestFormMenu : public GUIFormSpecMenu
{
public:
	TestFormMenu(gui::IGUIEnvironment *env, IMenuManager *mgr, const std::string &form,
			const std::string &formname = "test", const std::string &prepend = "",
			bool remap_click_outside = false) :
			GUIFormSpecMenu(env->getRootGUIElement(), -1, mgr, nullptr, env, nullptr, nullptr,
					new TestFormSource(form), new TestTextDest(formname), prepend, remap_click_outside)
	{
	}

	// Takes the source's text and lays the form out for the screen, as the
	// first draw of a new text does.
	void build(v2u32 screen)
	{
		setFormSpec(getFormSource()->getForm());
		m_is_form_regenerated = false;
		regenerateGui(screen);
	}
	void setForm(const std::string &form) { static_cast<TestFormSource *>(getFormSource())->form = form; }
	TestFormSource *source() { return static_cast<TestFormSource *>(getFormSource()); }
	void setFormName(const std::string &name) { getTextDest()->m_formname = name; }

	// Every child of the window in order: "label:text", "box", "field:name",
	// "table:name", "bg" (the background parent), "button:text", or the type.
	std::vector<std::string> childKinds() const
	{
		std::vector<std::string> kinds;
		for (gui::IGUIElement *child : getChildren()) {
			const FieldSpec *spec = getSpecByID(child->getID());
			if (child->getID() == -1 && child->getType() == gui::EGUIET_ELEMENT)
				kinds.push_back("bg");
			else if (spec && spec->label.empty() && spec->name.empty() &&
					child->getType() == gui::EGUIET_STATIC_TEXT)
				kinds.push_back(wide_to_utf8(child->getText()));
			else if (spec && spec->kind == FormspecFieldKind::Box)
				kinds.push_back("box");
			else if (spec)
				kinds.push_back(spec->label.empty() ? spec->name : wide_to_utf8(spec->label));
			else
				kinds.push_back(std::to_string(child->getID()));
		}
		return kinds;
	}

	const std::vector<FieldSpec> &fields() const { return m_fields; }
	// The field spec of that name; null when none.
	const FieldSpec *field(const std::string &name) const
	{
		for (const FieldSpec &spec : m_fields) {
			if (spec.name == name)
				return &spec;
		}
		return nullptr;
	}
	// The same where the test goes on to use it: a missing one fails the
	// test (an exception) instead of crashing the program.
	const FieldSpec &fieldNamed(const std::string &name) const
	{
		if (const FieldSpec *spec = field(name))
			return *spec;
		throw std::runtime_error("the form has no field named \"" + name + "\"");
	}
	const FieldSpec *specById(s32 id) const { return getSpecByID(id); }
	// The widget of the named field spec (the last of that name).
	gui::IGUIElement *widget(const std::string &name) const
	{
		const FieldSpec *found = nullptr;
		for (const FieldSpec &spec : m_fields) {
			if (spec.name == name)
				found = &spec;
		}
		return found ? getElementFromId(found->id, true) : nullptr;
	}
	gui::IGUIElement &widgetNamed(const std::string &name) const
	{
		if (gui::IGUIElement *e = widget(name))
			return *e;
		throw std::runtime_error("the form has no widget named \"" + name + "\"");
	}
	const std::vector<StyleSpec> *styleRecords(bool by_type, const std::string &key) const
	{
		const auto &map = by_type ? m_styles_by_type : m_styles_by_name;
		auto it = map.find(key);
		return it == map.end() ? nullptr : &it->second;
	}
	const std::map<std::string, TooltipSpec> &tooltips() const { return m_tooltips; }
	const std::vector<std::pair<gui::IGUIElement *, TooltipSpec>> &tooltipRects() const { return m_tooltip_rects; }
	const std::vector<gui::IGUIElement *> &passThroughElements() const { return m_pass_through_elements; }
	bool allowClose() const { return m_allowclose; }
	const std::unordered_map<std::string, bool> &fieldCloseOnEnter() const { return m_field_close_on_enter; }
	const std::unordered_map<std::string, bool> &fieldEnterAfterEdit() const { return m_field_enter_after_edit; }
	TooltipSpec defaultTooltip() const { return {L"", m_default_tooltip_bgcolor, m_default_tooltip_color}; }
	using GUIFormSpecMenu::getDefaultStyleForElement;
	using GUIFormSpecMenu::getStyleForElement;
	v2f posOffset() const { return m_pos_offset; }
	void setPosOffset(v2f v) { m_pos_offset = v; }
	void setMetrics(v2s32 imgsize, v2f spacing, v2s32 padding)
	{
		m_imgsize = imgsize;
		m_spacing = spacing;
		m_padding = padding;
	}
	void holdMouseButton(u8 button) { m_held_mouse_button = button; }
	using GUIFormSpecMenu::getElementBasePos;
	using GUIFormSpecMenu::getRealCoordinateBasePos;
	using GUIFormSpecMenu::getRealCoordinateGeometry;
	using GUIFormSpecMenu::precheckElement;
	using GUIFormSpecMenu::parseElement;
	using GUIFormSpecMenu::parseVersionDirect;
	core::rect<s32> desiredRect() const { return DesiredRect; }
	// The font the last build measured with, which the form also draws with.
	gui::IGUIFont *buildFont() const { return m_font; }

};

class FormFixture : public widgettest::WidgetFixture
{
protected:
	void SetUp() override
	{
		WidgetFixture::SetUp();
		driver->setScreenSize(1280, 720);
	}
	void TearDown() override
	{
		for (TestFormMenu *menu : m_menus) {
			menu->remove();
			menu->drop();
		}
		m_menus.clear();
		WidgetFixture::TearDown();
	}

	// A window on the GUI root; the fixture drops it at the end.
	TestFormMenu *menu(const std::string &form, const std::string &formname = "test",
			const std::string &prepend = "")
	{
		auto *m = new TestFormMenu(env, &menus, form, formname, prepend);
		m_menus.push_back(m);
		return m;
	}

	MainMenuManager menus;

private:
	std::vector<TestFormMenu *> m_menus;
};

} // namespace formtest
