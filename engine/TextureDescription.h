// Texture descriptions (".texture.txt"): the image names and display settings of one texture.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Nox {

// The display settings of a texture. Each can come from a description line or
// from an option of the same name; ApplyTextureSetting handles both.
struct TextureSettings {
  // Compression hints 0 to 3; kHintNotGiven when neither the description nor an option set one.
  static constexpr int kHintNotGiven = 4;
  // Texture address modes.
  static constexpr int kAddressRepeat = 2;
  static constexpr int kAddressClamp = 3;

  int hint = kHintNotGiven;
  int alphaHint = kHintNotGiven;
  int anisotropy = 0;
  bool autoMip = true;  // the engine builds the mip chain
  std::string magFilter;
  std::string minFilter;
  std::string mipFilter;
  int addressU = kAddressRepeat;
  int addressV = kAddressRepeat;
};

// Sets the setting `key` (compared without regard to case) from its text.
// Keys: Hint, AlphaHint (0-3), Anisotropy (0-16), AutoMip ("none", "no",
// "false", "off" or "0" switch it off; any other value on), MagFilter,
// MinFilter, MipFilter (kept as text), Tile ("st" both repeat, "s" only the
// first, "t" only the second, "none" or empty neither). Returns false for a
// value the key does not accept (the setting is unchanged); an unknown key is
// ignored and gives true.
bool ApplyTextureSetting(TextureSettings& settings, std::string_view key, std::string_view value);
// True for the eight keys above.
bool IsTextureSettingKey(std::string_view key);

// What a description file says.
struct TextureDescription {
  std::string primary;  // image name as written, relative to the description's folder
  std::string alpha;    // empty without an Alpha= line
  TextureSettings settings;
};

// Parses description text: one "Key=Value" per line (CR LF or LF), blanks
// around key and value dropped, keys compared without regard to case, unknown
// keys and lines without '=' ignored. Settings present in the text replace
// those already in `description.settings`. Fails (with `error` naming the line)
// on a bad setting value, and when no Primary= image is named.
bool ParseTextureDescription(std::string_view text, TextureDescription& description, std::string& error);
// Reads and parses the file; `error` names the file.
bool ReadTextureDescription(std::string_view path, TextureDescription& description, std::string& error);

// Description names end in a dot and "texture.txt" (any case): "shed.texture.txt".
bool IsTextureDescriptionName(std::string_view name);

}  // namespace Nox
