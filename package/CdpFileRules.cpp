// Which file names may travel in a content package, and which relative paths are safe to extract.
#include "package/CdpFileRules.h"

#include <array>

#include "engine/TextFormat.h"

namespace {

// IsKnownContentFile compares against these ignoring case, and an extension must equal one of them
// whole, so "tgax" matches nothing.
constexpr std::array<std::string_view, 30> kKnownExtensions = {
    "txt", "bmp", "tga", "chump", "pm",  "im",   "kin", "wav", "jpg", "jpeg",
    "gnd", "ref", "tso", "obs",   "trk", "texture", "bmk", "dat", "gs",  "gse",
    "html", "htm", "evt", "lm",   "mp3", "lst",  "pfx", "tfx", "avi", "wmv"};

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Case-sensitive: "x.IMW" does not end in ".imw".
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

bool IsKnownContentFile(std::string_view name) {
  // Only the text after the last dot counts. "map.gnd.bak" gives "bak" and is refused, and "file."
  // gives an empty extension that matches nothing.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = name.substr(dot + 1);
  for (std::string_view known : kKnownExtensions) {
    if (Nox::EqualsIgnoreCase(ext, known)) return true;
  }
  return false;
}

bool IsIgnoredFile(std::string_view name) {
  return Nox::EqualsIgnoreCase(name, "thumbs.db") || Nox::EqualsIgnoreCase(name, "pspbrwse.jbf") ||
         EndsWith(name, ".imw") || EndsWith(name, ".gmw");
}

bool IsValidPackageName(std::string_view name) {
  if (name.empty()) return false;
  const char first = name.front();
  // A leading dot also excludes "." and "..". "my loco (v2).txt" passes, while "~tmp" and "a/b" do
  // not.
  if (first == ' ' || first == '.' || first == '~') return false;
  if (name.back() == ' ') return false;
  for (char c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) continue;
    switch (c) {
      case ' ': case '$': case '&': case '\'': case '(': case ')': case '+':
      case ',': case '-': case '.': case '_': case '~':
        continue;
      default:
        return false;
    }
  }
  return true;
}

bool IsSafeRelativePath(std::string_view path) {
  if (!path.empty() && IsSeparator(path.front())) return false;
  size_t start = 0;
  // The loop also runs when start equals the size, so the text after the last separator is
  // checked. In "a/.." the second pass sees "..". The empty path yields one empty final component,
  // which is allowed.
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::string_view part = path.substr(start, end - start);
    if (part.empty()) {
      // Only a trailing separator may leave an empty component; two in a row never.
      if (end < path.size()) return false;
    } else if (part.find_first_not_of('.') == std::string_view::npos) {
      return false;
    }
    start = end + 1;
  }
  return true;
}
