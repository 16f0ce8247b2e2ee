#version 150

in vec4 vVertexColor;
in vec2 vTextureCoord0;
in vec3 vEyePosition;

uniform int uTextureUsage0;
uniform sampler2D uTextureUnit0;

out vec4 outColor;

uniform int uFogEnable;
uniform int uFogType;
uniform vec4 uFogColor;
uniform float uFogStart;
uniform float uFogEnd;
uniform float uFogDensity;

// Fog type 0 exponential, 1 linear, 2 squared exponential; the result is
// how much of the surface colour stays.
float fogVisibility(float distance)
{
	if (uFogType == 1)
		return clamp((uFogEnd - distance) / max(uFogEnd - uFogStart, 0.0001), 0.0, 1.0);
	float d = uFogDensity * distance;
	if (uFogType == 2)
		return clamp(exp(-d * d), 0.0, 1.0);
	return clamp(exp(-d), 0.0, 1.0);
}

vec4 applyFog(vec4 color)
{
	if (uFogEnable == 0)
		return color;
	return vec4(mix(uFogColor.rgb, color.rgb, fogVisibility(length(vEyePosition))), color.a);
}

void main()
{
	vec4 color = vVertexColor;
	if (uTextureUsage0 != 0)
		color *= texture(uTextureUnit0, vTextureCoord0);
	// Opaque: whatever alpha the inputs carry does not reach the target.
	outColor = applyFog(vec4(color.rgb, 1.0));
}
