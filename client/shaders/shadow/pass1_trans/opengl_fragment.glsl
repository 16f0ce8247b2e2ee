// Translucent casters: the depth of the nearest one and the colour light
// takes on through it, packed 8 bits a channel into one float (exact in
// a 32-bit channel) so two channels carry both.
#ifdef USE_ARRAY_TEXTURE
uniform mediump sampler2DArray baseTexture;
#else
uniform sampler2D baseTexture;
#endif

VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float varDepth;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

highp float packColour(vec3 c)
{
	vec3 q = floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5);
	return (q.r * 65536.0 + q.g * 256.0 + q.b) / 16777216.0;
}

void main(void)
{
#ifdef USE_ARRAY_TEXTURE
	vec4 base = texture(baseTexture, vec3(varTexCoord, varTexLayer));
#else
	vec4 base = texture2D(baseTexture, varTexCoord);
#endif
	if (base.a < 0.01)
		discard;
	// A nearly clear caster barely colours the light.
	vec3 through = mix(vec3(1.0), base.rgb, base.a);
	gl_FragColor = vec4(varDepth, packColour(through), 0.0, 1.0);
}
