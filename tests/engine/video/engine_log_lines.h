// Collects the engine's log lines while it exists (it holds the shared
// logger and absorbs every line, so the console stays quiet).
#pragma once

#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/os/logger.h"

namespace engine
{

class EngineLogLines : public IEventReceiver
{
public:
	EngineLogLines() { Logger = os::Printer::acquireLogger(this, ELL_DEBUG); }
	~EngineLogLines() override { Logger->drop(); }
	EngineLogLines(const EngineLogLines &) = delete;
	EngineLogLines &operator=(const EngineLogLines &) = delete;

	bool OnEvent(const SEvent &event) override
	{
		if (event.EventType != EET_LOG_TEXT_EVENT)
			return false;
		Lines.push_back(event.LogEvent.Text);
		Levels.push_back(event.LogEvent.Level);
		return true;
	}

	// All lines joined by newlines, for failure messages.
	std::string joined() const
	{
		std::string all;
		for (const std::string &line : Lines)
			all += line + "\n";
		return all;
	}

	std::vector<std::string> Lines;
	std::vector<ELOG_LEVEL> Levels;

private:
	ILogger *Logger;
};

} // namespace engine
