// The smallest shader the prelude serves: a textured, vertex-coloured
// surface in fog. Every other shader is checked the same way.
VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float eyeDepth;

void main(void)
{
	varTexCoord = (mTexture * vec4(inTexCoord0.xy, 1.0, 1.0)).st;
	varColor = inVertexColor;
	eyeDepth = length((mWorldView * inVertexPosition).xyz);
	gl_Position = mWorldViewProj * inVertexPosition;
}
