// Edge smoothing on the finished colour: where the luminance of the
// neighbours differs much, blend along the edge.
uniform sampler2D texture0;
// One texel of texture0 in texture coordinates; zero (not set) leaves the
// image as it is.
uniform vec2 texelSize0;

VARYING_ mediump vec2 varTexCoord;

float luma(vec3 color)
{
	return dot(color, vec3(0.299, 0.587, 0.114));
}

void main(void)
{
	vec3 centre = texture2D(texture0, varTexCoord).rgb;
	if (texelSize0.x <= 0.0 || texelSize0.y <= 0.0) {
		gl_FragColor = vec4(centre, 1.0);
		return;
	}
	vec2 dx = vec2(texelSize0.x, 0.0);
	vec2 dy = vec2(0.0, texelSize0.y);
	float l = luma(centre);
	float north = luma(texture2D(texture0, varTexCoord - dy).rgb);
	float south = luma(texture2D(texture0, varTexCoord + dy).rgb);
	float west = luma(texture2D(texture0, varTexCoord - dx).rgb);
	float east = luma(texture2D(texture0, varTexCoord + dx).rgb);
	float lowest = min(l, min(min(north, south), min(west, east)));
	float highest = max(l, max(max(north, south), max(west, east)));
	if (highest - lowest < max(0.0625, highest * 0.125)) {
		gl_FragColor = vec4(centre, 1.0);
		return;
	}
	vec2 direction = normalize(vec2(north - south, east - west) + vec2(1e-4));
	vec2 along = vec2(direction.y * dx.x, -direction.x * dy.y);
	vec3 blended = 0.5 * (texture2D(texture0, varTexCoord + along * 0.5).rgb
			+ texture2D(texture0, varTexCoord - along * 0.5).rgb);
	gl_FragColor = vec4(blended, 1.0);
}
