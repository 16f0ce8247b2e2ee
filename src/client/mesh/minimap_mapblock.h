// The minimap's summary of one map block: what the minimap draws of each
// of its columns. Block meshes make one per block of their cell when asked
// to; the summary's contents come with the minimap, and until then no
// summaries are made.
#pragma once

struct MinimapMapblock
{
};
