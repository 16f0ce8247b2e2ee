// Materials: the record's layout and defaults, layer ownership of texture
// matrices (copies never share one, nothing leaks or is freed twice: run
// under ASan and valgrind), exact comparison field by field, the per-pass
// override, and the packed blend function.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/video/SMaterial.h"
#include "engine/video/SOverrideMaterial.h"

using namespace engine;
using namespace engine::video;

namespace
{

// Textures are only compared as pointers here; nothing dereferences them.
alignas(8) char k_texture_storage[4][8];
ITexture *texture(int i)
{
	return reinterpret_cast<ITexture *>(k_texture_storage[i]);
}

core::matrix4 numberedMatrix(f32 base)
{
	core::matrix4 m;
	for (u32 i = 0; i < 16; ++i)
		m[i] = base + static_cast<f32>(i);
	return m;
}

// The names of the fields in which a and b differ, layer fields as
// "L<i>.<field>". Floats are compared by bit pattern so that a test can see
// that a NaN or a denormal was carried unchanged.
std::set<std::string> differingFields(const SMaterial &a, const SMaterial &b)
{
	std::set<std::string> out;
	const auto bits = [](f32 f) { return std::bit_cast<u32>(f); };
	const auto check = [&out](bool differs, const std::string &name) {
		if (differs)
			out.insert(name);
	};
	check(a.MaterialType != b.MaterialType, "MaterialType");
	check(a.ColorParam != b.ColorParam, "ColorParam");
	check(bits(a.TypeParam) != bits(b.TypeParam), "TypeParam");
	check(bits(a.Thickness) != bits(b.Thickness), "Thickness");
	check(bits(a.BlendFactor) != bits(b.BlendFactor), "BlendFactor");
	check(bits(a.DepthBias) != bits(b.DepthBias), "DepthBias");
	check(bits(a.SlopeScale) != bits(b.SlopeScale), "SlopeScale");
	check(a.DepthFunc != b.DepthFunc, "DepthFunc");
	check(a.AntiAliasing != b.AntiAliasing, "AntiAliasing");
	check(a.ColorMask != b.ColorMask, "ColorMask");
	check(a.BlendOperation != b.BlendOperation, "BlendOperation");
	check(a.Wireframe != b.Wireframe, "Wireframe");
	check(a.PointCloud != b.PointCloud, "PointCloud");
	check(a.DepthWrite != b.DepthWrite, "DepthWrite");
	check(a.BackfaceCulling != b.BackfaceCulling, "BackfaceCulling");
	check(a.FrontfaceCulling != b.FrontfaceCulling, "FrontfaceCulling");
	check(a.FogEnable != b.FogEnable, "FogEnable");
	check(a.UseMipMaps != b.UseMipMaps, "UseMipMaps");
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
		const SMaterialLayer &la = a.Layers[i];
		const SMaterialLayer &lb = b.Layers[i];
		const std::string p = "L" + std::to_string(i) + ".";
		check(la.Texture != lb.Texture, p + "Texture");
		check(la.WrapU != lb.WrapU, p + "WrapU");
		check(la.WrapV != lb.WrapV, p + "WrapV");
		check(la.WrapW != lb.WrapW, p + "WrapW");
		check(la.MinFilter != lb.MinFilter, p + "MinFilter");
		check(la.MagFilter != lb.MagFilter, p + "MagFilter");
		check(la.Anisotropy != lb.Anisotropy, p + "Anisotropy");
		check(la.LodBias != lb.LodBias, p + "LodBias");
		check(la.hasTextureMatrix() != lb.hasTextureMatrix() ||
						la.getTextureMatrix() != lb.getTextureMatrix(),
				p + "TextureMatrix");
	}
	return out;
}

// A material that differs from the default in every field and layer.
SMaterial everyFieldChanged()
{
	SMaterial m;
	m.MaterialType = EMT_ONETEXTURE_BLEND;
	m.ColorParam = SColor(1, 2, 3, 4);
	m.TypeParam = 0.25f;
	m.Thickness = 3.0f;
	m.BlendFactor = packBlendFunc({EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA});
	m.DepthBias = 2.0f;
	m.SlopeScale = -1.5f;
	m.DepthFunc = ECFN_GREATER;
	m.AntiAliasing = EAAM_ALPHA_TO_COVERAGE;
	m.ColorMask = ECP_RED;
	m.BlendOperation = EBO_ADD;
	m.Wireframe = true;
	m.PointCloud = true;
	m.DepthWrite = EZW_ON;
	m.BackfaceCulling = false;
	m.FrontfaceCulling = true;
	m.FogEnable = true;
	m.UseMipMaps = false;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
		SMaterialLayer &l = m.Layers[i];
		l.Texture = texture(i);
		l.WrapU = ETC_CLAMP;
		l.WrapV = ETC_MIRROR;
		l.WrapW = ETC_CLAMP_TO_EDGE;
		l.MinFilter = ETMINF_NEAREST_MIPMAP_LINEAR;
		l.MagFilter = ETMAGF_NEAREST;
		l.Anisotropy = 8;
		l.LodBias = -3;
		l.setTextureMatrix(numberedMatrix(10.0f * i));
	}
	return m;
}

} // namespace

TEST(Material, PackedBytesAndWrapBytesLieWhereTheDriversReadThem)
{
	// The depth/anti-aliasing byte, the mask/blend byte and the flag byte
	// follow SlopeScale; a default material reads 0x11, 0x0F, 0x94.
	SMaterial m;
	const auto flags = [](const SMaterial &mat) {
		const u8 *base = reinterpret_cast<const u8 *>(&mat);
		const size_t at = reinterpret_cast<const u8 *>(&mat.SlopeScale) - base + sizeof(f32);
		return std::vector<u8>{base[at], base[at + 1], base[at + 2]};
	};
	EXPECT_EQ(flags(m), (std::vector<u8>{0x11, 0x0F, 0x94}));
	m.DepthFunc = ECFN_NEVER;
	m.AntiAliasing = EAAM_QUALITY;
	m.ColorMask = ECP_BLUE;
	m.BlendOperation = EBO_MAX_ALPHA;
	m.Wireframe = true;
	m.DepthWrite = EZW_ON;
	m.BackfaceCulling = false;
	m.FogEnable = true;
	m.UseMipMaps = false;
	EXPECT_EQ(flags(m), (std::vector<u8>{0x38, 0x98, 0x49}));

	// U low and V high in one byte, W in the low half of the next.
	SMaterialLayer l;
	l.WrapU = ETC_CLAMP_TO_EDGE;
	l.WrapV = ETC_MIRROR_CLAMP;
	l.WrapW = ETC_MIRROR_CLAMP_TO_BORDER;
	const u8 *lb = reinterpret_cast<const u8 *>(&l) + sizeof(ITexture *);
	EXPECT_EQ(lb[0], 0x52);
	EXPECT_EQ(lb[1] & 0x0f, 0x07);
}

TEST(Material, DefaultMaterial)
{
	const SMaterial m;
	EXPECT_EQ(m.MaterialType, EMT_SOLID);
	EXPECT_EQ(m.ColorParam, SColor(0));
	EXPECT_EQ(m.TypeParam, 0.0f);
	EXPECT_EQ(m.Thickness, 1.0f);
	EXPECT_EQ(m.BlendFactor, 0.0f);
	EXPECT_EQ(m.DepthBias, 0.0f);
	EXPECT_EQ(m.SlopeScale, 0.0f);
	EXPECT_EQ(m.DepthFunc, ECFN_LESSEQUAL);
	EXPECT_EQ(m.AntiAliasing, EAAM_SIMPLE);
	EXPECT_EQ(m.ColorMask, ECP_ALL);
	EXPECT_EQ(m.BlendOperation, EBO_NONE);
	EXPECT_FALSE(m.Wireframe);
	EXPECT_FALSE(m.PointCloud);
	EXPECT_EQ(m.DepthWrite, EZW_AUTO);
	EXPECT_TRUE(m.BackfaceCulling);
	EXPECT_FALSE(m.FrontfaceCulling);
	EXPECT_FALSE(m.FogEnable);
	EXPECT_TRUE(m.UseMipMaps);
	for (const SMaterialLayer &l : m.Layers) {
		EXPECT_EQ(l.Texture, nullptr);
		EXPECT_EQ(l.WrapU, ETC_REPEAT);
		EXPECT_EQ(l.WrapV, ETC_REPEAT);
		EXPECT_EQ(l.WrapW, ETC_REPEAT);
		EXPECT_EQ(l.MinFilter, ETMINF_LINEAR_MIPMAP_NEAREST);
		EXPECT_EQ(l.MagFilter, ETMAGF_LINEAR);
		EXPECT_EQ(l.Anisotropy, 0);
		EXPECT_EQ(l.LodBias, 0);
		EXPECT_FALSE(l.hasTextureMatrix());
		EXPECT_EQ(&l.getTextureMatrix(), &core::IdentityMatrix);
	}
	EXPECT_TRUE(IdentityMaterial == m);
}

namespace
{

enum class MaterialCopyKind
{
	CopyConstruct,
	MoveConstruct,
	CopyAssign,
	MoveAssign,
	SelfCopyAssign,
	SelfMoveAssign,
};

struct MaterialOwnershipCase
{
	const char *name;
	MaterialCopyKind kind;
	u32 sourceMatrices; // bit i: layer i holds a matrix
	u32 targetMatrices; // before an assignment
};

const MaterialOwnershipCase k_material_ownership_cases[] = {
	{"copy a material without matrices", MaterialCopyKind::CopyConstruct, 0x0, 0},
	{"copy one matrix", MaterialCopyKind::CopyConstruct, 0x4, 0},
	{"copy four matrices", MaterialCopyKind::CopyConstruct, 0xf, 0},
	{"move-construct keeps the source's matrix", MaterialCopyKind::MoveConstruct, 0x4, 0},
	{"move-construct without matrices", MaterialCopyKind::MoveConstruct, 0x0, 0},
	{"assign onto other layers' matrices", MaterialCopyKind::CopyAssign, 0xa, 0x3},
	{"assign none frees the target's", MaterialCopyKind::CopyAssign, 0x0, 0x5},
	{"assign into a target without", MaterialCopyKind::CopyAssign, 0x4, 0x0},
	{"assign none onto none", MaterialCopyKind::CopyAssign, 0x0, 0x0},
	{"assign reusing the target's matrix", MaterialCopyKind::CopyAssign, 0x4, 0x4},
	{"move-assign keeps the source's", MaterialCopyKind::MoveAssign, 0x4, 0x1},
	{"move-assign none frees all four", MaterialCopyKind::MoveAssign, 0x0, 0xf},
	{"self-assign with a matrix", MaterialCopyKind::SelfCopyAssign, 0x4, 0x4},
	{"self-assign without", MaterialCopyKind::SelfCopyAssign, 0x0, 0x0},
	{"self-move-assign with matrices", MaterialCopyKind::SelfMoveAssign, 0x9, 0x9},
};

SMaterial withMatrices(u32 mask, f32 base)
{
	SMaterial m;
	m.Thickness = base;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i)
		if (mask & (1u << i))
			m.Layers[i].setTextureMatrix(numberedMatrix(base + 100.0f * i));
	return m;
}

} // namespace

TEST(MaterialOwnership, CopiesNeverShareAMatrixAndFreeWhatTheyDropped)
{
	for (const MaterialOwnershipCase &c : k_material_ownership_cases) {
		SCOPED_TRACE(c.name);
		SMaterial source = withMatrices(c.sourceMatrices, 1.0f);
		const SMaterial expected = withMatrices(c.sourceMatrices, 1.0f);
		// Kept on the heap so that ASan and valgrind see a use of freed or
		// of shared storage in the target's own block.
		auto target = std::make_unique<SMaterial>(withMatrices(c.targetMatrices, 7.0f));
		SMaterial *result = target.get();
		switch (c.kind) {
		case MaterialCopyKind::CopyConstruct:
			target = std::make_unique<SMaterial>(source);
			result = target.get();
			break;
		case MaterialCopyKind::MoveConstruct:
			target = std::make_unique<SMaterial>(std::move(source));
			result = target.get();
			break;
		case MaterialCopyKind::CopyAssign:
			*target = source;
			break;
		case MaterialCopyKind::MoveAssign:
			*target = std::move(source);
			break;
		case MaterialCopyKind::SelfCopyAssign: {
			SMaterial &alias = source;
			source = alias;
			result = &source;
			break;
		}
		case MaterialCopyKind::SelfMoveAssign: {
			SMaterial &alias = source;
			source = std::move(alias);
			result = &source;
			break;
		}
		}
		// The result has exactly the source's matrices, with its values;
		// the source (moved from or not) still holds its own.
		EXPECT_EQ(differingFields(*result, expected), std::set<std::string>{});
		EXPECT_EQ(differingFields(source, expected), std::set<std::string>{});
		for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
			EXPECT_EQ(result->Layers[i].hasTextureMatrix(), bool(c.sourceMatrices & (1u << i)));
			if (result != &source && result->Layers[i].hasTextureMatrix()) {
				EXPECT_NE(&result->Layers[i].getTextureMatrix(),
						&source.Layers[i].getTextureMatrix());
				// Changing the result's matrix leaves the source's alone.
				result->Layers[i].setTextureMatrix(numberedMatrix(-50.0f));
				EXPECT_EQ(source.Layers[i].getTextureMatrix(), expected.Layers[i].getTextureMatrix());
			}
		}
	}
}

TEST(MaterialOwnership, LayerAccessorsPastTheFourthLayerReadDefaultsAndWriteNothing)
{
	SMaterial m;
	for (u32 layer : {4u, 5u, 255u, std::numeric_limits<u32>::max()}) {
		SCOPED_TRACE(layer);
		m.setTexture(layer, texture(1));
		m.setTextureMatrix(layer, numberedMatrix(3.0f));
		EXPECT_EQ(m.getTexture(layer), nullptr);
		EXPECT_EQ(&m.getTextureMatrix(layer), &core::IdentityMatrix);
	}
	EXPECT_EQ(differingFields(m, SMaterial()), std::set<std::string>{});

	m.setTexture(3, texture(2));
	m.setTextureMatrix(3, numberedMatrix(3.0f));
	EXPECT_EQ(m.getTexture(3), texture(2));
	EXPECT_EQ(m.getTextureMatrix(3), numberedMatrix(3.0f));
}

namespace
{

struct MaterialDifferenceCase
{
	std::string field;
	std::function<void(SMaterial &)> change;
};

std::vector<MaterialDifferenceCase> materialDifferenceCases()
{
	std::vector<MaterialDifferenceCase> cases = {
			{"MaterialType", [](SMaterial &m) { m.MaterialType = 5; }},
			{"ColorParam", [](SMaterial &m) { m.ColorParam = SColor(0x01000000); }},
			{"TypeParam", [](SMaterial &m) { m.TypeParam = 0.5f; }},
			// Two packed blend functions are denormal floats: they must
			// still differ (no flushing to zero in the comparison).
			{"TypeParam denormal",
					[](SMaterial &m) {
						m.TypeParam = packBlendFunc({EBF_ONE, EBF_ZERO});
					}},
			{"Thickness", [](SMaterial &m) { m.Thickness = 2.0f; }},
			{"BlendFactor", [](SMaterial &m) { m.BlendFactor = std::bit_cast<f32>(1u); }},
			{"DepthBias", [](SMaterial &m) { m.DepthBias = 1.0f; }},
			{"SlopeScale", [](SMaterial &m) { m.SlopeScale = 1.0f; }},
			{"DepthFunc", [](SMaterial &m) { m.DepthFunc = ECFN_DISABLED; }},
			{"AntiAliasing", [](SMaterial &m) { m.AntiAliasing = EAAM_OFF; }},
			{"ColorMask", [](SMaterial &m) { m.ColorMask = ECP_RGB; }},
			{"BlendOperation", [](SMaterial &m) { m.BlendOperation = EBO_MIN; }},
			{"Wireframe", [](SMaterial &m) { m.Wireframe = true; }},
			{"PointCloud", [](SMaterial &m) { m.PointCloud = true; }},
			{"DepthWrite", [](SMaterial &m) { m.DepthWrite = EZW_OFF; }},
			{"BackfaceCulling", [](SMaterial &m) { m.BackfaceCulling = false; }},
			{"FrontfaceCulling", [](SMaterial &m) { m.FrontfaceCulling = true; }},
			{"FogEnable", [](SMaterial &m) { m.FogEnable = true; }},
			{"UseMipMaps", [](SMaterial &m) { m.UseMipMaps = false; }},
	};
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i) {
		const std::string p = "L" + std::to_string(i) + ".";
		const auto layer = [i](std::function<void(SMaterialLayer &)> f) {
			return [i, f](SMaterial &m) { f(m.Layers[i]); };
		};
		cases.push_back({p + "Texture", layer([](SMaterialLayer &l) { l.Texture = texture(3); })});
		cases.push_back({p + "WrapU", layer([](SMaterialLayer &l) { l.WrapU = ETC_CLAMP; })});
		cases.push_back({p + "WrapV", layer([](SMaterialLayer &l) { l.WrapV = ETC_CLAMP; })});
		cases.push_back({p + "WrapW", layer([](SMaterialLayer &l) { l.WrapW = ETC_CLAMP; })});
		cases.push_back({p + "MinFilter",
				layer([](SMaterialLayer &l) { l.MinFilter = ETMINF_NEAREST_MIPMAP_NEAREST; })});
		cases.push_back({p + "MagFilter", layer([](SMaterialLayer &l) { l.MagFilter = ETMAGF_NEAREST; })});
		cases.push_back({p + "Anisotropy", layer([](SMaterialLayer &l) { l.Anisotropy = 1; })});
		cases.push_back({p + "LodBias", layer([](SMaterialLayer &l) { l.LodBias = -1; })});
		// A null matrix and an explicit identity differ.
		cases.push_back({p + "TextureMatrix identity",
				layer([](SMaterialLayer &l) { l.setTextureMatrix(core::matrix4()); })});
	}
	return cases;
}

} // namespace

TEST(MaterialCompare, EachFieldAloneMakesMaterialsDiffer)
{
	// Against the default material and against one whose layers all hold
	// matrices, so that layer matrices compare both ways.
	SMaterial withAllMatrices;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i)
		withAllMatrices.Layers[i].setTextureMatrix(numberedMatrix(1.0f));
	for (const SMaterial &base : {SMaterial(), withAllMatrices}) {
		for (const MaterialDifferenceCase &c : materialDifferenceCases()) {
			SCOPED_TRACE(c.field);
			SMaterial changed = base;
			c.change(changed);
			EXPECT_TRUE(changed != base);
			EXPECT_TRUE(base != changed);
			EXPECT_FALSE(changed == base);
			const SMaterial copy = changed;
			EXPECT_FALSE(copy != changed);
		}
	}
}

TEST(MaterialCompare, MatricesCompareByValueAndNaNNeverEquals)
{
	SMaterial a, b;
	a.Layers[2].setTextureMatrix(numberedMatrix(1.0f));
	b.Layers[2].setTextureMatrix(numberedMatrix(1.0f));
	EXPECT_FALSE(a != b); // two matrices, equal values
	core::matrix4 m = numberedMatrix(1.0f);
	m[9] = 9.5f;
	b.Layers[2].setTextureMatrix(m);
	EXPECT_TRUE(a != b);

	// A NaN in a matrix, or in a float field, differs even from a copy.
	m[9] = std::numeric_limits<f32>::quiet_NaN();
	a.Layers[2].setTextureMatrix(m);
	const SMaterial copy = a;
	EXPECT_TRUE(copy != a);

	SMaterial nan;
	nan.TypeParam = std::numeric_limits<f32>::quiet_NaN();
	EXPECT_TRUE(nan != nan);
	EXPECT_FALSE(nan == nan);
	const SMaterial nanCopy = nan;
	EXPECT_TRUE(std::isnan(nanCopy.TypeParam));
	EXPECT_TRUE(nanCopy != nan);

	// -0 and +0 are the same number.
	SMaterial zero, negativeZero;
	negativeZero.DepthBias = -0.0f;
	EXPECT_FALSE(zero != negativeZero);
}

TEST(OverrideMaterial, DisabledOverrideChangesNothing)
{
	SOverrideMaterial o;
	o.Material = everyFieldChanged();
	o.EnableProps = 0xffffffffu;
	for (u32 i = 0; i < MATERIAL_MAX_TEXTURES; ++i)
		o.EnableLayerProps[i] = o.EnableTextures[i] = o.EnableLayers[i] = true;
	o.MaterialTypes = {{-1, 7}};
	o.Enabled = false;
	for (const SMaterial &start : {SMaterial(), everyFieldChanged()}) {
		SMaterial m = start;
		m.Layers[1].setTextureMatrix(numberedMatrix(-4.0f));
		const SMaterial before = m;
		o.apply(m);
		EXPECT_EQ(differingFields(m, before), std::set<std::string>{});
	}
}

TEST(OverrideMaterial, TypeReplacementsChainInListOrder)
{
	struct ReplacementCase
	{
		std::vector<SMaterialTypeReplacement> list;
		s32 from;
		s32 to;
	};
	const ReplacementCase cases[] = {
			{{{-1, 5}, {5, 7}}, EMT_SOLID, 7},
			{{{-1, 5}, {5, 7}}, EMT_ONETEXTURE_BLEND, 7},
			{{{-1, 5}, {5, 7}}, 12, 7},
			{{{3, 5}}, EMT_ONETEXTURE_BLEND, EMT_ONETEXTURE_BLEND},
			{{{3, 5}}, EMT_TRANSPARENT_VERTEX_ALPHA, 5},
			{{{5, 7}, {-1, 5}}, 5, 5},
			{{}, 3, 3},
	};
	for (const ReplacementCase &c : cases) {
		SCOPED_TRACE(testing::Message() << "from " << c.from << " over " << c.list.size());
		SOverrideMaterial o;
		o.MaterialTypes = c.list;
		o.Enabled = true;
		SMaterial m;
		m.MaterialType = c.from;
		o.apply(m);
		EXPECT_EQ(m.MaterialType, c.to);
	}
}

TEST(OverrideMaterial, EachPropertyBitCopiesItsFieldsOnly)
{
	const std::set<std::string> all_layers = {"L0.", "L1.", "L2.", "L3."};
	const auto onLayers = [&](std::initializer_list<const char *> fields) {
		std::set<std::string> out;
		for (const std::string &l : all_layers)
			for (const char *f : fields)
				out.insert(l + f);
		return out;
	};
	const std::vector<std::pair<u32, std::set<std::string>>> cases = {
			{EMP_WIREFRAME, {"Wireframe"}},
			{EMP_POINTCLOUD, {"PointCloud"}},
			{EMP_ZBUFFER, {"DepthFunc"}},
			{EMP_ZWRITE_ENABLE, {"DepthWrite"}},
			{EMP_BACK_FACE_CULLING, {"BackfaceCulling"}},
			{EMP_FRONT_FACE_CULLING, {"FrontfaceCulling"}},
			{EMP_MIN_FILTER, onLayers({"MinFilter"})},
			{EMP_MAG_FILTER, onLayers({"MagFilter"})},
			{EMP_ANISOTROPIC_FILTER, onLayers({"Anisotropy"})},
			{EMP_FOG_ENABLE, {"FogEnable"}},
			{EMP_TEXTURE_WRAP, onLayers({"WrapU", "WrapV", "WrapW"})},
			{EMP_ANTI_ALIASING, {"AntiAliasing"}},
			{EMP_COLOR_MASK, {"ColorMask"}},
			{EMP_USE_MIP_MAPS, {"UseMipMaps"}},
			{EMP_BLEND_OPERATION, {"BlendOperation"}},
			{EMP_POLYGON_OFFSET, {"DepthBias", "SlopeScale"}},
			{EMP_BLEND_FACTOR, {"BlendFactor"}},
	};
	for (u32 bit = 0; bit < 32; ++bit) {
		SCOPED_TRACE(bit);
		std::set<std::string> expected; // bits without a property: nothing
		for (const auto &c : cases)
			if (c.first == bit)
				expected = c.second;
		SOverrideMaterial o;
		o.Material = everyFieldChanged();
		o.EnableProps = 1u << bit;
		for (bool &on : o.EnableLayerProps)
			on = true;
		o.Enabled = true;
		SMaterial m;
		o.apply(m);
		EXPECT_EQ(differingFields(m, SMaterial()), expected);
	}
}

TEST(OverrideMaterial, LayerSwitchesChooseTheLayersTouched)
{
	SOverrideMaterial o;
	o.Material = everyFieldChanged();
	o.Enabled = true;

	// A layer-wise property reaches only the layers switched on.
	o.EnableProps = 1u << EMP_MIN_FILTER;
	o.EnableLayerProps[0] = true;
	SMaterial m;
	o.apply(m);
	EXPECT_EQ(differingFields(m, SMaterial()), std::set<std::string>{"L0.MinFilter"});

	// Layer 1 replaced whole (matrix and LOD bias included) wins over its
	// texture switch; layer 2 takes its texture only.
	o.EnableProps = 0;
	o.EnableLayerProps[0] = false;
	o.EnableLayers[1] = true;
	o.EnableTextures[1] = true;
	o.EnableTextures[2] = true;
	SMaterial n;
	n.Layers[1].setTextureMatrix(numberedMatrix(-9.0f));
	n.Layers[2].setTextureMatrix(numberedMatrix(-9.0f));
	o.apply(n);
	SMaterial expected;
	expected.Layers[1] = o.Material.Layers[1];
	expected.Layers[2].Texture = o.Material.Layers[2].Texture;
	expected.Layers[2].setTextureMatrix(numberedMatrix(-9.0f));
	EXPECT_EQ(differingFields(n, expected), std::set<std::string>{});
	EXPECT_EQ(n.Layers[1].LodBias, -3);
	EXPECT_NE(&n.Layers[1].getTextureMatrix(), &o.Material.Layers[1].getTextureMatrix());

	// A layer without a matrix in the override frees the target's.
	SOverrideMaterial clear;
	clear.Enabled = true;
	clear.EnableLayers[2] = true;
	clear.apply(n);
	EXPECT_FALSE(n.Layers[2].hasTextureMatrix());
}

TEST(BlendFunc, PackUnpackRoundTripsEveryFactorPair)
{
	for (u32 src = 0; src <= EBF_SRC_ALPHA_SATURATE; ++src) {
		for (u32 dst = 0; dst <= EBF_SRC_ALPHA_SATURATE; ++dst) {
			for (E_MODULATE_FUNC mod : {EMF_SCALE_1, EMF_SCALE_2, EMF_SCALE_4}) {
				for (u8 alpha = 0; alpha <= (EAS_VERTEX_COLOR | EAS_TEXTURE); ++alpha) {
					// The alpha factors run the other way so that each
					// nibble holds a different value.
					const BlendFunc f{E_BLEND_FACTOR(src), E_BLEND_FACTOR(dst),
							E_BLEND_FACTOR(EBF_SRC_ALPHA_SATURATE - dst),
							E_BLEND_FACTOR(EBF_SRC_ALPHA_SATURATE - src), mod, alpha};
					const f32 packed = packBlendFunc(f);
					ASSERT_EQ(unpackBlendFunc(packed), f) << src << " " << dst;
					// Carried through a material copy bit for bit.
					SMaterial m;
					m.TypeParam = packed;
					const SMaterial copy = m;
					ASSERT_EQ(std::bit_cast<u32>(copy.TypeParam), std::bit_cast<u32>(packed));
					ASSERT_EQ(std::bit_cast<u32>(packed) >> 24, 0u);
				}
			}
		}
	}
}

TEST(BlendFunc, BytesMatchAnIndependentPacking)
{
	// From tests/engine/video/blend_reference.py.
	struct BlendBytesCase
	{
		u8 fields[6]; // src, dst colour; src, dst alpha; modulate; alpha source
		u8 bytes[4];  // little-endian
	};
	const BlendBytesCase cases[] = {
			{{1, 0, 1, 0, 1, 2}, {0x10, 0x10, 0x21, 0x00}},
			{{6, 7, 1, 9, 4, 3}, {0x67, 0x19, 0x34, 0x00}},
			{{10, 8, 2, 5, 2, 1}, {0xa8, 0x25, 0x12, 0x00}},
			{{0, 0, 0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00}},
	};
	for (const BlendBytesCase &c : cases) {
		const f32 packed = packBlendFunc({E_BLEND_FACTOR(c.fields[0]), E_BLEND_FACTOR(c.fields[1]),
				E_BLEND_FACTOR(c.fields[2]), E_BLEND_FACTOR(c.fields[3]),
				E_MODULATE_FUNC(c.fields[4]), c.fields[5]});
		u8 bytes[4];
		std::memcpy(bytes, &packed, 4);
		EXPECT_EQ(std::vector<u8>(bytes, bytes + 4), std::vector<u8>(c.bytes, c.bytes + 4));
	}
}

TEST(BlendFunc, UsesAlphaWhenAnyFactorReadsAlpha)
{
	struct UsesAlphaCase
	{
		BlendFunc f;
		bool usesAlpha;
	};
	const UsesAlphaCase cases[] = {
			{{EBF_ONE, EBF_ZERO, EBF_ONE, EBF_ZERO}, false},
			{{EBF_SRC_ALPHA, EBF_ONE_MINUS_SRC_ALPHA, EBF_ONE, EBF_ZERO}, true},
			{{EBF_DST_COLOR, EBF_ONE_MINUS_SRC_COLOR, EBF_ONE_MINUS_DST_COLOR, EBF_SRC_COLOR}, false},
			{{EBF_ONE, EBF_ZERO, EBF_ONE, EBF_ONE_MINUS_DST_ALPHA}, true},
			{{EBF_ONE, EBF_ZERO, EBF_SRC_ALPHA_SATURATE, EBF_ZERO}, true},
			{{EBF_ONE, EBF_DST_ALPHA, EBF_ONE, EBF_ZERO}, true},
	};
	for (const UsesAlphaCase &c : cases)
		EXPECT_EQ(blendFuncUsesAlpha(packBlendFunc(c.f)), c.usesAlpha)
				<< int(c.f.srcColor) << " " << int(c.f.dstColor) << " " << int(c.f.srcAlpha)
				<< " " << int(c.f.dstAlpha);

	// Factor nibbles 11 to 15 read as EBF_ZERO, which reads no alpha.
	for (u32 nibble = 11; nibble <= 15; ++nibble) {
		const f32 packed = std::bit_cast<f32>(nibble << 4 | nibble << 12 | 1u << 16);
		EXPECT_EQ(unpackBlendFunc(packed).srcColor, EBF_ZERO);
		EXPECT_EQ(unpackBlendFunc(packed).srcAlpha, EBF_ZERO);
		EXPECT_FALSE(blendFuncUsesAlpha(packed));
	}
}
