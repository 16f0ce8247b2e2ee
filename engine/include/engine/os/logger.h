// The one logger of the process (CLogger) and the static entry points every
// engine message goes through (os::Printer). Devices share the logger: each
// holds a reference, and the last one to let go ends it, after which
// os::Printer::log is silent.
#pragma once

#include "engine/core/string.h"
#include "engine/os/ILogger.h"

namespace engine
{

class IEventReceiver;

class CLogger : public ILogger
{
public:
	explicit CLogger(IEventReceiver *receiver);
	// Unpublishes itself when it is the shared logger.
	~CLogger() override;

	ELOG_LEVEL getLogLevel() const override { return MinLevel; }
	void setLogLevel(ELOG_LEVEL level) override { MinLevel = level; }
	void log(const c8 *text, ELOG_LEVEL level = ELL_INFORMATION) override;
	void log(const c8 *text, const c8 *hint, ELOG_LEVEL level = ELL_INFORMATION) override;

	// Not owned; may be null.
	void setReceiver(IEventReceiver *receiver) { Receiver = receiver; }

private:
	ELOG_LEVEL MinLevel = ELL_INFORMATION;
	IEventReceiver *Receiver;
};

namespace os
{

class Printer
{
public:
	static void log(const c8 *text, ELOG_LEVEL level = ELL_INFORMATION);
	static void log(const c8 *text, const c8 *hint, ELOG_LEVEL level = ELL_INFORMATION);
	static void log(const c8 *text, const core::string<c8> &hint, ELOG_LEVEL level = ELL_INFORMATION);
	// Writes the text and a newline to standard output; the level is
	// not used.
	static void print(const c8 *text, ELOG_LEVEL level = ELL_INFORMATION);

	// What a device does with the shared logger: acquire returns an owned
	// reference to it (made with the receiver when there is none yet,
	// otherwise pointed at the receiver) with its level set; the device
	// drops it at its end.
	static ILogger *acquireLogger(IEventReceiver *receiver, ELOG_LEVEL level);

	// The shared logger, or null when no device holds one.
	static CLogger *Logger;
};

} // namespace os
} // namespace engine
