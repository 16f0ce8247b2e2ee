// Cloud faces: flat colours from the vertices, tinted by the material's
// colour (the cloud colour of the sky), fading into the fog.
VARYING_ lowp vec4 varColor;
VARYING_ highp float eyeDepth;

void main(void)
{
	varColor = inVertexColor;
	eyeDepth = length((mWorldView * inVertexPosition).xyz);
	gl_Position = mWorldViewProj * inVertexPosition;
}
