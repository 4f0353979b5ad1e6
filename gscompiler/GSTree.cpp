// Syntax tree of one script source: node storage, sibling lists and the text pool.
#include "gscompiler/GSTree.h"

#include <array>
#include <cstring>

namespace GSCompiler {

const char* GSTextPool::Intern(std::string_view text)
{
    // A text seen before returns the pointer handed out for it, so equal texts share one copy. The
    // set's views point into the pages; each page is its own heap block, so those views stay valid
    // when pages_ grows.
    auto found = texts_.find(text);
    if (found != texts_.end())
        return found->data();
    size_t need = text.size() + 1;
    char* place;
    if (need > kPageSize) {
        // A long text gets a page of its own, placed before the current page so
        // that the current page keeps filling.
        auto page = std::make_unique<char[]>(need);
        place = page.get();
        pages_.insert(pages_.empty() ? pages_.end() : pages_.end() - 1, std::move(page));
    } else {
        // used_ starts at kPageSize, so the first short text, and the first after Clear, opens a
        // page. Example: with used_ 4000 and need 100 only 96 bytes are left, so a fresh page is
        // started and the 96 bytes stay unused.
        if (kPageSize - used_ < need) {
            pages_.push_back(std::make_unique<char[]>(kPageSize));
            used_ = 0;
        }
        place = pages_.back().get() + used_;
        used_ += need;
    }
    if (!text.empty())
        std::memcpy(place, text.data(), text.size());
    // The NUL is written even for an empty text, which therefore takes one byte.
    place[text.size()] = '\0';
    // The key must view the pooled copy, not the caller's text, whose buffer may not outlive the
    // pool.
    texts_.insert(std::string_view(place, text.size()));
    return place;
}

void GSTextPool::Clear()
{
    texts_.clear();
    pages_.clear();
    // With the last page freed, used_ must claim a full page so the next Intern allocates rather
    // than writing into freed memory.
    used_ = kPageSize;
}

std::string_view OperatorText(int op) noexcept
{
    static constexpr std::array<std::string_view, kOperatorCount> kTexts = {
        "--", "++", ".", "+", "-", "!", "~", "--", "++", "[,]", "[]", "()", "*", "/", "%", "+", "-",
        "<<", ">>", "<", ">", "<=", ">=", "==", "!=", "&", "^", "|", "and", "or", "=", "size",
        "isclass", "copy", "new",
    };
    if (op < 0 || op >= kOperatorCount)
        return "illegal operator";
    return kTexts[size_t(op)];
}

GSNode* LastSibling(GSNode* head)
{
    if (!head)
        return nullptr;
    // The hint may lag behind the true end once more nodes were linked after it. Walking on from
    // it and storing the end found makes the next call start there.
    GSNode* last = head->tail ? head->tail : head;
    while (last->next)
        last = last->next;
    head->tail = last;
    return last;
}

GSNode* AppendSibling(GSNode* head, GSNode* list)
{
    if (!head)
        return list;
    if (!list)
        return head;
    LastSibling(head)->next = list;
    // LastSibling(list) also refreshes list's own hint, and head now hints at the joined chain's
    // end.
    head->tail = LastSibling(list);
    return head;
}

GSNode* GSTree::NewNode(GSCategory category, uint8_t kind, int line)
{
    // used_ starts at kBlockSize, so the first NewNode allocates a block of 512 nodes. Later
    // blocks are added only when the current one is full.
    if (used_ == kBlockSize) {
        blocks_.push_back(std::make_unique<GSNode[]>(kBlockSize));
        used_ = 0;
    }
    // Blocks are separate arrays, so nodes handed out earlier keep their addresses as blocks_
    // grows. Every other field keeps its default from GSNode.
    GSNode* node = &blocks_.back()[used_++];
    ++count_;
    node->category = category;
    node->kind = kind;
    node->line = line;
    return node;
}

void GSTree::Clear()
{
    blocks_.clear();
    used_ = kBlockSize;
    count_ = 0;
    root = nullptr;
}

}  // namespace GSCompiler
