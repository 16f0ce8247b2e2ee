#version 150

// GUI images, rectangles and lines: positions are pixels of the target.
in vec3 inVertexPosition;
in vec4 inVertexColor_raw;
in vec2 inTexCoord0;

uniform mat4 uProjection;
uniform float uThickness;

out vec4 vVertexColor;
out vec2 vTextureCoord0;

void main()
{
	gl_Position = uProjection * vec4(inVertexPosition, 1.0);
	gl_PointSize = uThickness;
	vTextureCoord0 = inTexCoord0;
	vVertexColor = inVertexColor_raw.bgra;
}
