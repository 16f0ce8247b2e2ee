// Every star the same colour; its alpha is how far the night has come.
uniform lowp vec4 materialColor;

void main(void)
{
	gl_FragColor = materialColor;
}
