// A model in a menu's preview: skinned by the joint matrices the driver
// binds when the mesh has weights, lit by a fixed light over the viewer's
// shoulder so its shape reads from every side.
VARYING_ lowp vec4 varColor;
VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	highp vec4 position = inVertexPosition;
	mediump vec3 normal = inVertexNormal;
#ifdef USE_SKINNING
	highp mat4 skin = skinMatrix();
	position = skin * inVertexPosition;
	normal = mat3(skin) * inVertexNormal;
#endif
	varTexCoord = (mTexture * vec4(inTexCoord0.xy, 1.0, 1.0)).st;
	mediump vec3 view_normal = (mWorldView * vec4(normal, 0.0)).xyz;
	mediump float normal_length = length(view_normal);
	mediump float light = 1.0;
	if (normal_length > 0.0) {
		mediump vec3 to_light = normalize(vec3(0.3, 0.5, -1.0));
		light = 0.45 + 0.55 * max(dot(view_normal / normal_length, to_light), 0.0);
	}
	varColor = vec4(inVertexColor.rgb * light, inVertexColor.a);
	gl_Position = mWorldViewProj * position;
}
