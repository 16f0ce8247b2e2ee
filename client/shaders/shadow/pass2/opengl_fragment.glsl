// One shadow map from three: the nearest solid caster of the map and of
// the moving objects in red; with coloured shadows also the nearest
// translucent caster's depth in green and its packed colour in blue.
uniform sampler2D ShadowMapClientMap;
uniform sampler2D ShadowMapClientMapTraslucent;
uniform sampler2D ShadowMapSamplerdynamic;

VARYING_ mediump vec2 varTexCoord;

void main(void)
{
	// The maps are drawn upside down relative to the quad's texture rows.
	vec2 uv = vec2(varTexCoord.x, 1.0 - varTexCoord.y);
	float solid = min(texture2D(ShadowMapClientMap, uv).r, texture2D(ShadowMapSamplerdynamic, uv).r);
#ifdef COLORED_SHADOWS
	vec2 translucent = texture2D(ShadowMapClientMapTraslucent, uv).rg;
	gl_FragColor = vec4(solid, translucent.r, translucent.g, 1.0);
#else
	gl_FragColor = vec4(solid, 0.0, 0.0, 1.0);
#endif
}
