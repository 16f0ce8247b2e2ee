// Objects and the wielded item: the vertex colour carries the item's
// colour (or the node mesh's baked shading); the light of the object's
// place comes per material as materialColor in the fragment stage.
VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float eyeDepth;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

#ifdef ENABLE_DYNAMIC_SHADOWS
// Where the shadow look-up of the fragment stage starts: the scene position
// and the facing of the surface.
uniform highp mat4 mWorld;
VARYING_ highp vec3 varScenePos;
VARYING_ mediump vec3 varSceneNormal;
#endif

void main(void)
{
	highp vec4 position = inVertexPosition;
	mediump vec3 normal = inVertexNormal;
#ifdef USE_SKINNING
	// The pose of a model with a skeleton, from the joint matrices the
	// driver binds for it.
	highp mat4 skin = skinMatrix();
	position = skin * inVertexPosition;
	normal = mat3(skin) * inVertexNormal;
#endif
	varTexCoord = (mTexture * vec4(inTexCoord0.xy, 1.0, 1.0)).st;
	varColor = inVertexColor;
#ifdef USE_ARRAY_TEXTURE
	varTexLayer = float(inVertexAux);
#endif
	eyeDepth = length((mWorldView * position).xyz);
#ifdef ENABLE_DYNAMIC_SHADOWS
	varScenePos = (mWorld * position).xyz;
	varSceneNormal = normalize(mat3(mWorld[0].xyz, mWorld[1].xyz, mWorld[2].xyz) * normal);
#endif
	gl_Position = mWorldViewProj * position;
}
