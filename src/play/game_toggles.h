// What the game's toggles share with the frame loop.
#pragma once

#include <vector>

#include "client/game/game_helpers.h"

namespace engine::scene
{
class ISceneNode;
}

// Freezes every animated mesh at or below node (children first) and
// remembers it with its tracks' speeds in paused, for the loop to give
// back when the pause ends. A null node does nothing.
void pauseNodeAnimation(std::vector<PausedNode> &paused, engine::scene::ISceneNode *node);
