// Light shafts: the bloom smeared towards the screen centre where the scene
// is far away (the sky), weighted down with each step.
uniform sampler2D texture0; // bloom
uniform sampler2D texture1; // scene depth

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	const int samples = 24;
	vec2 step_towards = (vec2(0.5) - varTexCoord) / float(samples);
	vec2 uv = varTexCoord;
	vec3 light = texture2D(texture0, uv).rgb;
	float decay = 1.0;
	for (int i = 0; i < samples; i++) {
		uv += step_towards;
		decay *= 0.95;
		float far_away = step(0.9999, texture2D(texture1, uv).r);
		light += texture2D(texture0, uv).rgb * far_away * decay * 0.1;
	}
	gl_FragColor = vec4(light, 1.0);
}
