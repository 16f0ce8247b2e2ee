uniform lowp vec4 materialColor;
uniform lowp vec4 fogColor;
uniform highp float fogDistance;
uniform highp float fogShadingParameter;

VARYING_ lowp vec4 varColor;
VARYING_ highp float eyeDepth;

void main(void)
{
	vec4 color = varColor * materialColor;
	// Clouds fade out in the fog instead of taking its colour: far
	// clouds thin away against the sky.
	float fog = clamp(fogShadingParameter - fogShadingParameter * eyeDepth / fogDistance, 0.0, 1.0);
	color.rgb = mix(fogColor.rgb, color.rgb, fog);
	color.a *= fog;
#ifdef ENABLE_TONE_MAPPING
#if ENABLE_TONE_MAPPING
	color.rgb = color.rgb / (color.rgb + vec3(1.0)) * 2.0;
#endif
#endif
	gl_FragColor = color;
}
