#include "base/text/quicktune.h"

#include <cmath>
#include <map>
#include <mutex>

#include "base/text/string.h"

namespace
{

std::map<std::string, QuicktuneValue> g_values;
// What the client's selection keys step through; storing a value alone
// never adds to it.
std::vector<std::string> g_names;
std::mutex g_mutex;

} // namespace

std::string QuicktuneValue::getString()
{
	switch (type) {
	case QUICKTUNE_NONE:
		return "(none)";
	case QUICKTUNE_FLOAT:
		return ftos(value_QUICKTUNE_FLOAT.current);
	case QUICKTUNE_INT:
		return std::to_string(value_QUICKTUNE_INT.current);
	}
	return "<invalid type>";
}

void QuicktuneValue::relativeAdd(float amount)
{
	switch (type) {
	case QUICKTUNE_FLOAT: {
		auto &v = value_QUICKTUNE_FLOAT;
		v.current += amount * (v.max - v.min);
		if (v.current < v.min)
			v.current = v.min;
		if (v.current > v.max)
			v.current = v.max;
		break;
	}
	case QUICKTUNE_INT: {
		auto &v = value_QUICKTUNE_INT;
		// In 64 bits: a range across the whole int overflows 32.
		const float span = (float)((long long)v.max - (long long)v.min);
		long long step = (long long)std::floor(span * amount);
		// A range too small for the step still moves by one.
		if (step == 0)
			step = amount < 0 ? -1 : 1;
		long long next = (long long)v.current + step;
		if (next <= v.min)
			next = v.min;
		if (next >= v.max)
			next = v.max;
		v.current = (int)next;
		break;
	}
	default:
		break;
	}
}

std::vector<std::string> getQuicktuneNames()
{
	std::lock_guard<std::mutex> lock(g_mutex);
	return g_names;
}

void registerQuicktuneValue(const std::string &name, const QuicktuneValue &val)
{
	std::lock_guard<std::mutex> lock(g_mutex);
	auto [it, added] = g_values.insert_or_assign(name, val);
	it->second.modified = false;
	if (added)
		g_names.push_back(name);
}

QuicktuneValue getQuicktuneValue(const std::string &name)
{
	std::lock_guard<std::mutex> lock(g_mutex);
	auto it = g_values.find(name);
	if (it == g_values.end())
		return QuicktuneValue();
	return it->second;
}

void setQuicktuneValue(const std::string &name, const QuicktuneValue &val)
{
	std::lock_guard<std::mutex> lock(g_mutex);
	QuicktuneValue &stored = g_values[name];
	stored = val;
	stored.modified = true;
}
