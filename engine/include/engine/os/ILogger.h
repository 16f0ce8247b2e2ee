// The engine layer's logger: texts at or above its level are offered to the
// user's event receiver and printed when nobody takes them.
#pragma once

#include "engine/IReferenceCounted.h"
#include "engine/log_level.h"

namespace engine
{

class ILogger : public virtual IReferenceCounted
{
public:
	virtual ELOG_LEVEL getLogLevel() const = 0;
	virtual void setLogLevel(ELOG_LEVEL level) = 0;
	virtual void log(const c8 *text, ELOG_LEVEL level = ELL_INFORMATION) = 0;
	// Logs "text: hint" (just "text: " for a null hint).
	virtual void log(const c8 *text, const c8 *hint, ELOG_LEVEL level = ELL_INFORMATION) = 0;
};

} // namespace engine
