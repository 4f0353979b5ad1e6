// Texture description reader: Key=Value lines, case-blind keys, the display settings and their values.
#include "engine/TextureDescription.h"

#include <charconv>
#include <vector>

#include "engine/File.h"
#include "engine/TextFormat.h"

namespace Nox {

namespace {

// The keys ApplyTextureSetting acts on; IsTextureSettingKey matches them ignoring case.
constexpr std::string_view kSettingKeys[] = {"Hint",      "AlphaHint", "Anisotropy", "AutoMip",
                                             "MagFilter", "MinFilter", "MipFilter",  "Tile"};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool ParseInt(std::string_view text, int low, int high, int& out) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one decimal number within [low, high]: "16" passes for Anisotropy,
  // while "17", "4x", "+4" and "" fail, and out is left unchanged.
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
  out = value;
  return true;
}

}  // namespace

bool IsTextureSettingKey(std::string_view key) {
  for (std::string_view known : kSettingKeys)
    if (EqualsIgnoreCase(key, known)) return true;
  return false;
}

bool ApplyTextureSetting(TextureSettings& settings, std::string_view key, std::string_view value) {
  value = Trim(value);
  // Hint and AlphaHint take 0 to 3 and Anisotropy 0 to 16; a value out of range fails the line.
  if (EqualsIgnoreCase(key, "Hint")) return ParseInt(value, 0, 3, settings.hint);
  if (EqualsIgnoreCase(key, "AlphaHint")) return ParseInt(value, 0, 3, settings.alphaHint);
  if (EqualsIgnoreCase(key, "Anisotropy")) return ParseInt(value, 0, 16, settings.anisotropy);
  if (EqualsIgnoreCase(key, "AutoMip")) {
    const std::string lower = AsciiLowered(value);
    // Only the listed words turn AutoMip off; any other value, an empty one included, turns it on.
    settings.autoMip = !(lower == "none" || lower == "no" || lower == "false" || lower == "off" || lower == "0");
    return true;
  }
  if (EqualsIgnoreCase(key, "MagFilter")) {
    // Filter names are stored as written, without checks.
    settings.magFilter.assign(value);
    return true;
  }
  if (EqualsIgnoreCase(key, "MinFilter")) {
    settings.minFilter.assign(value);
    return true;
  }
  if (EqualsIgnoreCase(key, "MipFilter")) {
    settings.mipFilter.assign(value);
    return true;
  }
  if (EqualsIgnoreCase(key, "Tile")) {
    const std::string lower = AsciiLowered(value);
    bool u = false, v = false;
    if (lower == "st" || lower == "ts") {
      u = v = true;
    } else if (lower == "s") {
      u = true;
    } else if (lower == "t") {
      v = true;
    } else if (!(lower.empty() || lower == "none")) {
      return false;
    }
    settings.addressU = u ? TextureSettings::kAddressRepeat : TextureSettings::kAddressClamp;
    settings.addressV = v ? TextureSettings::kAddressRepeat : TextureSettings::kAddressClamp;
    return true;
  }
  // Unknown keys are accepted and ignored, so they do not fail a description.
  return true;
}

bool ParseTextureDescription(std::string_view text, TextureDescription& description, std::string& error) {
  // A byte-order mark written by some editors is not part of the first key.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  description.primary.clear();
  // Only the image names are reset; settings not named in this text keep the values the
  // description already held.
  description.alpha.clear();
  int lineNumber = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Lines without '=' are skipped but still counted, so error line numbers match the file's
    // lines.
    ++lineNumber;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // The key ends at the first '=', so a value may itself contain '='. A repeated key overwrites
    // the earlier value.
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    if (EqualsIgnoreCase(key, "Primary")) {
      description.primary.assign(value);
    } else if (EqualsIgnoreCase(key, "Alpha")) {
      description.alpha.assign(value);
    } else if (!ApplyTextureSetting(description.settings, key, value)) {
      error = "line " + std::to_string(lineNumber) + ": '" + std::string(value) + "' is no valid value for " +
              std::string(key);
      return false;
    }
  }
  // The alpha image is optional, but a description naming no primary image fails.
  if (description.primary.empty()) {
    error = "no Primary= image is named";
    return false;
  }
  return true;
}

bool ReadTextureDescription(std::string_view path, TextureDescription& description, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!ReadAll(path, bytes)) {
    error = "cannot read the texture description '" + std::string(path) + "'";
    return false;
  }
  std::string detail;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!ParseTextureDescription(text, description, detail)) {
    // The parser's message is prefixed with the path so the caller can tell which file failed.
    error = "texture description '" + std::string(path) + "': " + detail;
    return false;
  }
  return true;
}

bool IsTextureDescriptionName(std::string_view name) {
  constexpr std::string_view kSuffix = ".texture.txt";
  // A file named just "texture.txt" has no dot before "texture" and is not a description.
  return name.size() >= kSuffix.size() && EqualsIgnoreCase(name.substr(name.size() - kSuffix.size()), kSuffix);
}

}  // namespace Nox
