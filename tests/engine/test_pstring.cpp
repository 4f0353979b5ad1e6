// Interned strings: identity, text operations, thread safety and garbage collection.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "engine/NoxString.h"
#include "engine/PString.h"

using Nox::PString;

// Checks Nox::PString, which interns text: equal texts share one cached node, so equality and
// hashing go by identity. CollectGarbage and CollectGarbageWhenDue free cached texts that no
// PString holds. CacheSize counts cached texts, and the garbage tests measure it from a base taken
// right after a full collection, because static objects of the binary may hold texts of their own.
// The threaded tests intern, copy and drop shared texts from several threads while sweeps run,
// then check that identity and the count of unheld texts stayed exact. The tokenizing and search
// helpers of Nox::String are tested at the end.
TEST(PString, EqualTextsShareOneNodeAndCompareByIdentity) {
  std::string built = "loco";
  built += "motive";
  PString a("locomotive");
  // b is built at run time, so equal identity shows interning by content rather than by literal.
  PString b(built);
  PString c("Locomotive");
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Identity(), b.Identity());
  EXPECT_NE(a, c);  // case-sensitive
  EXPECT_EQ(std::hash<PString>()(a), std::hash<PString>()(b));
  // An empty literal and a default PString are the same value and give an empty c_str.
  EXPECT_EQ(PString(""), PString());
  EXPECT_TRUE(PString("").empty());
  EXPECT_STREQ(PString().c_str(), "");
  // The set keeps 2 entries: a and b collapse into one, and c differs in case.
  std::unordered_set<PString> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
}

TEST(PString, TextOperations) {
  PString s;
  // Setf replaces the text with formatted output and Addf appends, giving "kind-7/005".
  s.Setf("%s-%d", "kind", 7);
  EXPECT_EQ(s.view(), "kind-7");
  s.Addf("/%03d", 5);
  EXPECT_EQ(s, PString("kind-7/005"));
  EXPECT_EQ(PString("MiXeD 1").ToLower().view(), "mixed 1");
  EXPECT_EQ(PString("MiXeD 1").ToUpper().view(), "MIXED 1");
  EXPECT_EQ(PString("abc").Ins(1, "XY").view(), "aXYbc");
  // Ins past the end appends; Del starting past the end changes nothing.
  EXPECT_EQ(PString("abc").Ins(99, "!").view(), "abc!");
  // Del(1, 2) removes 2 characters from index 1, so "abcdef" becomes "adef".
  EXPECT_EQ(PString("abcdef").Del(1, 2).view(), "adef");
  EXPECT_EQ(PString("abc").Del(5, 2).view(), "abc");
  EXPECT_EQ(PString("abcabc").Find("ca"), 2);
  // A start of 2 skips the "bc" at 1 and finds the one at 4; no match gives -1.
  EXPECT_EQ(PString("abcabc").Find("bc", 2), 4);
  EXPECT_EQ(PString("abc").Find("x"), -1);
  EXPECT_LT(PString("abc").Compare("abd"), 0);
  EXPECT_EQ(PString("abc").Compare("abc"), 0);
  EXPECT_TRUE(PString("Config.TXT").EqualsIgnoreCase("config.txt"));
  EXPECT_FALSE(PString("config.txt").EqualsIgnoreCase("config.tx"));
  std::string longText(1000, 'z');
  // A 1000-character result shows Setf output isn't cut to a small fixed length.
  EXPECT_EQ(PString().Setf("%s", longText.c_str()).size(), 1000u);
}

TEST(PString, ConcurrentInterningGivesOneNodePerText) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 500;
  std::vector<std::vector<PString>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread interns the same 500 texts in 3 rounds and collects garbage after each round, so
    // texts freed by one thread's sweep are interned anew by others.
    threads.emplace_back([t, &results] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kTexts; ++i) {
          PString s(("concurrent-" + std::to_string(i)).c_str());
          // Only the last round's PStrings are kept, for the comparison across threads.
          if (round == 2) results[t].push_back(s);
          PString copy = s;  // copies and releases race with other threads
        }
        PString::CollectGarbage();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int i = 0; i < kTexts; ++i) {
    // Every thread's PString for text i must equal thread 0's, so racing interns never made two
    // nodes for one text.
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[0][i], results[t][i]);
    EXPECT_EQ(results[0][i].view(), "concurrent-" + std::to_string(i));
  }
}

TEST(PString, CollectGarbageFreesOnlyUnheldTexts) {
  // Starting from a full collection makes before count only held texts.
  PString::CollectGarbage();
  size_t before = PString::CacheSize();
  PString held("gc-held-text");
  { PString dropped("gc-dropped-text"); }
  // Both texts are cached: dropping the last holder doesn't free a text until a collection runs.
  EXPECT_EQ(PString::CacheSize(), before + 2);
  // The collection frees exactly the one unheld text and returns that count.
  EXPECT_EQ(PString::CollectGarbage(), 1u);
  EXPECT_EQ(PString::CacheSize(), before + 1);
  EXPECT_EQ(held.view(), "gc-held-text");
  EXPECT_EQ(PString("gc-held-text"), held);
  EXPECT_EQ(PString("gc-dropped-text").view(), "gc-dropped-text");  // interned anew
}

namespace {

// Interns and drops prefix + i for i in [from, to): each becomes an unheld cached text.
void DropTexts(const std::string& prefix, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) PString dropped(prefix + std::to_string(i));
}

}  // namespace

TEST(PString, CollectGarbageWhenDueWaitsForTheFloorAndForAsManyUnheldAsHeld) {
  // kCollectFloor is the least number of unheld texts a due collection waits for while few texts
  // are held.
  constexpr size_t floor = PString::kCollectFloor;
  PString::CollectGarbage();
  const size_t base = PString::CacheSize();  // texts that static objects of this binary hold

  // Few held texts: the floor decides.
  DropTexts("due-floor-", 0, floor - 1);
  // floor - 1 unheld texts is below the floor, so nothing is freed.
  EXPECT_EQ(PString::CollectGarbageWhenDue(), 0u);
  EXPECT_EQ(PString::CacheSize(), base + floor - 1);
  {
    // Interning a dropped text again holds it: it no longer counts as unheld.
    PString revived("due-floor-0");
    DropTexts("due-floor-", floor - 1, floor);
    EXPECT_EQ(PString::CollectGarbageWhenDue(), 0u);
    EXPECT_EQ(PString::CacheSize(), base + floor);
  }
  // Once revived is gone, floor texts are unheld, so the sweep is due and frees all floor of them.
  EXPECT_EQ(PString::CollectGarbageWhenDue(), floor);
  EXPECT_EQ(PString::CacheSize(), base);

  // Many held texts: the unheld ones must reach their number.
  std::vector<PString> held;
  for (size_t i = 0; i < 2 * floor; ++i) held.emplace_back("due-held-" + std::to_string(i));
  // heldCount covers the base texts held by static objects as well as the 2 * floor in held, which
  // is more than the floor.
  const size_t heldCount = PString::CacheSize();
  // One short of the held number is not due: with floor F and base B, heldCount is B + 2F, and the
  // sweep waits for B + 2F unheld texts.
  DropTexts("due-share-", 0, heldCount - 1);
  EXPECT_EQ(PString::CollectGarbageWhenDue(), 0u);
  EXPECT_EQ(PString::CacheSize(), 2 * heldCount - 1);
  DropTexts("due-share-", heldCount - 1, heldCount);
  // One more unheld text makes the two counts equal, and the sweep frees all heldCount of them,
  // leaving only held texts.
  EXPECT_EQ(PString::CollectGarbageWhenDue(), heldCount);
  EXPECT_EQ(PString::CacheSize(), heldCount);
  EXPECT_EQ(held.back().view(), "due-held-" + std::to_string(2 * floor - 1));
  EXPECT_EQ(PString("due-held-0"), held.front());
}

TEST(PString, UnheldCountStaysExactUnderConcurrentReleasesRevivalsAndSweeps) {
  // Threads share texts, so releases to zero race with revivals by Intern and with sweeps.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int round = 0; round < 200; ++round) {
        std::vector<PString> kept;
        for (int i = 0; i < 300; ++i) {
          // The mix (i * 7 + round + t) % 400 makes threads intern overlapping texts in different
          // orders, so one thread's release to zero meets another's revival.
          PString s("churn-" + std::to_string((i * 7 + round + t) % 400));
          if (i % 3 == 0) kept.push_back(s);
        }
        // Each thread runs a full sweep in rounds where round % 10 equals its index, and tries a
        // due sweep in every round.
        if (round % 10 == t) PString::CollectGarbage();
        PString::CollectGarbageWhenDue();
      }
    });
  }
  for (auto& thread : threads) thread.join();

  // A drifted count would sweep before the floor or miss it.
  PString::CollectGarbage();
  const size_t base = PString::CacheSize();
  DropTexts("after-churn-", 0, PString::kCollectFloor - 1);
  EXPECT_EQ(PString::CollectGarbageWhenDue(), 0u);
  DropTexts("after-churn-", PString::kCollectFloor - 1, PString::kCollectFloor);
  EXPECT_EQ(PString::CollectGarbageWhenDue(), PString::kCollectFloor);
  EXPECT_EQ(PString::CacheSize(), base);
}

TEST(NoxString, TokensSearchesAndParts) {
  Nox::String text(" a,b;;c ");
  std::vector<std::string> tokens;
  // Each character of " ,;" is a delimiter and empty tokens are skipped, so " a,b;;c " gives three
  // tokens.
  for (const Nox::String& token : text.Tokens(" ,;")) tokens.push_back(token.str());
  EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
  // cursor carries the position between Token calls; after "1" is returned, a third call reports
  // no more.
  size_t cursor = 0;
  Nox::String token;
  EXPECT_TRUE(Nox::String("x=1").Token("=", cursor, token));
  EXPECT_EQ(token, "x");
  EXPECT_TRUE(Nox::String("x=1").Token("=", cursor, token));
  EXPECT_EQ(token, "1");
  EXPECT_FALSE(Nox::String("x=1").Token("=", cursor, token));
  // A text made only of delimiters yields no token; cursor is reset to 0 inside the call's
  // argument.
  EXPECT_FALSE(Nox::String(";;").Token(";", cursor = 0, token));

  Nox::String s("Hello World");
  EXPECT_EQ(s.Find("World"), 6);
  // Find is case-sensitive; FindIgnoreCase finds "WORLD" at 6.
  EXPECT_EQ(s.Find("world"), -1);
  EXPECT_EQ(s.FindIgnoreCase("WORLD"), 6);
  EXPECT_EQ(s.FindIgnoreCase("xyz"), -1);
  EXPECT_EQ(s.Left(5), "Hello");
  EXPECT_EQ(s.Right(5), "World");
  // Left and Right with a count past the length return the whole text.
  EXPECT_EQ(s.Right(50), "Hello World");
  EXPECT_EQ(s.Left(50), "Hello World");
  EXPECT_TRUE(s.EqualsIgnoreCase("hello world"));
  Nox::String f;
  // Setf returns the string itself, so Addf chains on it and f ends as "4-x".
  f.Setf("%d", 4).Addf("-%s", "x");
  EXPECT_EQ(f, "4-x");
}
