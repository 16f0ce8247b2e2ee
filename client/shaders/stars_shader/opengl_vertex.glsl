// Star quads: only their place on the sky; the colour is the material's.
void main(void)
{
	gl_Position = mWorldViewProj * inVertexPosition;
}
