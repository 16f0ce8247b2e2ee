// base64 with the standard alphabet: the engine layer's, under the names the
// program has always called (see engine/core/base64.h for the rules).
#pragma once

#include "engine/core/base64.h"

using engine::core::base64_decode;
using engine::core::base64_decode_valid;
using engine::core::base64_encode;
using engine::core::base64_is_valid;
