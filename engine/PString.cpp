// Interned-string cache: one node per distinct text, in shards chosen by hash, each with its own lock.
#include "engine/PString.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "engine/TextFormat.h"

namespace Nox {

struct PString::Node {
  std::atomic<long> refs{0};
  size_t length = 0;
  size_t hash = 0;       // of the text; picks the shard and the map bucket
  // The text lies just behind the node, NUL-terminated.
  char* text() noexcept { return reinterpret_cast<char*>(this + 1); }
  const char* text() const noexcept { return reinterpret_cast<const char*>(this + 1); }
};

namespace {

// A text with its hash computed once, so the shard choice and the map share it.
struct Key {
  std::string_view text;
  size_t hash;
  bool operator==(const Key& other) const noexcept { return hash == other.hash && text == other.text; }
};

struct KeyHash {
  size_t operator()(const Key& key) const noexcept { return key.hash; }
};

constexpr size_t kShardBits = 6;
constexpr size_t kShards = size_t(1) << kShardBits;

// One lock and map per shard, each on its own cache lines so that threads
// working in different shards do not share them.
struct alignas(64) Shard {
  std::mutex lock;
  std::unordered_map<Key, PString::Node*, KeyHash> nodes;
  // Nodes in the map, kept beside it so the due check needs no lock.
  std::atomic<size_t> size{0};
};

Shard* TheShards() {
  // Never destroyed: PStrings in static objects may outlive any destruction order.
  static Shard* shards = new Shard[kShards];
  return shards;
}

Shard& ShardFor(size_t hash) { return TheShards()[hash >> (sizeof(size_t) * 8 - kShardBits)]; }

// The number of unheld nodes: +1 when a count falls to zero, -1 when Intern
// revives a node or a sweep frees one. Each thread counts into a stripe of its
// own (threads beyond the stripe count share), so releases on different threads
// do not fight over one cache line, and a release needs nothing from the node
// after its count fell (a sweep may free it at once). Only the sum means
// anything; a stripe may be negative, and so may the sum for a moment, when a
// sweep frees a node before its releaser has counted it.
struct alignas(64) Stripe {
  std::atomic<long> unheld{0};
};
constexpr size_t kStripes = 16;
constinit Stripe gStripes[kStripes];  // constant-initialised: usable before any static constructor
constinit std::atomic<size_t> gNextStripe{0};

std::atomic<long>& UnheldStripe() {
  constinit thread_local size_t stripe = kStripes;
  if (stripe == kStripes) stripe = gNextStripe.fetch_add(1, std::memory_order_relaxed) % kStripes;
  return gStripes[stripe].unheld;
}

PString::Node* Intern(std::string_view text) {
  if (text.empty()) return nullptr;
  const Key key{text, std::hash<std::string_view>()(text)};
  Shard& shard = ShardFor(key.hash);
  std::lock_guard guard(shard.lock);
  auto it = shard.nodes.find(key);
  if (it != shard.nodes.end()) {
    PString::Node* node = it->second;
    if (node->refs.fetch_add(1, std::memory_order_relaxed) == 0)
      UnheldStripe().fetch_sub(1, std::memory_order_relaxed);  // revived before any sweep freed it
    return node;
  }
  void* memory = ::operator new(sizeof(PString::Node) + text.size() + 1);
  auto* node = new (memory) PString::Node;
  node->length = text.size();
  node->hash = key.hash;
  std::memcpy(node->text(), text.data(), text.size());
  node->text()[text.size()] = '\0';
  node->refs.store(1, std::memory_order_relaxed);
  shard.nodes.emplace(Key{std::string_view(node->text(), node->length), key.hash}, node);
  shard.size.store(shard.nodes.size(), std::memory_order_relaxed);
  return node;
}

void AddRef(PString::Node* node) {
  if (node) node->refs.fetch_add(1, std::memory_order_relaxed);
}

// A node reaching zero stays cached: only a collection frees nodes, under the
// shard lock, so a concurrent Intern can never revive a freed node.
void Unref(PString::Node* node) {
  if (node && node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    UnheldStripe().fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

PString::PString(std::string_view text) : node_(Intern(text)) {}

PString::PString(const PString& other) noexcept : node_(other.node_) { AddRef(node_); }

PString& PString::operator=(const PString& other) noexcept {
  if (node_ != other.node_) {
    AddRef(other.node_);
    Unref(node_);
    node_ = other.node_;
  }
  return *this;
}

PString& PString::operator=(PString&& other) noexcept {
  if (this != &other) {
    Unref(node_);
    node_ = other.node_;
    other.node_ = nullptr;
  }
  return *this;
}

PString::~PString() { Unref(node_); }

const char* PString::c_str() const noexcept { return node_ ? node_->text() : ""; }

std::string_view PString::view() const noexcept {
  return node_ ? std::string_view(node_->text(), node_->length) : std::string_view();
}

size_t PString::size() const noexcept { return node_ ? node_->length : 0; }

PString& PString::Setf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormat(format, args);
  va_end(args);
  *this = PString(text);
  return *this;
}

PString& PString::Addf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = str() + VFormat(format, args);
  va_end(args);
  *this = PString(text);
  return *this;
}

PString PString::ToLower() const {
  std::string text = str();
  for (char& c : text) c = AsciiLower(c);
  return PString(text);
}

PString PString::ToUpper() const {
  std::string text = str();
  for (char& c : text) c = AsciiUpper(c);
  return PString(text);
}

PString& PString::Ins(size_t pos, std::string_view text) {
  std::string value = str();
  value.insert(std::min(pos, value.size()), text);
  *this = PString(value);
  return *this;
}

PString& PString::Del(size_t pos, size_t count) {
  std::string value = str();
  if (pos < value.size()) value.erase(pos, count);
  *this = PString(value);
  return *this;
}

int PString::Find(std::string_view text, size_t start) const noexcept {
  size_t at = view().find(text, start);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int PString::Compare(std::string_view text) const noexcept { return view().compare(text); }

bool PString::EqualsIgnoreCase(std::string_view text) const noexcept {
  return Nox::EqualsIgnoreCase(view(), text);
}

size_t PString::CollectGarbage() {
  size_t freed = 0;
  Shard* shards = TheShards();
  for (size_t i = 0; i < kShards; ++i) {
    Shard& shard = shards[i];
    std::lock_guard guard(shard.lock);
    for (auto it = shard.nodes.begin(); it != shard.nodes.end();) {
      Node* node = it->second;
      if (node->refs.load(std::memory_order_acquire) == 0) {
        it = shard.nodes.erase(it);
        node->~Node();
        ::operator delete(node);
        ++freed;
      } else {
        ++it;
      }
    }
    shard.size.store(shard.nodes.size(), std::memory_order_relaxed);
  }
  UnheldStripe().fetch_sub(static_cast<long>(freed), std::memory_order_relaxed);
  return freed;
}

size_t PString::CollectGarbageWhenDue() {
  long unheld = 0;
  for (const Stripe& stripe : gStripes) unheld += stripe.unheld.load(std::memory_order_relaxed);
  size_t total = 0;
  Shard* shards = TheShards();
  for (size_t i = 0; i < kShards; ++i) total += shards[i].size.load(std::memory_order_relaxed);
  if (unheld < static_cast<long>(kCollectFloor) || static_cast<size_t>(unheld) * 2 < total) return 0;
  return CollectGarbage();
}

size_t PString::CacheSize() {
  size_t total = 0;
  Shard* shards = TheShards();
  for (size_t i = 0; i < kShards; ++i) {
    std::lock_guard guard(shards[i].lock);
    total += shards[i].nodes.size();
  }
  return total;
}

}  // namespace Nox
