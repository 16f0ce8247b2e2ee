#include "client/render/shadow_caster_list.h"

namespace
{
// Main thread only, like the scene graph it serves.
IShadowCasterList *s_shadow_casters = nullptr;
} // namespace

void setShadowCasterList(IShadowCasterList *list)
{
	s_shadow_casters = list;
}

IShadowCasterList *getShadowCasterList()
{
	return s_shadow_casters;
}
