// The string key/value metadata of an item stack. Games personalise stacks
// with it (description, images, wield scale, stored text); two keys hold
// JSON overrides of the item's definition, "tool_capabilities" and
// "wear_color", which are parsed once whenever they change and kept beside
// the strings. Its serialised form is the fourth part of an item string.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "world/items/metadata.h"
#include "world/items/tool.h"

class ItemStackMetadata : public SimpleMetadata
{
public:
	// Empties the store and drops both overrides.
	void clear() override;
	// Strips the bytes 0x01 to 0x03, which delimit the serialised form,
	// from key and value before storing. A "tool_capabilities" value that
	// is not JSON throws SerializationError and changes nothing.
	bool setString(const std::string &name, std::string_view var) override;

	// 0x01, then key 0x02 value 0x03 per entry, as a JSON string literal.
	void serialize(std::ostream &os) const;
	// Replaces the contents; the modified flag is left alone. An override
	// that is not JSON throws SerializationError.
	void deSerialize(std::istream &is);

	const std::optional<ToolCapabilities> &getToolCapabilitiesOverride() const
	{
		return m_toolcaps_override;
	}
	const std::optional<WearBarParams> &getWearBarParamsOverride() const
	{
		return m_wear_bar_override;
	}

	void setToolCapabilities(const ToolCapabilities &caps);
	void clearToolCapabilities();
	void setWearBarParams(const WearBarParams &params);
	void clearWearBarParams();

	// Re-read one override from its key.
	void updateToolCapabilities();
	void updateWearBarParams();

private:
	std::optional<ToolCapabilities> m_toolcaps_override;
	std::optional<WearBarParams> m_wear_bar_override;
};
