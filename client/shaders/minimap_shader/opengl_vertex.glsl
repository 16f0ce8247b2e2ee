// The minimap quad: texture0 holds the map colours, texture1 the heights.
VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	varTexCoord = inTexCoord0.xy;
	gl_Position = mWorldViewProj * inVertexPosition;
}
