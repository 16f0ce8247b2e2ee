#include "base/text/quicktune_shortcutter.h"

#include "base/text/quicktune.h"

std::string QuicktuneShortcutter::selectedName() const
{
	if (m_selected_i < m_names.size())
		return m_names[m_selected_i];
	return "(nothing)";
}

void QuicktuneShortcutter::showSelected()
{
	m_message = "Selected \"" + selectedName() + "\"";
}

void QuicktuneShortcutter::next()
{
	m_names = getQuicktuneNames();
	// Unsigned on purpose: an empty list makes n - 1 the largest value, so
	// the index counts up instead of sticking at 0.
	const u64 last = (u64)m_names.size() - 1;
	if ((u64)m_selected_i < last)
		m_selected_i++;
	else
		m_selected_i = 0;
	showSelected();
}

void QuicktuneShortcutter::prev()
{
	m_names = getQuicktuneNames();
	const u32 from = m_selected_i != 0 ? m_selected_i : (u32)m_names.size();
	m_selected_i = from - 1;
	showSelected();
}

void QuicktuneShortcutter::step(float amount)
{
	const std::string name = selectedName();
	QuicktuneValue val = getQuicktuneValue(name);
	val.relativeAdd(amount);
	m_message = "\"" + name + "\" = " + val.getString();
	// A name nobody registered has nothing to store; storing would only
	// leave a modified entry of no type behind.
	if (val.type != QUICKTUNE_NONE)
		setQuicktuneValue(name, val);
}

void QuicktuneShortcutter::inc()
{
	step(0.05f);
}

void QuicktuneShortcutter::dec()
{
	step(-0.05f);
}
