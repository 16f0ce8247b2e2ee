uniform sampler2D baseTexture;
uniform lowp vec4 fogColor;
uniform highp float fogDistance;
uniform highp float fogShadingParameter;

VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float eyeDepth;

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
	// Linear fog from where fogShadingParameter puts its start to fogDistance.
	float fog = clamp(fogShadingParameter - fogShadingParameter * eyeDepth / fogDistance, 0.0, 1.0);
	color.rgb = mix(fogColor.rgb, color.rgb, fog);
	gl_FragColor = color;
}
