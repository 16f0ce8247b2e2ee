#include "engine/os/logger.h"

#include <cstdio>
#include <string>

#include "engine/event.h"

namespace engine
{

CLogger::CLogger(IEventReceiver *receiver) : Receiver(receiver) {}

CLogger::~CLogger()
{
	if (os::Printer::Logger == this)
		os::Printer::Logger = nullptr;
}

void CLogger::log(const c8 *text, ELOG_LEVEL level)
{
	if (level < MinLevel)
		return;
	if (!text)
		text = "";
	if (Receiver) {
		SEvent event;
		event.EventType = EET_LOG_TEXT_EVENT;
		event.LogEvent.Text = text;
		event.LogEvent.Level = level;
		if (Receiver->OnEvent(event))
			return;
	}
	os::Printer::print(text, ELL_INFORMATION);
}

void CLogger::log(const c8 *text, const c8 *hint, ELOG_LEVEL level)
{
	if (level < MinLevel)
		return;
	std::string joined(text ? text : "");
	joined += ": ";
	if (hint)
		joined += hint;
	log(joined.c_str(), level);
}

namespace os
{

CLogger *Printer::Logger = nullptr;

void Printer::log(const c8 *text, ELOG_LEVEL level)
{
	if (Logger)
		Logger->log(text, level);
}

void Printer::log(const c8 *text, const c8 *hint, ELOG_LEVEL level)
{
	if (Logger)
		Logger->log(text, hint, level);
}

void Printer::log(const c8 *text, const core::string<c8> &hint, ELOG_LEVEL level)
{
	log(text, hint.c_str(), level);
}

void Printer::print(const c8 *text, ELOG_LEVEL)
{
	std::printf("%s\n", text ? text : "");
	// A log line must be out before a crash or an exit that follows it.
	std::fflush(stdout);
}

ILogger *Printer::acquireLogger(IEventReceiver *receiver, ELOG_LEVEL level)
{
	if (Logger) {
		Logger->grab();
		Logger->setReceiver(receiver);
	} else {
		Logger = new CLogger(receiver);
	}
	Logger->setLogLevel(level);
	return Logger;
}

} // namespace os
} // namespace engine
