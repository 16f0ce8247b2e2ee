// Translucent casters seen from the light, bent like the solid ones.
uniform highp mat4 LightMVP;
uniform highp vec4 CameraPos;
uniform highp float xyPerspectiveBias0;
uniform highp float xyPerspectiveBias1;
uniform highp float zPerspectiveBias;

VARYING_ mediump vec2 varTexCoord;
VARYING_ highp float varDepth;
#ifdef USE_ARRAY_TEXTURE
flat VARYING_ mediump float varTexLayer;
#endif

highp vec4 bendShadowPosition(highp vec4 p)
{
	// Around the box's middle, where the view is densest: bending around
	// the player's own point would push the far side of the box out of the
	// map. The middle stays five times magnified, the edges stay inside.
	p.xy /= length(p.xy) * xyPerspectiveBias0 + xyPerspectiveBias1;
	p.z *= zPerspectiveBias;
	return p;
}

void main(void)
{
	varTexCoord = inTexCoord0.xy;
#ifdef USE_ARRAY_TEXTURE
	varTexLayer = float(inVertexAux);
#endif
	highp vec4 p = bendShadowPosition(LightMVP * inVertexPosition);
	varDepth = p.z * 0.5 + 0.5;
	gl_Position = p;
}
