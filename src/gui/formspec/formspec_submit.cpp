// Submitting a form: the map of field names to values for each field kind,
// the quit markers and pending keys, and closing tied to submitting.
#include <string>
#include <unordered_map>

#include "base/system/log.h"
#include "base/text/string.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIComboBox.h"
#include "engine/gui/IGUIScrollBar.h"
#include "engine/gui/IGUITabControl.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_animated_image.h"
#include "gui/widgets/gui_table.h"

std::optional<std::string> GUIFormSpecMenu::fieldValue(const FieldSpec &spec)
{
	if (spec.kind == FormspecFieldKind::Button)
		return wide_to_utf8(spec.label);
	if (spec.kind == FormspecFieldKind::Table) {
		for (auto &[table_spec, table] : m_tables) {
			if (table_spec.name == spec.name)
				return table ? std::optional<std::string>(table->checkEvent()) : std::nullopt;
		}
		return std::nullopt;
	}

	gui::IGUIElement *element = getElementFromId(spec.id, true);
	switch (spec.kind) {
	case FormspecFieldKind::TabHeader:
		if (auto *tabs = dynamic_cast<gui::IGUITabControl *>(element))
			return std::to_string(tabs->getActiveTab() + 1);
		return std::nullopt;
	case FormspecFieldKind::CheckBox:
		if (auto *box = dynamic_cast<gui::IGUICheckBox *>(element))
			return std::string(box->isChecked() ? "true" : "false");
		return std::nullopt;
	case FormspecFieldKind::DropDown: {
		auto *combo = dynamic_cast<gui::IGUIComboBox *>(element);
		if (!combo) {
			warningstream << "GUIFormSpecMenu::acceptInput: dropdown field without dropdown element" << std::endl;
			return std::nullopt;
		}
		const s32 selected = combo->getSelected();
		if (selected < 0)
			return std::nullopt;
		auto by_index = m_dropdown_index_event.find(spec.name);
		if (by_index != m_dropdown_index_event.end() && by_index->second)
			return std::to_string(selected + 1);
		for (const auto &[dropdown_spec, items] : m_dropdowns) {
			if (dropdown_spec.name != spec.name)
				continue;
			if (static_cast<size_t>(selected) >= items.size())
				return std::nullopt;
			return items[selected];
		}
		return std::nullopt;
	}
	case FormspecFieldKind::ScrollBar:
		if (auto *bar = dynamic_cast<gui::IGUIScrollBar *>(element))
			return (spec.default_text == L"Changed" ? "CHG:" : "VAL:") + std::to_string(bar->getPos());
		return std::nullopt;
	case FormspecFieldKind::AnimatedImage:
		if (auto *image = dynamic_cast<GUIAnimatedImage *>(element))
			return std::to_string(image->getFrameIndex() + 1);
		return std::nullopt;
	default:
		if (!element)
			return std::nullopt;
		return wide_to_utf8(element->getText());
	}
}

void GUIFormSpecMenu::acceptInput(FormspecQuitMode quitmode)
{
	if (!m_text_dst)
		return;
	std::unordered_map<std::string, std::string> fields;
	if (quitmode == quit_mode_accept || quitmode == quit_mode_cancel)
		fields["quit"] = "true";
	if (quitmode == quit_mode_try)
		fields["try_quit"] = "true";
	if (quitmode != quit_mode_cancel) {
		// Pending keys go with the next submission that reads fields; a
		// cancel leaves them for it.
		if (m_key_down) {
			fields["key_down"] = "true";
			m_key_down = false;
		}
		if (m_key_up) {
			fields["key_up"] = "true";
			m_key_up = false;
		}
		if (m_key_enter) {
			fields["key_enter"] = "true";
			m_key_enter = false;
		}
		if (!m_key_enter_field.empty()) {
			fields["key_enter_field"] = m_key_enter_field;
			m_key_enter_field.clear();
		}
		for (const FieldSpec &spec : m_fields) {
			if (!spec.send)
				continue;
			if (std::optional<std::string> value = fieldValue(spec))
				fields[spec.name] = std::move(*value);
		}
	}
	m_text_dst->gotText(fields);
}

void GUIFormSpecMenu::trySubmitClose()
{
	if (m_allowclose) {
		acceptInput(quit_mode_accept);
		quitMenu();
	} else {
		acceptInput(quit_mode_try);
	}
}

void GUIFormSpecMenu::closeWithCancel()
{
	if (m_allowclose) {
		m_pause_game = false;
		acceptInput(quit_mode_cancel);
		quitMenu();
	} else {
		acceptInput(quit_mode_try);
	}
}
