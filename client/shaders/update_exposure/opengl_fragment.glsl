// The exposure the eye adapts to: last frame's value moved a little towards
// what the average brightness of the scene asks for.
uniform sampler2D texture0; // last frame's exposure
uniform sampler2D texture1; // the coarsest downsample level

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	float previous = texture2D(texture0, vec2(0.5)).r;
	if (previous <= 0.0)
		previous = 1.0; // the first frame: the textures start blank
	vec3 average = texture2D(texture1, vec2(0.5)).rgb;
	float luminance = max(dot(average, vec3(0.2126, 0.7152, 0.0722)), 0.01);
	float wanted = clamp(0.18 / luminance, 0.25, 4.0);
	gl_FragColor = vec4(vec3(mix(previous, wanted, 0.05)), 1.0);
}
