// Pictures and coloured areas of a form: images (plain or nine-sliced),
// animated strips, item pictures, backgrounds behind everything, boxes, the
// form's background colour and model previews.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/system/log.h"
#include "base/text/colorstring.h"
#include "base/text/string.h"
#include "client/core/client.h"
#include "client/mesh/mesh_sources.h"
#include "client/render/shader_source.h"
#include "engine/gui/IGUIEnvironment.h"
#include "engine/gui/IGUIImage.h"
#include "engine/scene/AnimatedMeshSceneNode.h"
#include "engine/scene/IAnimatedMesh.h"
#include "engine/video/ITexture.h"
#include "gui/formspec/form_numbers.h"
#include "gui/formspec/formspec_menu.h"
#include "gui/widgets/gui_animated_image.h"
#include "gui/widgets/gui_background_image.h"
#include "gui/widgets/gui_box.h"
#include "gui/widgets/gui_item_image.h"
#include "gui/widgets/gui_scene.h"

using formspec_detail::k_first_field_id;
using formspec_detail::read_number;
using formspec_detail::split_pos_geometry;
using formspec_detail::to_pixels;

namespace
{
void image_log_bad_pos(const char *word, const std::string &param)
{
	errorstream << "Invalid pos for element " << word << " specified: \"" << param << "\"" << std::endl;
}

void image_log_bad_geometry(const char *word, const std::string &param)
{
	errorstream << "Invalid geometry for element " << word << " specified: \"" << param << "\"" << std::endl;
}

// An integer parameter that cannot overflow: out-of-range text reads as
// the nearest int, as a huge frame count should.
s32 image_read_int(const std::string &text)
{
	const double v = std::atof(text.c_str());
	if (std::isnan(v))
		return 0;
	if (v >= static_cast<double>(std::numeric_limits<s32>::max()))
		return std::numeric_limits<s32>::max();
	if (v <= static_cast<double>(std::numeric_limits<s32>::min()))
		return std::numeric_limits<s32>::min();
	return static_cast<s32>(v);
}

// The not-clipped rule of images and boxes: an explicit noclip wins; without
// one, forms before version 3 drew them unclipped.
bool image_not_clipped(const StyleSpec &style, u16 version)
{
	if (style.isNotDefault(StyleSpec::NOCLIP))
		return is_yes(style.get(StyleSpec::NOCLIP, ""));
	return version < 3;
}
} // namespace

void GUIFormSpecMenu::parseMiddleRect(const std::string &value, core::rect<s32> &out)
{
	// Insets far beyond any texture still leave the picture unsliced, and
	// the rectangle's width and height (one inset less another) stay
	// numbers: a server's 2147483647 must not overflow them.
	static constexpr s32 k_max_inset = 1 << 29;
	auto inset = [](const std::string &text) { return std::clamp(image_read_int(text), -k_max_inset, k_max_inset); };
	const std::vector<std::string> v = split(value, ',', '\\');
	if (v.size() == 1) {
		const s32 x = inset(v[0]);
		out = core::rect<s32>(x, x, -x, -x);
	} else if (v.size() == 2) {
		const s32 x = inset(v[0]);
		const s32 y = inset(v[1]);
		out = core::rect<s32>(x, y, -x, -y);
	} else if (v.size() == 4) {
		out = core::rect<s32>(inset(v[0]), inset(v[1]), inset(v[2]), inset(v[3]));
	} else {
		warningstream << "Invalid rectangle string format: \"" << value << "\"" << std::endl;
	}
}

void GUIFormSpecMenu::parseImage(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("image", element, 2, 4, parts))
		return;
	const std::vector<std::string> v_pos = split(parts[0], ',', '\\');
	if (v_pos.size() != 2) {
		image_log_bad_pos("image", parts[0]);
		return;
	}
	const v2s32 pos = data->real_coordinates ? getRealCoordinateBasePos(v_pos) : getElementBasePos(&v_pos);

	const bool sized = parts.size() >= 3;
	const std::string name = unescape_string(sized ? parts[2] : parts[1]);
	u32 texture_id = 0;
	video::ITexture *texture = m_tsrc ? m_tsrc->getTexture(name, &texture_id) : nullptr;
	v2s32 size(0, 0);
	if (sized) {
		const std::vector<std::string> v_geom = split(parts[1], ',', '\\');
		if (v_geom.size() != 2) {
			image_log_bad_geometry("image", parts[1]);
			return;
		}
		size = getRealCoordinateGeometry(v_geom);
	} else if (texture) {
		const core::dimension2d<u32> px = texture->getOriginalSize();
		size = v2s32(to_pixels(px.Width), to_pixels(px.Height));
	}

	if (!data->explicit_size)
		warningstream << "Invalid use of image without a size[] element" << std::endl;

	FieldSpec spec(name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), 1);
	const core::rect<s32> rect(pos, pos + size);

	core::rect<s32> middle(0, 0, 0, 0);
	if (parts.size() >= 4)
		parseMiddleRect(parts[3], middle);

	gui::IGUIElement *e;
	// A rectangle of no area (mixed signs among them) slices nothing.
	const s64 middle_area = static_cast<s64>(middle.LowerRightCorner.X - middle.UpperLeftCorner.X) *
			static_cast<s64>(middle.LowerRightCorner.Y - middle.UpperLeftCorner.Y);
	if (middle_area > 0) {
		auto *image = new GUIAnimatedImage(Environment, data->current_parent, spec.id, rect);
		image->setTexture(texture);
		image->setMiddleRect(middle);
		image->setFrameCount(1);
		e = image;
	} else {
		gui::IGUIImage *image = Environment->addImage(rect, data->current_parent, spec.id, nullptr, true);
		image->setImage(texture);
		image->setScaleImage(true);
		image->grab();
		e = image;
	}

	const StyleSpec style = getDefaultStyleForElement("image", name);
	e->setNotClipped(image_not_clipped(style, m_formspec_version));
	e->updateAbsolutePosition();

	// The list keeps the reference the element was made with.
	m_pass_through_elements.push_back(e);
	m_fields.push_back(spec);
	if (!texture)
		noteWaitingImage(e, name, texture_id, middle_area > 0, !sized);
}

void GUIFormSpecMenu::noteWaitingImage(gui::IGUIElement *element, const std::string &name, u32 texture_id,
		bool animated, bool sized_by_texture)
{
	if (m_tsrc && texture_id != 0 && m_tsrc->textureWaits(texture_id))
		m_waiting_images.push_back({element, name, texture_id, animated, sized_by_texture});
}

void GUIFormSpecMenu::showMadeImages()
{
	if (m_waiting_images.empty() || !m_tsrc)
		return;
	auto shown = [this](const WaitingImage &waiting) {
		if (m_tsrc->textureWaits(waiting.texture_id))
			return false;
		// Made, or failed after all (no texture, as when asked at once).
		video::ITexture *texture = m_tsrc->getTexture(waiting.name);
		if (waiting.animated)
			static_cast<GUIAnimatedImage *>(waiting.element)->setTexture(texture);
		else
			static_cast<gui::IGUIImage *>(waiting.element)->setImage(texture);
		if (texture && waiting.sized_by_texture) {
			const core::dimension2d<u32> px = texture->getOriginalSize();
			const core::rect<s32> rect = waiting.element->getRelativePosition();
			waiting.element->setRelativePosition(core::rect<s32>(rect.UpperLeftCorner,
					rect.UpperLeftCorner + v2s32(to_pixels(px.Width), to_pixels(px.Height))));
		}
		return true;
	};
	m_waiting_images.erase(std::remove_if(m_waiting_images.begin(), m_waiting_images.end(), shown),
			m_waiting_images.end());
}

void GUIFormSpecMenu::parseAnimatedImage(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("animated_image", element, 6, 8, parts))
		return;
	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("animated_image", parts, v_pos, v_geom))
		return;
	const s32 frame_count = image_read_int(parts[4]);
	const s32 frame_duration = image_read_int(parts[5]);

	const v2s32 pos = data->real_coordinates ? getRealCoordinateBasePos(v_pos) : getElementBasePos(&v_pos);
	const v2s32 size = getRealCoordinateGeometry(v_geom);
	if (!data->explicit_size)
		warningstream << "Invalid use of animated_image without a size[] element" << std::endl;

	FieldSpec spec(parts[2], L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	spec.kind = FormspecFieldKind::AnimatedImage;
	spec.send = true;

	core::rect<s32> middle(0, 0, 0, 0);
	if (parts.size() >= 8)
		parseMiddleRect(parts[7], middle);

	auto *image = new GUIAnimatedImage(Environment, data->current_parent, spec.id, core::rect<s32>(pos, pos + size));
	const std::string name = unescape_string(parts[3]);
	u32 texture_id = 0;
	image->setTexture(m_tsrc ? m_tsrc->getTexture(name, &texture_id) : nullptr);
	image->setMiddleRect(middle);
	// The widget treats a duration of zero or less as a still picture.
	image->setFrameDuration(frame_duration);
	image->setFrameCount(frame_count < 2 ? 1 : frame_count);
	s32 start = 0;
	if (parts.size() >= 7) {
		const s32 given = image_read_int(parts[6]);
		start = (given < 2 ? 1 : given) - 1;
	}
	image->setFrameIndex(start);

	const StyleSpec style = getDefaultStyleForElement("animated_image", spec.name, "image");
	image->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	image->updateAbsolutePosition();

	m_pass_through_elements.push_back(image);
	m_fields.push_back(spec);
	if (!image->getTexture())
		noteWaitingImage(image, name, texture_id, true, false);
}

void GUIFormSpecMenu::parseItemImage(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("item_image", element, 3, 3, parts))
		return;
	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("item_image", parts, v_pos, v_geom))
		return;
	const v2s32 pos = data->real_coordinates ? getRealCoordinateBasePos(v_pos) : getElementBasePos(&v_pos);
	const v2s32 size = getRealCoordinateGeometry(v_geom);
	if (!data->explicit_size)
		warningstream << "invalid use of item_image without a size[] element" << std::endl;

	FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), 2);
	spec.kind = FormspecFieldKind::ItemImage;

	auto *image = new GUIItemImage(Environment, data->current_parent, spec.id, core::rect<s32>(pos, pos + size),
			parts[2], m_font, itemMeshClient());
	const StyleSpec style = getDefaultStyleForElement("item_image");
	image->setNotClipped(style.getBool(StyleSpec::NOCLIP, false));
	image->updateAbsolutePosition();

	m_pass_through_elements.push_back(image);
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseBackground(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("background", element, 3, 5, parts))
		return;
	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("background", parts, v_pos, v_geom))
		return;
	const std::string name = unescape_string(parts[2]);

	v2s32 pos;
	v2s32 size;
	if (data->real_coordinates) {
		pos = getRealCoordinateBasePos(v_pos);
		size = getRealCoordinateGeometry(v_geom);
	} else {
		pos = getElementBasePos(&v_pos);
		// Legacy backgrounds are centred on the slot grid rather than its corner.
		pos.X = to_pixels(pos.X + (m_imgsize.X - m_spacing.X) / 2.0f);
		pos.Y = to_pixels(pos.Y + (m_imgsize.Y - m_spacing.Y) / 2.0f);
		size = v2s32(to_pixels(read_number(v_geom[0]) * m_spacing.X),
				to_pixels(read_number(v_geom[1]) * m_spacing.Y));
	}

	bool clip = false;
	if (parts.size() >= 4 && is_yes(parts[3])) {
		clip = true;
		if (data->real_coordinates) {
			pos = -getRealCoordinateBasePos(v_pos);
			size = v2s32(0, 0);
		} else {
			pos = v2s32(to_pixels(read_number(v_pos[0])), to_pixels(read_number(v_pos[1])));
		}
	}

	core::rect<s32> middle(0, 0, 0, 0);
	if (parts.size() >= 5)
		parseMiddleRect(parts[4], middle);

	if (!clip && !data->explicit_size)
		warningstream << "invalid use of unclipped background without a size[] element" << std::endl;

	FieldSpec spec(name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));

	const core::rect<s32> rect = clip ? core::rect<s32>(0, 0, 0, 0) : core::rect<s32>(pos, pos + size);
	const v2s32 offset = clip ? pos : v2s32(0, 0);
	gui::IGUIElement *parent = data->background_parent ? data->background_parent : data->current_parent;
	auto *background = new GUIBackgroundImage(Environment, parent, spec.id, rect, name, middle, m_tsrc, clip, offset);
	background->setNotClipped(true);
	background->updateAbsolutePosition();

	m_fields.push_back(spec);
	background->drop();
}

void GUIFormSpecMenu::parseBox(parserData *data, const std::string &element)
{
	std::vector<std::string> parts;
	if (!precheckElement("box", element, 3, 3, parts))
		return;
	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("box", parts, v_pos, v_geom))
		return;
	v2s32 pos;
	v2s32 size;
	if (data->real_coordinates) {
		pos = getRealCoordinateBasePos(v_pos);
		size = getRealCoordinateGeometry(v_geom);
	} else {
		pos = getElementBasePos(&v_pos);
		size = v2s32(to_pixels(read_number(v_geom[0]) * m_spacing.X),
				to_pixels(read_number(v_geom[1]) * m_spacing.Y));
	}

	FieldSpec spec("", L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()), -2);
	spec.kind = FormspecFieldKind::Box;

	const StyleSpec style = getDefaultStyleForElement("box");
	std::array<video::SColor, 4> colors;
	std::array<video::SColor, 4> bordercolors{};
	std::array<s32, 4> borderwidths{};
	video::SColor tmp;
	if (parseColorString(parts[2], tmp, true, 140)) {
		colors.fill(tmp);
	} else {
		const std::array<video::SColor, 4> none{};
		colors = style.getColorArray(StyleSpec::COLORS, none);
		bordercolors = style.getColorArray(StyleSpec::BORDERCOLORS, none);
		std::array<std::string, 4> widths;
		if (style.isNotDefault(StyleSpec::BORDERWIDTHS) &&
				StyleSpec::parseArray(style.get(StyleSpec::BORDERWIDTHS, ""), widths)) {
			for (size_t i = 0; i < 4; ++i)
				borderwidths[i] = image_read_int(widths[i]);
		}
	}

	auto *box = new GUIBox(Environment, data->current_parent, spec.id, core::rect<s32>(pos, pos + size), colors,
			bordercolors, borderwidths);
	box->setNotClipped(image_not_clipped(style, m_formspec_version));
	box->updateAbsolutePosition();
	box->drop();
	m_fields.push_back(spec);
}

void GUIFormSpecMenu::parseBackgroundColor(parserData *data, const std::string &element)
{
	(void)data;
	std::vector<std::string> parts;
	if (!precheckElement("bgcolor", element, 1, 3, parts))
		return;
	const size_t n = parts.size();
	if (n >= 3 && m_formspec_version <= 2) {
		errorstream << "Invalid bgcolor element(" << n << "): '" << element << "'" << std::endl;
		return;
	}
	if (!parts[0].empty())
		parseColorString(parts[0], m_bgcolor, false);
	if (n >= 2) {
		const std::string &mode = parts[1];
		if (mode == "both") {
			m_bg_fullscreen = true;
			m_bg_nonfullscreen = true;
		} else if (mode == "neither") {
			m_bg_fullscreen = false;
			m_bg_nonfullscreen = false;
		} else if (!mode.empty() || m_formspec_version < 3) {
			m_bg_fullscreen = is_yes(mode);
			m_bg_nonfullscreen = !m_bg_fullscreen;
		}
	}
	if (n >= 3 && !parts[2].empty())
		parseColorString(parts[2], m_fullscreen_bgcolor, false);
}

void GUIFormSpecMenu::parseModel(parserData *data, const std::string &element)
{
	if (!m_client) {
		errorstream << "Attempted to use element " << "model" << " with m_client == nullptr." << std::endl;
		return;
	}
	std::vector<std::string> parts;
	if (!precheckElement("model", element, 5, 10, parts))
		return;
	parts.resize(10);
	std::vector<std::string> v_pos, v_geom;
	if (!split_pos_geometry("model", parts, v_pos, v_geom))
		return;
	const std::string name = unescape_string(parts[2]);
	const std::string meshstr = unescape_string(parts[3]);
	const std::vector<std::string> textures = split(parts[4], ',', '\\');
	const std::vector<std::string> rotation = split(parts[5], ',', '\\');
	const bool continuous = is_yes(parts[6]);
	const bool mouse_control = parts[7].empty() || is_yes(parts[7]);
	const std::vector<std::string> frame_loop = split(parts[8], ',', '\\');
	const f32 speed = read_number(unescape_string(parts[9]));

	const v2s32 pos = data->real_coordinates ? getRealCoordinateBasePos(v_pos) : getElementBasePos(&v_pos);
	const v2s32 size = getRealCoordinateGeometry(v_geom);
	if (!data->explicit_size)
		warningstream << "invalid use of model without a size[] element" << std::endl;

	scene::IAnimatedMesh *mesh = m_client->getMesh(meshstr);
	if (!mesh) {
		errorstream << "Invalid model element: Unable to load mesh:" << std::endl << "\t" << meshstr << std::endl;
		return;
	}

	FieldSpec spec(name, L"", L"", k_first_field_id + static_cast<s32>(m_fields.size()));
	auto *shaders = dynamic_cast<IWritableShaderSource *>(m_client->getShaderSource());
	auto *scene = new GUIScene(Environment, m_client->getSceneManager(), data->current_parent, shaders,
			core::rect<s32>(pos, pos + size), spec.id);
	scene::AnimatedMeshSceneNode *node = scene->setMesh(mesh);
	mesh->drop();

	if (node) {
		const u32 count = node->getMaterialCount();
		for (u32 i = 0; i < count; ++i) {
			const u32 slot = mesh->getTextureSlot(i);
			if (slot >= textures.size()) {
				warningstream << "Invalid model element: Not enough textures" << std::endl;
				continue;
			}
			// The scene's own setter: without the model shader (a client
			// without shaders) the material keeps its type rather than
			// taking an invalid one.
			scene->setTexture(i, m_tsrc ? m_tsrc->getTexture(unescape_string(textures[slot])) : nullptr);
		}
	}

	if (rotation.size() >= 2) {
		scene->setInitialRotation(v2f(read_number(rotation[0]), read_number(rotation[1])));
	}
	scene->enableContinuousRotation(continuous);
	scene->enableMouseControl(mouse_control);

	f32 a = 0.0f;
	f32 b = std::numeric_limits<f32>::infinity();
	if (frame_loop.size() == 2) {
		a = read_number(frame_loop[0]);
		b = read_number(frame_loop[1]);
	}
	// Written on the track itself: the open-ended default loop (0 to
	// infinity) is one the scene's own setter refuses.
	if (node) {
		scene::TrackAnimSpec &track = node->getTracks()[0];
		track.min_frame = std::max(0.0f, std::min(a, b));
		track.max_frame = std::max(0.0f, std::max(a, b));
		track.frame = track.speed >= 0.0f ? a : b;
		track.speed = speed;
	}

	scene->setStyles(getStyleForElement("model", spec.name));
	scene->drop();
	m_fields.push_back(spec);
}
