// The texture times the vertex colour times the light of the object's
// place, which its owner sets on the material every frame; alpha-tested
// for clipped materials, then fog.
#ifdef USE_ARRAY_TEXTURE
uniform mediump sampler2DArray baseTexture;
#else
uniform sampler2D baseTexture;
#endif
uniform lowp vec4 materialColor;
uniform lowp vec4 fogColor;
uniform highp float fogDistance;
uniform highp float fogShadingParameter;

VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float eyeDepth;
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
// w 1 while the first-person hand is drawn: xyz is the player's eye in the
// world's scene, where the hand's shadow is looked up (the hand's own
// positions belong to its small scene of its own).
uniform highp vec4 HeldItemShadowPoint;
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
	highp vec3 pos = HeldItemShadowPoint.w > 0.5 ? HeldItemShadowPoint.xyz
	                                             : varScenePos + varSceneNormal * 0.5;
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
	vec4 color = base * varColor;
	color.rgb *= materialColor.rgb;
#ifdef ENABLE_DYNAMIC_SHADOWS
	color.rgb = applyDynamicShadow(color.rgb);
#endif
	float fog = clamp(fogShadingParameter - fogShadingParameter * eyeDepth / fogDistance, 0.0, 1.0);
	color.rgb = mix(fogColor.rgb, color.rgb, fog);
	gl_FragColor = color;
}
