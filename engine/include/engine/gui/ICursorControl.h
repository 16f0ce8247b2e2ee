// The mouse pointer of the device's window. The scene manager only keeps
// it and hands it to the scene managers it creates; the device fills in
// its operations.
#pragma once

#include "engine/IReferenceCounted.h"

namespace engine
{
namespace gui
{

class ICursorControl : public virtual IReferenceCounted
{
};

} // namespace gui
} // namespace engine
