#version 150

in vec4 vVertexColor;

out vec4 outColor;

void main()
{
	outColor = vVertexColor;
}
