#pragma once

#include "base/system/types.h"

// Which nodes occlusion rays take for hiding what lies behind them.
enum class OccluderRule : u8
{
	// Nodes that let no light through: the server's block selection, which
	// knows nothing of how nodes are drawn.
	LightBlocking,
	// Those and the all-faces nodes whose drawn faces cover every pixel of
	// the node (dense leaves): the client's drawing, once its node visuals
	// are made.
	ViewBlocking,
};
