// Whether the transport's trace lines (dout_con) and verbose lines
// (derr_con) have a reader. Their texts start with the connection's
// description and sit on every packet's path, so they are built only then.
#pragma once

#include "base/system/log.h"

namespace con
{

inline bool trace_enabled()
{
	return g_logger.hasOutput(LL_TRACE);
}

inline bool verbose_enabled()
{
	return g_logger.hasOutput(LL_VERBOSE);
}

} // namespace con
