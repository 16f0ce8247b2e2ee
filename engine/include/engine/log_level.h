// How important a log text of the engine layer is; the logger drops texts
// below its level.
#pragma once

#include "engine/types.h"

namespace engine
{

enum ELOG_LEVEL : s32
{
	ELL_DEBUG = 0,
	ELL_INFORMATION = 1,
	ELL_WARNING = 2,
	ELL_ERROR = 3,
};

} // namespace engine
