// Two texture packs A and B and a share folder with a base pack, on a
// temporary tree, with "texture_path" naming A then B. The process-wide
// name caches are emptied when the fixture starts and when it ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/settings/settings.h"
#include "base/system/filesys.h"
#include "base/system/porting.h"
#include "client/textures/texture_paths.h"
#include "tests/support/temp_dir.h"

namespace vxtest
{

class TexturePackTree
{
public:
	TexturePackTree()
	{
		if (!g_settings)
			m_own_layer.reset(Settings::createLayer(SL_GLOBAL));
		m_old_share = porting::path_share;
		porting::path_share = m_root.file("share");
		for (const char *folder : {"A", "B", "B/sub/deeper", "B/_hidden", "B/.dot", "share/textures/base/pack"})
			fs::CreateAllDirs(m_root.file(folder));
		g_settings->set("texture_path", packA() + ";" + packB());
		clearTextureNameCache();
	}
	~TexturePackTree()
	{
		clearTextureNameCache();
		porting::path_share = m_old_share;
		if (!m_own_layer)
			g_settings->remove("texture_path");
	}
	TexturePackTree(const TexturePackTree &) = delete;
	TexturePackTree &operator=(const TexturePackTree &) = delete;

	std::string packA() const { return m_root.file("A"); }
	std::string packB() const { return m_root.file("B"); }
	std::string basePack() const { return m_root.file("share/textures/base/pack"); }
	std::string file(const std::string &relative) const { return m_root.file(relative); }
	// An empty file: the lookup only asks whether it exists.
	std::string plant(const std::string &relative, const std::string &content = "") const
	{
		write_file(m_root.file(relative), content);
		return m_root.file(relative);
	}

private:
	TempDir m_root;
	std::unique_ptr<Settings> m_own_layer;
	std::string m_old_share;
};

} // namespace vxtest
