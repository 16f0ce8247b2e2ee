// Node items in inventories: a small mesh drawn in the GUI with its faces
// already shaded by direction in the vertex colours.
VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

void main(void)
{
	varTexCoord = (mTexture * vec4(inTexCoord0.xy, 1.0, 1.0)).st;
	varColor = inVertexColor;
#ifdef USE_ARRAY_TEXTURE
	varTexLayer = float(inVertexAux);
#endif
	gl_Position = mWorldViewProj * inVertexPosition;
}
