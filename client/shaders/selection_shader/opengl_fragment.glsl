// The halo's colour comes in its vertex colours: the HUD recolours the
// mesh itself and leaves the material's colour parameter unset.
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
	gl_FragColor = color;
}
