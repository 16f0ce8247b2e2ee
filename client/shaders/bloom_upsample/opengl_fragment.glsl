// One level finer: this level's downsample plus the coarser result, which
// bilinear filtering spreads into a wide soft glow.
uniform sampler2D texture0; // this level's downsample
uniform sampler2D texture1; // the coarser level

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	vec3 fine = texture2D(texture0, varTexCoord).rgb;
	vec3 coarse = texture2D(texture1, varTexCoord).rgb;
	gl_FragColor = vec4(fine + coarse, 1.0);
}
