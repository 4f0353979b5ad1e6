// Null start-up objects, plug-in look-up and the logged waiting screen.
#include "engine/Render.h"

#include <mutex>

#include "engine/Log.h"
#include "engine/TextFormat.h"

namespace Nox {

namespace {

// Set by each ResourceSystem constructor and cleared by the destructor of the system it still
// names.
std::atomic<ResourceSystem*> currentResources{nullptr};
// Counts dump requests, whether or not a resource system exists.
std::atomic<uint64_t> dumpCount{0};
std::atomic<bool> screenShown{false};
// Counts every Show call; Hide does not reset it.
std::atomic<uint64_t> screenShowings{0};

}  // namespace

bool Options::Init(std::string_view applicationName, std::string_view extra) {
  applicationName_ = applicationName;
  // Init always succeeds; the extra text goes through the same parser as the OS option string.
  if (!extra.empty()) ProcessRaw(extra);
  return true;
}

void Options::ProcessRaw(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t end = text.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(i, end - i);
    i = end;
    if (word.empty()) continue;
    // raw_ keeps each word as written, its dashes included, even when it yields no option.
    if (!raw_.empty()) raw_ += ' ';
    raw_ += word;
    while (!word.empty() && (word.front() == '-' || word.front() == '/')) word.remove_prefix(1);
    size_t equals = word.find('=');
    std::string name = AsciiLowered(word.substr(0, equals));
    std::string value = equals == std::string_view::npos ? std::string() : std::string(word.substr(equals + 1));
    // Only the name is lower-cased; the value keeps its case. A word with no name, such as "-" or
    // "=x", is kept in raw_ but stores nothing, and a repeated name overwrites the earlier value.
    if (!name.empty()) values_[name] = value;
  }
}

bool Options::Has(std::string_view name) const { return values_.count(AsciiLowered(name)) != 0; }

std::optional<std::string> Options::Get(std::string_view name) const {
  auto it = values_.find(AsciiLowered(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool Options::GetNext(std::string_view name, size_t& index, std::string& value) const {
  auto it = values_.find(AsciiLowered(name));
  if (it == values_.end()) return false;
  std::string_view all = it->second;
  size_t entry = 0;
  size_t start = 0;
  // Each call rescans the value from its start up to the entry numbered index. For "a,b": index 0
  // gives "a", index 1 gives "b", and index 2 returns false.
  for (;;) {
    size_t end = all.find_first_of(separators_, start);
    if (end == std::string_view::npos) end = all.size();
    if (entry == index) {
      // A bare flag (empty value) has no entries, but a trailing separator does: "a," yields "a"
      // and then "".
      if (start > all.size() || (start == all.size() && all.empty())) return false;
      value = std::string(all.substr(start, end - start));
      ++index;
      return true;
    }
    if (end == all.size()) return false;
    start = end + 1;
    ++entry;
  }
}

OS::OS(std::string_view title, std::string_view optionString)
    : title_(title), optionString_(optionString) {}

bool OS::Init() {
  options_.ProcessRaw(optionString_);
  return true;
}

// Because Has lower-cases the name, "-nullrender" also selects the null renderer.
bool OS::IsNullRender() const { return options_.Has("NullRender"); }

ResourceSystem::ResourceSystem() { currentResources.store(this); }

ResourceSystem::~ResourceSystem() {
  ResourceSystem* self = this;
  // The pointer is cleared only when it still names this system, so destroying an older system
  // leaves a newer one current.
  currentResources.compare_exchange_strong(self, nullptr);
}

bool ResourceSystem::Init(const Options&) { return true; }

void ResourceSystem::DumpUnusedResourcesFromCache() { dumpCount.fetch_add(1); }

ResourceSystem* ResourceSystem::Current() { return currentResources.load(); }

void ResourceSystem::DumpUnusedFromCurrent() {
  if (ResourceSystem* system = Current()) {
    system->DumpUnusedResourcesFromCache();
  } else {
    // Without a current system the request is counted here, so DumpCount rises by one per call
    // either way.
    dumpCount.fetch_add(1);
  }
}

uint64_t ResourceSystem::DumpCount() { return dumpCount.load(); }

bool RenderKernel::Init(OS&) {
  initialised_ = true;
  return true;
}

std::optional<UId> UId::FromText(std::string_view text) {
  // Hex digits per dash-separated group, 32 in all, which fill the 16 bytes two digits at a time.
  static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
  UId id;
  size_t byte = 0;
  size_t i = 0;
  for (size_t group = 0; group < 5; ++group) {
    if (group > 0) {
      // Every group after the first must be introduced by exactly one '-'.
      if (i >= text.size() || text[i] != '-') return std::nullopt;
      ++i;
    }
    for (size_t k = 0; k < kGroups[group]; k += 2) {
      if (i + 2 > text.size()) return std::nullopt;
      int value = 0;
      for (int half = 0; half < 2; ++half) {
        char c = AsciiLower(text[i++]);
        int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // The first digit of a pair is the high nibble: "4C" becomes 4*16+12 = 76. Digits of
        // either case are accepted.
        value = value * 16 + digit;
      }
      id.bytes[byte++] = static_cast<uint8_t>(value);
    }
  }
  // Text left over after the last group makes the whole id invalid.
  if (i != text.size()) return std::nullopt;
  return id;
}

PluginHandle PluginBase::LookupPluginType(const UId& id, std::string_view typeName) {
  // The id text is parsed once, on the first look-up.
  static const std::optional<UId> imageType = UId::FromText(kImageTypeId);
  if (!imageType || !(id == *imageType)) return nullptr;
  std::string name = AsciiLowered(typeName);
  for (const char* known : {"bmp", "jpg", "tga", "png", "dds"}) {
    // Each successful look-up returns a new handle; two look-ups give equal contents but separate
    // objects.
    if (name == known) return std::make_shared<const PluginType>(PluginType{id, name});
  }
  return nullptr;
}

namespace BlockingScreen {

void Show() {
  screenShown.store(true);
  // Each call counts and logs, even while the screen is already shown, so a refresh is logged like
  // a first show.
  screenShowings.fetch_add(1);
  Log::GetClient()->OutputString(1, "BlockingScreen> showing BlockingScreen.jpg");
}

void Hide() { screenShown.store(false); }

bool IsShown() { return screenShown.load(); }

uint64_t ShowCount() { return screenShowings.load(); }

}  // namespace BlockingScreen

}  // namespace Nox
