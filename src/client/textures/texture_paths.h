// Where the file behind an image name lies: the user's texture packs (the
// folders of the setting "texture_path" and every folder below them), then
// the base pack shipped in the share folder. Answers are cached for the
// whole process until clearTextureNameCache, which a game calls when it
// starts and when it ends. Any thread may call these.
#pragma once

#include <string>

// The base pack under the share folder, joined with "/".
extern const char *const k_base_pack_subpath;

// The path of an existing file for path with its ending ".png", ".jpg" or
// ".tga" (or with one of them added), tried in that order; "" when none
// exists.
std::string getImagePath(std::string path);

// Whether name may be joined to a texture folder at all: image names come
// from remote texture strings, so a separator, "." or "..", a ':' (drive or
// stream prefix) or a NUL byte would let a server reach files outside the
// packs.
bool isSafeImageName(const std::string &name);

// The full path of the image file for a bare file name, or "". When
// is_base_pack is given it tells whether the answer lies in the base pack,
// for cached answers too.
std::string getTexturePath(const std::string &filename, bool *is_base_pack = nullptr);

// Forgets every cached answer and the folder list.
void clearTextureNameCache();

// How many files and folders the lookup has asked the operating system
// about since the process started: shows that cached answers cost no disk
// access.
unsigned long long texturePathProbeCount();
