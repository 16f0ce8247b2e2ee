// The text alignment that the "halign" and "valign" style properties ask
// for. The words are matched exactly: "Center" is no centre.
#pragma once

#include "engine/gui/gui_element_types.h"
#include "gui/widgets/style_spec.h"

namespace formspec_detail
{
inline engine::gui::EGUI_ALIGNMENT get_halign(const StyleSpec &style)
{
	// A copy: get() may hand back the temporary made from the default.
	const std::string value = style.get(StyleSpec::HALIGN, "left");
	if (value == "right")
		return engine::gui::EGUIA_LOWERRIGHT;
	if (value == "center")
		return engine::gui::EGUIA_CENTER;
	return engine::gui::EGUIA_UPPERLEFT;
}

inline engine::gui::EGUI_ALIGNMENT get_valign(const StyleSpec &style)
{
	const std::string value = style.get(StyleSpec::VALIGN, "top");
	if (value == "bottom")
		return engine::gui::EGUIA_LOWERRIGHT;
	if (value == "center")
		return engine::gui::EGUIA_CENTER;
	return engine::gui::EGUIA_UPPERLEFT;
}
} // namespace formspec_detail
