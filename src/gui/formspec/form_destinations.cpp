#include "gui/formspec/form_destinations.h"

#include "base/system/log.h"
#include "client/core/client.h"

namespace
{
// What one fields message can carry: a 16-bit count, names with 16-bit
// lengths, values with 32-bit lengths under the packet's long string cap.
constexpr size_t k_max_fields = 0xFFFF;
constexpr size_t k_max_name = 0xFFFF;
constexpr size_t k_max_value = 0x4000000;
} // namespace

bool formFieldsFit(const std::unordered_map<std::string, std::string> &fields, const std::string &formname,
		const char *what)
{
	// A server can make a form with any number of fields; sending what does
	// not fit would end the client, so the submission is dropped instead
	// and the form stays usable.
	if (fields.size() > k_max_fields) {
		errorstream << "Form \"" << formname << "\": not sending " << fields.size() << " " << what
			    << " fields, at most " << k_max_fields << " fit" << std::endl;
		return false;
	}
	if (formname.size() > k_max_name) {
		errorstream << "Form name of " << formname.size() << " bytes: not sending its " << what << " fields"
			    << std::endl;
		return false;
	}
	for (const auto &[name, value] : fields) {
		if (name.size() > k_max_name || value.size() > k_max_value) {
			errorstream << "Form \"" << formname << "\": not sending " << what << " fields, a field of "
				    << name.size() << " + " << value.size() << " bytes does not fit" << std::endl;
			return false;
		}
	}
	return true;
}

TextDestPlayerInventory::TextDestPlayerInventory(Client *client, const std::string &formname) : m_client(client)
{
	m_formname = formname;
}

void TextDestPlayerInventory::gotText(const std::unordered_map<std::string, std::string> &fields)
{
	if (m_client && formFieldsFit(fields, m_formname, "inventory"))
		m_client->sendInventoryFields(m_formname, fields);
}

TextDestNodeMetadata::TextDestNodeMetadata(v3s16 p, Client *client) : m_p(p), m_client(client) {}

void TextDestNodeMetadata::gotText(const std::unordered_map<std::string, std::string> &fields)
{
	if (m_client && formFieldsFit(fields, "", "node metadata"))
		m_client->sendNodemetaFields(m_p, "", fields);
}
