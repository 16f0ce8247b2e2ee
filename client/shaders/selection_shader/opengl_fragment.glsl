uniform sampler2D baseTexture;
uniform lowp vec4 materialColor;

VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	vec4 color = texture2D(baseTexture, varTexCoord) * varColor * materialColor;
#ifdef USE_DISCARD
	if (color.a == 0.0)
		discard;
#endif
	gl_FragColor = color;
}
