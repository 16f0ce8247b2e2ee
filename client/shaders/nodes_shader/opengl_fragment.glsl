// Map block faces: the tile texture (a layer of an array texture when
// pre-loaded) times the light its vertices carry, alpha-tested for clipped
// materials, then fog.
#ifdef USE_ARRAY_TEXTURE
uniform mediump sampler2DArray baseTexture;
#else
uniform sampler2D baseTexture;
#endif
#ifdef USE_CRACK
// The digging crack: a vertical strip of crackAnimationLength stages
// stretched over crackTextureScale nodes of a world-aligned tile, drawn
// over the tile of the node being dug (crackLevel is -1 elsewhere). Only
// the draws of the dug node's buffers are built with it: a software
// rasteriser reads the crack texture for every fragment even where the
// branch below is not taken.
uniform sampler2D texture1;
uniform mediump float crackAnimationLength;
uniform mediump float crackLevel;
uniform mediump float crackTextureScale;
#endif
uniform lowp vec4 fogColor;

VARYING_ lowp vec3 varLight;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float varFogShare;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

#ifdef ENABLE_DYNAMIC_SHADOWS
uniform highp mat4 m_ShadowViewProj;
uniform highp vec3 v_LightDirection;
uniform highp float f_textureresolution;
uniform lowp float f_shadow_strength;
uniform lowp vec3 shadow_tint;
uniform highp float f_shadowfar;
uniform highp vec4 CameraPos;
uniform highp sampler2D ShadowMapSampler;
uniform highp float xyPerspectiveBias0;
uniform highp float xyPerspectiveBias1;
uniform highp float zPerspectiveBias;
VARYING_ highp vec3 varScenePos;
VARYING_ mediump vec3 varSceneNormal;

// The same bend the casters were drawn with.
highp vec4 bendShadowPosition(highp vec4 p)
{
	// Around the box's middle, where the view is densest: bending around
	// the player's own point would push the far side of the box out of the
	// map. The middle stays five times magnified, the edges stay inside.
	p.xy /= length(p.xy) * xyPerspectiveBias0 + xyPerspectiveBias1;
	p.z *= zPerspectiveBias;
	return p;
}

vec3 unpackShadowColour(highp float v)
{
	highp float n = floor(v * 16777216.0 + 0.5);
	highp float r = floor(n / 65536.0);
	highp float g = floor((n - r * 65536.0) / 256.0);
	highp float b = n - r * 65536.0 - g * 256.0;
	return vec3(r, g, b) / 255.0;
}

// 1 where a solid caster hides the light, 0 in the open; with coloured
// shadows a translucent caster in between tints instead.
float solidShadowAt(highp vec2 uv, highp float depth)
{
	return texture2D(ShadowMapSampler, uv).r < depth ? 1.0 : 0.0;
}

vec3 applyDynamicShadow(vec3 color)
{
	if (f_shadow_strength <= 0.0)
		return color;
	// A step off the surface towards the light keeps it from shading itself.
	highp vec3 pos = varScenePos + varSceneNormal * 0.5;
	highp vec4 p = bendShadowPosition(m_ShadowViewProj * vec4(pos, 1.0));
	highp vec3 c = p.xyz * 0.5 + 0.5;
	if (c.x < 0.0 || c.x > 1.0 || c.y < 0.0 || c.y > 1.0 || c.z > 1.0)
		return color;
	highp float depth = c.z - 0.0004;
	float shade = solidShadowAt(c.xy, depth);
#ifdef SHADOW_FILTER
#if SHADOW_FILTER > 0
	highp float texel = 1.0 / max(f_textureresolution, 1.0);
	shade += solidShadowAt(c.xy + vec2(texel, 0.0), depth);
	shade += solidShadowAt(c.xy - vec2(texel, 0.0), depth);
	shade += solidShadowAt(c.xy + vec2(0.0, texel), depth);
	shade += solidShadowAt(c.xy - vec2(0.0, texel), depth);
	shade /= 5.0;
#endif
#endif
	vec3 result = mix(color, color * shadow_tint, shade * f_shadow_strength);
#ifdef COLORED_SHADOWS
	highp vec4 sampled = texture2D(ShadowMapSampler, c.xy);
	if (shade < 0.5 && sampled.g < depth)
		result *= mix(vec3(1.0), unpackShadowColour(sampled.b), f_shadow_strength);
#endif
	return result;
}
#endif

void main(void)
{
#ifdef USE_ARRAY_TEXTURE
	vec4 base = texture(baseTexture, vec3(varTexCoord, varTexLayer));
#else
	vec4 base = texture2D(baseTexture, varTexCoord);
#endif
#ifdef USE_DISCARD
	if (base.a == 0.0)
		discard;
#endif
#ifdef USE_DISCARD_REF
	if (base.a < 0.5)
		discard;
#endif
#ifdef USE_CRACK
	// A draw without the game's uniforms has them all 0: no crack.
	if (crackLevel >= 0.0 && crackAnimationLength >= 1.0) {
		vec2 crackCoord = fract(varTexCoord * max(crackTextureScale, 1.0));
		crackCoord.y = (crackCoord.y + min(crackLevel, crackAnimationLength - 1.0)) / crackAnimationLength;
		vec4 crack = texture2D(texture1, crackCoord);
		base.rgb = mix(base.rgb, crack.rgb, crack.a);
	}
#endif
	vec4 color = vec4(base.rgb * varLight, base.a);
#ifdef ENABLE_DYNAMIC_SHADOWS
	color.rgb = applyDynamicShadow(color.rgb);
#endif
	float fog = clamp(varFogShare, 0.0, 1.0);
	color.rgb = mix(fogColor.rgb, color.rgb, fog);
	gl_FragColor = color;
}
