// The texture times the vertex colour; no fog and no light of a place:
// an inventory slot is not in the world.
#ifdef USE_ARRAY_TEXTURE
uniform mediump sampler2DArray baseTexture;
#else
uniform sampler2D baseTexture;
#endif

VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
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
	gl_FragColor = base * varColor;
}
