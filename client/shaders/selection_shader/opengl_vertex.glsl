// The halo around the pointed node: its texture, vertex colours and the
// selection colour the HUD puts into the material.
VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	varTexCoord = inTexCoord0.xy;
	varColor = inVertexColor;
	gl_Position = mWorldViewProj * inVertexPosition;
}
