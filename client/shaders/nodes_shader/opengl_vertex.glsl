// Map block faces: per-vertex colour (light and tint already baked in by
// the mesh workers), the array layer of a pre-loaded texture, and the
// gentle motion of waving leaves, plants and liquid surfaces chosen by
// MATERIAL_TYPE. Numbers follow the tile material kinds of the engine.
#ifndef MATERIAL_TYPE
#define MATERIAL_TYPE 0
#endif
// The game defines these with each node shader; the fallbacks keep the
// file usable on its own.
#ifndef TILE_MATERIAL_BASIC
#define TILE_MATERIAL_BASIC 0
#define TILE_MATERIAL_ALPHA 1
#define TILE_MATERIAL_LIQUID_TRANSPARENT 2
#define TILE_MATERIAL_LIQUID_OPAQUE 3
#define TILE_MATERIAL_WAVING_LEAVES 4
#define TILE_MATERIAL_WAVING_PLANTS 5
#define TILE_MATERIAL_OPAQUE 6
#define TILE_MATERIAL_WAVING_LIQUID_BASIC 7
#define TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT 8
#define TILE_MATERIAL_WAVING_LIQUID_OPAQUE 9
#define TILE_MATERIAL_PLAIN 10
#define TILE_MATERIAL_PLAIN_ALPHA 11
#endif
// The player's waving settings; without them everything that may wave does.
#ifndef ENABLE_WAVING_LEAVES
#define ENABLE_WAVING_LEAVES 1
#endif
#ifndef ENABLE_WAVING_PLANTS
#define ENABLE_WAVING_PLANTS 1
#endif
#ifndef ENABLE_WAVING_WATER
#define ENABLE_WAVING_WATER 1
#endif

// Seconds of the client's animation clock, wrapped by the setter; 0 (no
// motion) until one sets it.
uniform highp float animationTimer;
// The colour of sunlight at the current time of day.
uniform lowp vec3 dayLight;
uniform highp float fogDistance;
uniform highp float fogShadingParameter;

// The light a vertex carries, worked out here once per vertex rather than
// for every fragment: a software rasteriser shades far more fragments than
// it transforms vertices.
VARYING_ lowp vec3 varLight;
VARYING_ mediump vec2 varTexCoord;
// How much of the surface shows through the fog, before clamping: linear
// in the eye distance, so interpolating it is interpolating the distance.
VARYING_ highp float varFogShare;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

// A smooth wave of period 2 pi, cheaper than sin and close enough.
highp float smoothWave(highp float x)
{
	highp float t = fract(x / 6.2831853) * 2.0 - 1.0;
	return t * (1.0 - abs(t)) * 4.0;
}

#ifdef ENABLE_DYNAMIC_SHADOWS
// Where the shadow look-up of the fragment stage starts: the scene position
// and the facing of the surface.
uniform highp mat4 mWorld;
VARYING_ highp vec3 varScenePos;
VARYING_ mediump vec3 varSceneNormal;
#endif

// Dark scenes lean blue, as night does: extra blue by brightness in steps
// of 8 of 255.
float blueWhenDark(float brightness)
{
	float band = floor(brightness * 255.0 / 8.0);
	if (band >= 10.0)
		return 0.0;
	if (band < 1.0)
		return 1.0 / 255.0;
	if (band < 2.0)
		return 4.0 / 255.0;
	if (band < 5.0)
		return 6.0 / 255.0;
	return (10.0 - band) / 255.0;
}

// The mesh workers store half the brighter of a vertex's day and night
// light in its colour and the share of it that comes from the sun in its
// alpha, so that the time of day changes no vertex: sunlight takes
// dayLight's colour here, the rest is artificial light.
vec3 vertexLight(vec4 color)
{
	vec3 light = mix(vec3(1.04), dayLight, color.a);
	vec3 lit = color.rgb * 2.0 * light;
	lit.b += blueWhenDark((lit.r + lit.g + lit.b) / 3.0);
	return clamp(lit, 0.0, 1.0);
}

void main(void)
{
	varTexCoord = (mTexture * vec4(inTexCoord0.xy, 1.0, 1.0)).st;
	varLight = vertexLight(inVertexColor);
#ifdef USE_ARRAY_TEXTURE
	varTexLayer = float(inVertexAux);
#endif

	highp vec4 pos = inVertexPosition;
	highp float phase = animationTimer * 2.0 + (pos.x + pos.z) * 0.1;
#if MATERIAL_TYPE == TILE_MATERIAL_WAVING_LEAVES && ENABLE_WAVING_LEAVES
	pos.xyz += vec3(smoothWave(phase), smoothWave(phase * 1.3), smoothWave(phase * 0.7)) * 0.2;
#elif MATERIAL_TYPE == TILE_MATERIAL_WAVING_PLANTS && ENABLE_WAVING_PLANTS
	// Only the upper half of a plant sways; its foot stays in the ground.
	if (inTexCoord0.y < 0.05)
		pos.xz += vec2(smoothWave(phase), smoothWave(phase * 0.8)) * 0.3;
#elif (MATERIAL_TYPE == TILE_MATERIAL_WAVING_LIQUID_BASIC || MATERIAL_TYPE == TILE_MATERIAL_WAVING_LIQUID_TRANSPARENT || MATERIAL_TYPE == TILE_MATERIAL_WAVING_LIQUID_OPAQUE) && ENABLE_WAVING_WATER
	pos.y += smoothWave(phase) * 0.5 - 0.5;
#endif

	varFogShare = fogShadingParameter - fogShadingParameter * length((mWorldView * pos).xyz) / fogDistance;
#ifdef ENABLE_DYNAMIC_SHADOWS
	varScenePos = (mWorld * pos).xyz;
	varSceneNormal = normalize(mat3(mWorld[0].xyz, mWorld[1].xyz, mWorld[2].xyz) * inVertexNormal);
#endif
	gl_Position = mWorldViewProj * pos;
}
