// The pixel formats of images and textures, numbered as the engine's format
// name table lists them; the comment gives the bytes per pixel.
#pragma once

namespace engine
{
namespace video
{

enum ECOLOR_FORMAT
{
	ECF_A1R5G5B5 = 0,     // 2
	ECF_R5G6B5,           // 2
	ECF_R8G8B8,           // 3
	ECF_A8R8G8B8,         // 4
	ECF_R16F,             // 2
	ECF_G16R16F,          // 4
	ECF_A16B16G16R16F,    // 8
	ECF_R32F,             // 4
	ECF_G32R32F,          // 8
	ECF_A32B32G32R32F,    // 16
	ECF_R8,               // 1
	ECF_R8G8,             // 2
	ECF_R16,              // 2
	ECF_R16G16,           // 4
	ECF_A2R10G10B10,      // 4
	ECF_D16,              // 2
	ECF_D24,              // 4
	ECF_D32,              // 4
	ECF_D24S8,            // 4
	ECF_UNKNOWN,          // 0
};

} // namespace video
} // namespace engine
