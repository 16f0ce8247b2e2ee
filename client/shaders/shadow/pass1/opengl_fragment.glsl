// The depth of the nearest caster; cut-out texels (leaves, sprites) cast
// nothing.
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

void main(void)
{
#ifdef USE_ARRAY_TEXTURE
	float alpha = texture(baseTexture, vec3(varTexCoord, varTexLayer)).a;
#else
	float alpha = texture2D(baseTexture, varTexCoord).a;
#endif
	if (alpha < 0.5)
		discard;
	gl_FragColor = vec4(varDepth, 0.0, 0.0, 1.0);
}
