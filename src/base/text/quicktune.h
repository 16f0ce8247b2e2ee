// Quick-tune values: a process-wide registry of named numbers with a range,
// which a developer steps up and down with keys of the client while the
// game runs. Values changed that way are marked modified, and the program
// reports them when it exits so that good values can be kept.
#pragma once

#include <string>
#include <vector>

enum QuicktuneValueType
{
	QUICKTUNE_NONE,
	QUICKTUNE_FLOAT,
	QUICKTUNE_INT,
};

struct QuicktuneValue
{
	QuicktuneValueType type = QUICKTUNE_NONE;
	union
	{
		struct
		{
			float current;
			float min;
			float max;
		} value_QUICKTUNE_FLOAT;
		struct
		{
			int current;
			int min;
			int max;
		} value_QUICKTUNE_INT;
	};
	bool modified = false;

	QuicktuneValue() { value_QUICKTUNE_FLOAT = {0.0f, 0.0f, 0.0f}; }

	std::string getString();
	// Steps the current value by amount times the range, kept in range.
	void relativeAdd(float amount);
};

// The names registered for the selection keys, in registration order.
std::vector<std::string> getQuicktuneNames();
QuicktuneValue getQuicktuneValue(const std::string &name);
// Offers the value to the selection keys under the name (once; a second
// registration only replaces the value) without marking it modified.
void registerQuicktuneValue(const std::string &name, const QuicktuneValue &val);
// Stores the value under the name and marks it modified.
void setQuicktuneValue(const std::string &name, const QuicktuneValue &val);
