// The composition pass: the quad's corners are already in clip space.
VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	varTexCoord = inTexCoord0.xy;
	gl_Position = inVertexPosition;
}
