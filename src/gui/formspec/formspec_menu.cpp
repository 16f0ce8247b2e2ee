#include "gui/formspec/formspec_menu.h"

#include "base/settings/settings.h"
#include "base/system/log.h"
#include "base/text/string.h"
#include "base/text/translation_markup.h"
#include "client/core/client.h"
#include "client/game/launch_records.h"
#include "client/game/menu_manager.h"
#include "client/textures/extrusion_mesh.h"
#include "engine/gui/IGUICheckBox.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIStaticText.h"
#include "engine/video/ITexture.h"
#include "gui/widgets/gui_scroll_bar.h"
#include "gui/widgets/gui_scroll_container.h"
#include "script/api/mod_api_util.h"

GUIFormSpecMenu::FieldSpec::FieldSpec(const std::string &name_, const std::wstring &label_,
		const std::wstring &default_text_, s32 id_, s32 priority_, gui::ECURSOR_ICON cursor_icon_) :
		name(name_),
		label(label_),
		default_text(utf8_to_wide(unescape_enriched(wide_to_utf8(translate_string(default_text_))))),
		id(id_),
		priority(priority_),
		cursor_icon(cursor_icon_)
{
}

GUIFormSpecMenu::parserData::~parserData()
{
	if (background_parent)
		background_parent->drop();
	if (slot_bg_image)
		slot_bg_image->drop();
	if (slot_bg_hover_image)
		slot_bg_hover_image->drop();
}

GUIFormSpecMenu::GUIFormSpecMenu(gui::IGUIElement *parent, s32 id, IMenuManager *menumgr, Client *client,
		gui::IGUIEnvironment *guienv, ISimpleTextureSource *tsrc, ISoundManager *sound_manager,
		IFormSource *fs_src, TextDest *txt_dst, const std::string &formspec_prepend, bool remap_dbl_click) :
		GUIModalMenu(guienv, parent, id, menumgr, remap_dbl_click),
		m_invmgr(client),
		m_tsrc(tsrc),
		m_sound_manager(sound_manager),
		m_client(client),
		m_formspec_prepend(formspec_prepend),
		m_form_src(fs_src),
		m_text_dst(txt_dst)
{
	std::string text;
	if (g_settings && g_settings->getNoEx("tooltip_show_delay", text))
		m_tooltip_show_delay = static_cast<u64>(std::max(0, leading_s32(text)));
	m_tooltip_append_itemname = g_settings && g_settings->getFlag("tooltip_append_itemname");
}

GUIFormSpecMenu::~GUIFormSpecMenu()
{
	// A menu that goes in the middle of a spread must not leave the
	// client showing the spread's preview for the rest of the session.
	if (m_left_dragging && m_client)
		m_client->m_inhibit_inventory_revert = false;
	removeAll();
	delete m_form_src;
	delete m_text_dst;
}

void GUIFormSpecMenu::create(GUIFormSpecMenu *&cur_formspec, Client *client, gui::IGUIEnvironment *guienv,
		IFormSource *fs_src, TextDest *txt_dest, const std::string &formspec_prepend, ISoundManager *sound_manager)
{
	if (cur_formspec && cur_formspec->getReferenceCount() != 1) {
		// Still open: the next draw takes the new text from the new source.
		cur_formspec->m_formspec_prepend = formspec_prepend;
		if (cur_formspec->m_form_src != fs_src) {
			delete cur_formspec->m_form_src;
			cur_formspec->m_form_src = fs_src;
		}
		if (cur_formspec->m_text_dst != txt_dest) {
			delete cur_formspec->m_text_dst;
			cur_formspec->m_text_dst = txt_dest;
		}
		cur_formspec->m_pause_game = false;
		return;
	}
	if (cur_formspec) {
		// Closed by the user: only the caller still holds it.
		cur_formspec->drop();
		cur_formspec = nullptr;
	}
	ISimpleTextureSource *tsrc = client ? client->getTextureSource() : nullptr;
	cur_formspec = new GUIFormSpecMenu(guiroot, -1, &g_menumgr, client, guienv, tsrc, sound_manager, fs_src,
			txt_dest, formspec_prepend, true);
	cur_formspec->m_pause_game = false;
}

void GUIFormSpecMenu::removeAll()
{
	removeAllChildren();
	if (m_tooltip_element) {
		m_tooltip_element->remove();
		m_tooltip_element->drop();
		m_tooltip_element = nullptr;
	}
	for (auto &table : m_tables)
		table.second->drop();
	for (auto &checkbox : m_checkboxes)
		checkbox.second->drop();
	for (auto &scrollbar : m_scrollbars)
		scrollbar.second->drop();
	for (auto &rect : m_tooltip_rects)
		rect.first->drop();
	for (gui::IGUIElement *element : m_pass_through_elements)
		element->drop();
	for (auto &container : m_scroll_containers)
		container.second->drop();
	for (GUIInventoryList *list : m_inventorylists)
		list->drop();
	// The lists are emptied by the rebuild; until then they only name
	// elements that are gone.
	m_tables.clear();
	m_checkboxes.clear();
	m_scrollbars.clear();
	m_tooltip_rects.clear();
	m_pass_through_elements.clear();
	m_waiting_images.clear();
	// Tip elements are children of the form and went with them.
	m_hypertip_elements.clear();
	m_hypertips.clear();
	m_scroll_containers.clear();
	m_inventorylists.clear();
}

GUITable *GUIFormSpecMenu::getTable(const std::string &tablename)
{
	for (auto &table : m_tables) {
		if (table.first.name == tablename)
			return table.second;
	}
	return nullptr;
}

const GUIFormSpecMenu::FieldSpec *GUIFormSpecMenu::getSpecByID(s32 id) const
{
	for (const FieldSpec &spec : m_fields) {
		if (spec.id == id)
			return &spec;
	}
	return nullptr;
}

std::wstring GUIFormSpecMenu::getLabelByID(s32 id)
{
	const FieldSpec *spec = getSpecByID(id);
	return spec ? spec->label : L"";
}

std::string GUIFormSpecMenu::getNameByID(s32 id)
{
	const FieldSpec *spec = getSpecByID(id);
	return spec ? spec->name : "";
}

