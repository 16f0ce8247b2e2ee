// What the game does with the server's sky, sun, moon and star events:
// hands each record to the sky through its setters, in the order that
// keeps textures, tints and the star mesh consistent.
#pragma once

#include "world/objects/sky_params.h"

class Sky;
class ITextureSource;

void applySkyEvent(Sky &sky, const SkyboxParams &params, ITextureSource *tsrc);
void applySunEvent(Sky &sky, const SunParams &params, ITextureSource *tsrc);
void applyMoonEvent(Sky &sky, const MoonParams &params, ITextureSource *tsrc);
void applyStarsEvent(Sky &sky, const StarParams &params);
