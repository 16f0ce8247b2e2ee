// A form window that shows the lists its choice, container and scroll
// elements fill, for the tests of those elements.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/gui/formspec/form_fixture.h"

namespace formtest
{

class ListsMenu : public TestFormMenu
{
public:
	using TestFormMenu::TestFormMenu;

	const auto &checkboxes() const { return m_checkboxes; }
	const auto &dropdowns() const { return m_dropdowns; }
	const auto &dropdownIndexEvent() const { return m_dropdown_index_event; }
	const auto &scrollbars() const { return m_scrollbars; }
	const auto &scrollContainers() const { return m_scroll_containers; }
	const std::vector<v2f> &containerStack() const { return m_container_stack; }
	gui::IGUIFont *font() const { return m_font; }
	using GUIFormSpecMenu::scrollBarPageSize;
};

class ListsFixture : public FormFixture
{
protected:
	void TearDown() override
	{
		for (ListsMenu *m : m_lists_menus) {
			m->remove();
			m->drop();
		}
		m_lists_menus.clear();
		FormFixture::TearDown();
	}

	// Built for a 1280 x 720 screen; the fixture drops it at the end.
	ListsMenu *built(const std::string &form)
	{
		auto *m = new ListsMenu(env, &menus, form);
		m_lists_menus.push_back(m);
		m->build({1280, 720});
		return m;
	}

private:
	std::vector<ListsMenu *> m_lists_menus;
};

} // namespace formtest
