#include "base/math/directions.h"

const v3s16 g_6dirs[6] = {
	v3s16(0, 0, 1),
	v3s16(0, 1, 0),
	v3s16(1, 0, 0),
	v3s16(0, 0, -1),
	v3s16(0, -1, 0),
	v3s16(-1, 0, 0),
};
