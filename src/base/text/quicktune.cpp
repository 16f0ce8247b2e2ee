#include "base/text/quicktune.h"

#include <cmath>
#include <map>
#include <mutex>

#include "base/text/string.h"

namespace
{

std::map<std::string, QuicktuneValue> g_values;
// Nothing registers names yet: the client's selection keys find none.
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
		int step = (int)std::floor((float)(v.max - v.min) * amount);
		// A range too small for the step still moves by one.
		if (step == 0)
			step = amount < 0 ? -1 : 1;
		v.current += step;
		if (v.current <= v.min)
			v.current = v.min;
		if (v.current >= v.max)
			v.current = v.max;
		break;
	}
	default:
		break;
	}
}

const std::vector<std::string> &getQuicktuneNames()
{
	return g_names;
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
