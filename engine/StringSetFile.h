// The URL history of a news source: a sorted set of strings (AVL tree) backed by a locked text file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cv::engine {

// An ordered set kept balanced by AVL rotations. The comparison is a three-way function object
// (negative, zero, positive), so other ordered sets (with their own items and order) can reuse it.
// Nodes live in one vector and refer to each other by index, so the set owns everything it holds.
// Not thread-safe: one set belongs to one thread.
template <typename T, typename Compare>
class AvlSet {
 public:
  explicit AvlSet(Compare compare = Compare()) : compare_(std::move(compare)) {}

  // Inserts item unless an equal one is a member. Returns the member equal to item (the existing
  // one or the new one; valid until the next insertion) and whether it was inserted; nullptr when
  // no node could be allocated.
  std::pair<T*, bool> InsertNode(T item);

  template <typename K>
  const T* Find(const K& key) const {
    for (int32_t n = root_; n >= 0;) {
      const int c = compare_(key, nodes_[n].item);
      if (c == 0) return &nodes_[n].item;
      n = c < 0 ? nodes_[n].left : nodes_[n].right;
    }
    return nullptr;
  }

  // Visits the members in ascending order.
  template <typename F>
  void ForEach(F&& visit) const {
    std::vector<int32_t> stack;
    for (int32_t n = root_; n >= 0 || !stack.empty();) {
      if (n >= 0) {
        stack.push_back(n);
        n = nodes_[n].left;
      } else {
        n = stack.back();
        stack.pop_back();
        visit(nodes_[n].item);
        n = nodes_[n].right;
      }
    }
  }

  size_t Size() const { return nodes_.size(); }
  uint64_t Changes() const { return changes_; }  // number of rebalancing rotations
  void Clear() {
    nodes_.clear();
    root_ = -1;
  }
  // Height of the tree (0 when empty) and whether every stored balance factor is right.
  int Height() const { return Check(root_).first; }
  bool IsBalanced() const { return Check(root_).second; }

 private:
  struct Node {
    T item;
    int32_t left = -1;
    int32_t right = -1;
    int8_t balance = 0;  // height(right) - height(left)
  };

  int32_t RotateLeft(int32_t n);
  int32_t RotateRight(int32_t n);
  int32_t Rebalance(int32_t n);
  std::pair<int, bool> Check(int32_t n) const {
    if (n < 0) return {0, true};
    const auto l = Check(nodes_[n].left);
    const auto r = Check(nodes_[n].right);
    const int diff = r.first - l.first;
    return {1 + std::max(l.first, r.first), l.second && r.second && diff == nodes_[n].balance && diff >= -1 && diff <= 1};
  }

  Compare compare_;
  std::vector<Node> nodes_;
  int32_t root_ = -1;
  uint64_t changes_ = 0;
};

template <typename T, typename Compare>
int32_t AvlSet<T, Compare>::RotateLeft(int32_t n) {
  const int32_t r = nodes_[n].right;
  nodes_[n].right = nodes_[r].left;
  nodes_[r].left = n;
  return r;
}

template <typename T, typename Compare>
int32_t AvlSet<T, Compare>::RotateRight(int32_t n) {
  const int32_t l = nodes_[n].left;
  nodes_[n].left = nodes_[l].right;
  nodes_[l].right = n;
  return l;
}

// n has balance +2 or -2 after an insertion below it; returns the new root of its subtree.
template <typename T, typename Compare>
int32_t AvlSet<T, Compare>::Rebalance(int32_t n) {
  ++changes_;
  if (nodes_[n].balance > 0) {
    const int32_t r = nodes_[n].right;
    if (nodes_[r].balance > 0) {  // single rotation
      nodes_[n].balance = nodes_[r].balance = 0;
      return RotateLeft(n);
    }
    const int32_t rl = nodes_[r].left;  // double rotation
    nodes_[n].balance = nodes_[rl].balance > 0 ? -1 : 0;
    nodes_[r].balance = nodes_[rl].balance < 0 ? 1 : 0;
    nodes_[rl].balance = 0;
    nodes_[n].right = RotateRight(r);
    return RotateLeft(n);
  }
  const int32_t l = nodes_[n].left;
  if (nodes_[l].balance < 0) {
    nodes_[n].balance = nodes_[l].balance = 0;
    return RotateRight(n);
  }
  const int32_t lr = nodes_[l].right;
  nodes_[n].balance = nodes_[lr].balance < 0 ? 1 : 0;
  nodes_[l].balance = nodes_[lr].balance > 0 ? -1 : 0;
  nodes_[lr].balance = 0;
  nodes_[n].left = RotateLeft(l);
  return RotateRight(n);
}

template <typename T, typename Compare>
std::pair<T*, bool> AvlSet<T, Compare>::InsertNode(T item) {
  // Walk down, remembering the deepest node whose balance is not 0 (only it can go out of
  // balance) and its parent.
  int32_t parent = -1, top = root_, topParent = -1;
  bool goRight = false;
  for (int32_t n = root_; n >= 0;) {
    const int c = compare_(item, nodes_[n].item);
    if (c == 0) return {&nodes_[n].item, false};
    if (nodes_[n].balance != 0) {
      top = n;
      topParent = parent;
    }
    parent = n;
    goRight = c > 0;
    n = goRight ? nodes_[n].right : nodes_[n].left;
  }
  int32_t added;
  try {
    nodes_.push_back(Node{std::move(item)});
    added = static_cast<int32_t>(nodes_.size() - 1);
  } catch (const std::bad_alloc&) {
    return {nullptr, false};
  }
  if (parent < 0) {
    root_ = added;
    return {&nodes_[added].item, true};
  }
  (goRight ? nodes_[parent].right : nodes_[parent].left) = added;

  // Adjust the balances on the path from the remembered node down to the new one.
  for (int32_t n = top; n != added;) {
    const bool right = compare_(nodes_[added].item, nodes_[n].item) > 0;
    nodes_[n].balance = static_cast<int8_t>(nodes_[n].balance + (right ? 1 : -1));
    n = right ? nodes_[n].right : nodes_[n].left;
  }
  if (nodes_[top].balance == 2 || nodes_[top].balance == -2) {
    const int32_t subtree = Rebalance(top);
    if (topParent < 0) {
      root_ = subtree;
    } else if (nodes_[topParent].left == top) {
      nodes_[topParent].left = subtree;
    } else {
      nodes_[topParent].right = subtree;
    }
  }
  return {&nodes_[added].item, true};
}

// Byte order (unsigned), letter case significant.
struct ByteStringCompare {
  int operator()(std::string_view a, std::string_view b) const {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
};

// The history file: one URL per line, CR LF (LF alone is read too), written sorted and without
// duplicates. The file is locked (flock) while it is read and while it is saved; a save merges
// what another engine of the same source saved since this one loaded, so neither wipes the other.
class CStringSetFile {
 public:
  CStringSetFile() = default;
  ~CStringSetFile() = default;
  CStringSetFile(const CStringSetFile&) = delete;
  CStringSetFile& operator=(const CStringSetFile&) = delete;

  // Reads the file (created when missing, never truncated) into the set. True when at least one
  // URL was read. When the file cannot be opened the history is off: every URL is new, Add does
  // nothing and Save leaves the file alone.
  bool Load(const std::filesystem::path& path);
  // True when s is not a member, and always while the history is off.
  bool IsNew(std::string_view s) const;
  // Inserts s while the history is on.
  void Add(std::string_view s);
  // Rewrites the file (temporary file and rename) with the set merged with the file's current
  // lines, in ascending order, then empties the set. False when the file could not be written;
  // the file is then unchanged and the set stays in memory.
  bool Save(const std::filesystem::path& path);
  // Ends the history; IsNew is true for everything afterwards.
  void Close();

  bool IsOpen() const { return open_; }
  size_t Count() const { return set_.Size(); }
  int AddedCount() const { return added_; }  // strings that were new when inserted, in this life

 private:
  void InsertLines(const std::string& data, bool count);

  AvlSet<std::string, ByteStringCompare> set_;
  int added_ = 0;
  bool open_ = false;
};

}  // namespace cv::engine
