// The four quick-tune keys of the client: select the next or previous
// registered value, or raise or lower the selected one by a twentieth of its
// range. Each step leaves a one-line message for the game's status line.
#pragma once

#include <string>
#include <vector>

#include "base/system/types.h"

class QuicktuneShortcutter
{
public:
	// Both refresh the list of names from the registry first. The index
	// wraps around the list; with no names it keeps counting and the
	// selection reads "(nothing)".
	void next();
	void prev();
	// The selected value, stepped within its range; values of no known
	// type stay as they are.
	void inc();
	void dec();

	// "Selected "name"" or "name" = value.
	const std::string &getMessage() const { return m_message; }
	u32 selectedIndex() const { return m_selected_i; }

private:
	std::string selectedName() const;
	void showSelected();
	void step(float amount);

	std::vector<std::string> m_names;
	u32 m_selected_i = 0;
	std::string m_message;
};
