// The package file rules: known and ignored files, storable names and safe extraction paths.
#include <gtest/gtest.h>

#include <string_view>

#include "package/CdpFileRules.h"

namespace {

// Pairs an input with the expected answer of the rule under test; the input is printed when a
// check fails.
struct RuleCase {
  std::string_view input;
  bool expected;
};

TEST(CdpFileRules, KnownContentFileByLastExtensionIgnoringCase) {
  // Only the last extension counts, compared without case, so archive.txt.doc is refused and
  // a.b.kin accepted. A name that is only an extension such as '.txt' counts, while "txt", "noext"
  // and "trailing." have no extension and do not.
  const RuleCase cases[] = {
      {"mesh.im", true},        {"Readme.TXT", true},   {"photo.JPeG", true},
      {"tex.texture", true},    {"script.gse", true},   {"clip.wmv", true},
      {"notes.doc", false},     {"archive.txt.doc", false}, {"doc.txt", true},
      {"txt", false},           {"noext", false},       {"trailing.", false},
      {".txt", true},           {"a.b.kin", true},      {"x.texturex", false},
      {"config.chump", true},   {"x.gsl", false},       {"x.png", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsKnownContentFile(c.input), c.expected) << c.input;
}

TEST(CdpFileRules, IgnoredFiles) {
  // thumbs.db and PSPBRWSE.JBF match as whole names without case; .imw and .gmw match only in
  // lower case.
  const RuleCase cases[] = {
      {"thumbs.db", true},  {"Thumbs.DB", true},   {"PSPBRWSE.JBF", true},
      {"scene.imw", true},  {"scene.gmw", true},   {"scene.IMW", false},
      {"scene.GMW", false}, {"thumbs.db.txt", false}, {"mythumbs.db", false},
      {"imw", false},       {"readme.txt", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsIgnoredFile(c.input), c.expected) << c.input;
}

TEST(CdpFileRules, ValidPackageNames) {
  // Letters, digits, spaces and the punctuation in the second name are allowed. A name must not be
  // empty, start with a dot, space or tilde, or end with a space; slashes, backslashes,
  // semicolons, tabs, stars and non-ASCII bytes are refused.
  const RuleCase cases[] = {
      {"readme.txt", true},
      {"My Mesh (v2) $&'+,-_~.im", true},
      {"a", true},
      {"a~", true},
      {"", false},
      {".hidden", false},
      {" lead.txt", false},
      {"~tmp.txt", false},
      {"trail.txt ", false},
      {"semi;colon.txt", false},
      {"sub/dir.txt", false},
      {"back\\slash.txt", false},
      {"\xc3\xa9t\xc3\xa9.txt", false},
      {"tab\t.txt", false},
      {"..", false},
      {"star*.txt", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsValidPackageName(c.input), c.expected) << c.input;
}

TEST(CdpFileRules, SafeRelativePaths) {
  // Both separators are accepted, as are the empty path and one trailing separator. Any segment of
  // dots only, a leading separator or an empty segment in the middle fails; dots inside a name are
  // fine.
  const RuleCase cases[] = {
      {"x", true},
      {"sub/x.txt", true},
      {"sub\\x.txt", true},
      {"sub/", true},
      {"a.b/.c/x..y", true},
      {"", true},
      {"../x", false},
      {"sub/../../x", false},
      {"sub/..", false},
      {"./x", false},
      {"...", false},
      {"sub\\..\\x", false},
      {"/etc/passwd", false},
      {"\\x", false},
      {"a//b", false},
      {"a/\\b", false},
      {"a//", false},
  };
  for (const RuleCase& c : cases) EXPECT_EQ(IsSafeRelativePath(c.input), c.expected) << c.input;
}

}  // namespace
