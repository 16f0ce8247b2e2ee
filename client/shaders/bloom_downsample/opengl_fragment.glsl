// Half the size: the target's texel centre falls between four texels of the
// finer level, so one bilinear tap averages them.
uniform sampler2D texture0;

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	gl_FragColor = vec4(texture2D(texture0, varTexCoord).rgb, 1.0);
}
