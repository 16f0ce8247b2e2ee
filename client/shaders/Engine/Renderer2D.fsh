#version 150

in vec4 vVertexColor;
in vec2 vTextureCoord0;

uniform int uTextureUsage;
uniform sampler2D uTextureUnit;

out vec4 outColor;

void main()
{
	vec4 color = vVertexColor;
	if (uTextureUsage != 0)
		color *= texture(uTextureUnit, vTextureCoord0);
	outColor = color;
}
