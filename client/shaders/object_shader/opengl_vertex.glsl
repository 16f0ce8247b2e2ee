// Objects and the wielded item: the vertex colour carries the item's
// colour (or the node mesh's baked shading); the light of the object's
// place comes per material as materialColor in the fragment stage.
VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float eyeDepth;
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
	eyeDepth = length((mWorldView * inVertexPosition).xyz);
	gl_Position = mWorldViewProj * inVertexPosition;
}
