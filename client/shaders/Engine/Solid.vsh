#version 150

// The vertex side of all five built-in material types. Colours arrive as
// the bytes of the engine's colour (blue, green, red, alpha) normalised.
in vec3 inVertexPosition;
in vec3 inVertexNormal;
in vec4 inVertexColor_raw;
in vec2 inTexCoord0;

uniform mat4 uWVPMatrix;
uniform mat4 uWVMatrix;
uniform mat4 uTMatrix0;
uniform float uThickness;

out vec4 vVertexColor;
out vec2 vTextureCoord0;
out vec3 vEyePosition;

void main()
{
	gl_Position = uWVPMatrix * vec4(inVertexPosition, 1.0);
	gl_PointSize = uThickness;
	// Texture matrices carry their translation in the third column.
	vTextureCoord0 = (uTMatrix0 * vec4(inTexCoord0, 1.0, 0.0)).xy;
	vVertexColor = inVertexColor_raw.bgra;
	vEyePosition = (uWVMatrix * vec4(inVertexPosition, 1.0)).xyz;
}
