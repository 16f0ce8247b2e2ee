uniform sampler2D baseTexture;
uniform sampler2D texture1;
// (cos a, sin a, 1) of the player's yaw for a round map, (1, 0, 1) for a
// square one: the light turns with the map.
uniform mediump vec3 yawVec;

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	vec2 uv = varTexCoord;
	vec4 base = texture2D(baseTexture, uv);
	// Relief from the height map: the slope across two texels each way.
	const float texel = 1.0 / 512.0;
	float east = texture2D(texture1, uv + vec2(texel, 0.0)).r;
	float west = texture2D(texture1, uv - vec2(texel, 0.0)).r;
	float north = texture2D(texture1, uv + vec2(0.0, texel)).r;
	float south = texture2D(texture1, uv - vec2(0.0, texel)).r;
	vec3 normal = normalize(vec3(west - east, south - north, 0.02));
	vec3 light = normalize(vec3(-yawVec.x - yawVec.y, yawVec.x - yawVec.y, 1.0));
	float shade = clamp(0.6 + 0.6 * dot(normal, light), 0.0, 1.2);
	gl_FragColor = vec4(base.rgb * shade, base.a);
}
