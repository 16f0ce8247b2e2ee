-- Numbers of the engine that mods compare with what it hands them.

-- Content ids of the three nodes every world has.
core.CONTENT_UNKNOWN = 125
core.CONTENT_AIR = 126
core.CONTENT_IGNORE = 127

-- What happened to a block that core.emerge_area asked for, as its
-- callback receives it.
core.EMERGE_CANCELLED = 0
core.EMERGE_ERRORED = 1
core.EMERGE_FROM_MEMORY = 2
core.EMERGE_FROM_DISK = 3
core.EMERGE_GENERATED = 4

-- Nodes along each edge of a map block.
core.MAP_BLOCKSIZE = 16

-- The brightest light a node may emit; sunlight is one more.
core.LIGHT_MAX = 14

-- No map reaches further from the origin on any axis, whatever the
-- mapgen_limit setting says.
core.MAX_MAP_GENERATION_LIMIT = 31007
