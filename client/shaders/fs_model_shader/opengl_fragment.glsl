uniform sampler2D baseTexture;

VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	vec4 color = texture2D(baseTexture, varTexCoord) * varColor;
#ifdef USE_DISCARD
	if (color.a == 0.0)
		discard;
#endif
#ifdef USE_DISCARD_REF
	if (color.a < 0.5)
		discard;
#endif
	gl_FragColor = color;
}
