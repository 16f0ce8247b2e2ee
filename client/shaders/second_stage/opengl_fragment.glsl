// The final image: the scene (or its FXAA result), with the glow added and
// the exposure applied. With every effect off it is the scene unchanged.
uniform sampler2D texture0; // scene colour
uniform sampler2D texture1; // the finest upsample level
uniform sampler2D texture2; // the current exposure

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	vec3 color = texture2D(texture0, varTexCoord).rgb;
#ifdef ENABLE_AUTO_EXPOSURE
	float exposure = texture2D(texture2, vec2(0.5)).r;
	color *= exposure > 0.0 ? exposure : 1.0;
#endif
#ifdef ENABLE_BLOOM
	color += texture2D(texture1, varTexCoord).rgb * 0.05;
#endif
#ifdef ENABLE_TONE_MAPPING
#if ENABLE_TONE_MAPPING
	color = color / (vec3(1.0) + color);
#endif
#endif
	gl_FragColor = vec4(clamp(color, 0.0, 1.0), 1.0);
}
