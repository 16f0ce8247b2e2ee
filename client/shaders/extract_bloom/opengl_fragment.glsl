// The bright part of the scene, the only part that glows.
uniform sampler2D texture0; // scene colour
uniform sampler2D texture1; // last frame's exposure

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	vec3 color = texture2D(texture0, varTexCoord).rgb;
#ifdef ENABLE_AUTO_EXPOSURE
	color *= texture2D(texture1, vec2(0.5)).r;
#endif
	float luminance = dot(color, vec3(0.2126, 0.7152, 0.0722));
	// A soft knee: colours fade in above the threshold instead of popping.
	float weight = smoothstep(0.8, 1.2, luminance);
	gl_FragColor = vec4(color * weight, 1.0);
}
