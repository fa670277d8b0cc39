// The object type of json::Value: keys keep the order they were added in, as written records
// need, and are found through a hash index, so an object of n keys is built in O(n) rather than
// the O(n²) of a plain ordered list (a settings map of tens of thousands of folders).
//
// It offers what nlohmann::basic_json asks of an object type, as nlohmann::ordered_map does, and
// nothing that could change the items behind the index's back.
#pragma once

#include <algorithm>
#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace tovik::json {

// What a key can be given as: any text.
template <class K>
concept KeyText = std::convertible_to<const K&, std::string_view>;

template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedObject {
  using Items = std::vector<std::pair<const Key, T>, Allocator>;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename Items::value_type;
  using allocator_type = Allocator;
  using size_type = typename Items::size_type;
  using difference_type = typename Items::difference_type;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = typename Items::iterator;
  using const_iterator = typename Items::const_iterator;
  // Keys are compared for equality only; transparent, so texts of any kind are looked up as
  // they are.
  using key_compare = std::equal_to<>;

  IndexedObject() = default;
  explicit IndexedObject(const Allocator& alloc) : items_(alloc) {}
  // As a map would be: the first of equal keys is kept.
  template <std::input_iterator It>
  IndexedObject(It first, It last, const Allocator& alloc = Allocator()) : items_(alloc) {
    insert(first, last);
  }
  IndexedObject(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : IndexedObject(init.begin(), init.end(), alloc) {}

  iterator begin() noexcept { return items_.begin(); }
  iterator end() noexcept { return items_.end(); }
  const_iterator begin() const noexcept { return items_.begin(); }
  const_iterator end() const noexcept { return items_.end(); }
  const_iterator cbegin() const noexcept { return items_.begin(); }
  const_iterator cend() const noexcept { return items_.end(); }

  bool empty() const noexcept { return items_.empty(); }
  size_type size() const noexcept { return items_.size(); }
  // Positions are held in 32 bits in the index.
  size_type max_size() const noexcept {
    return std::min<size_type>(items_.max_size(), std::numeric_limits<uint32_t>::max() - 1);
  }

  void clear() noexcept {
    items_.clear();
    slots_ = {};
  }

  iterator find(std::string_view key) { return begin() + Locate(key); }
  const_iterator find(std::string_view key) const { return begin() + Locate(key); }
  size_type count(std::string_view key) const { return Locate(key) == size() ? 0 : 1; }

  T& at(std::string_view key) { return const_cast<T&>(std::as_const(*this).at(key)); }
  const T& at(std::string_view key) const {
    const size_type at = Locate(key);
    if (at == size()) throw std::out_of_range("key not found");
    return items_[at].second;
  }

  // Adds a null value under a key not there yet; duplicates in parsed text thus end with the
  // last one's value in the first one's place.
  template <KeyText K>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key)).first->second;
  }
  const T& operator[](std::string_view key) const { return at(key); }

  // Builds the value from `args` only when the key is new.
  template <KeyText K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    const std::string_view text(key);
    // Also when this key is the one that makes an index needed.
    const size_t hash = size() >= kUnindexed ? Hash(text) : 0;
    if (const size_type at = Locate(text, hash); at != size()) return {begin() + at, false};
    if (size() >= max_size()) throw std::length_error("JSON object too large");
    // Whatever throws, the index still matches the items.
    Reserve();
    items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                        std::forward_as_tuple(std::forward<Args>(args)...));
    if (!slots_.empty()) {
      Place(slots_, {static_cast<uint32_t>(hash), static_cast<uint32_t>(size())});
    }
    return {std::prev(end()), true};
  }

  std::pair<iterator, bool> insert(const value_type& item) {
    return emplace(item.first, item.second);
  }
  std::pair<iterator, bool> insert(value_type&& item) {
    return emplace(item.first, std::move(item.second));
  }
  // Items of any pair of a key and what a value is built from.
  template <std::input_iterator It>
  void insert(It first, It last) {
    for (; first != last; ++first) {
      const auto& item = *first;
      emplace(item.first, item.second);
    }
  }

  size_type erase(std::string_view key) {
    const size_type at = Locate(key);
    if (at == size()) return 0;
    erase(begin() + at);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  // Later items move up and keep their order.
  iterator erase(iterator first, iterator last) {
    const auto from = static_cast<size_type>(first - begin());
    const auto gone = static_cast<size_type>(last - first);
    if (gone == 0) return first;
    std::vector<Slot> slots = Reindexed(from, gone);
    // Keys are const: each later item is built again in the place of the one before it.
    for (size_type i = from; i + gone < size(); ++i) {
      std::destroy_at(&items_[i]);
      std::construct_at(&items_[i], std::move(items_[i + gone]));
    }
    for (size_type i = 0; i < gone; ++i) items_.pop_back();
    slots_.swap(slots);
    return begin() + from;
  }

  friend bool operator==(const IndexedObject& a, const IndexedObject& b) {
    return a.items_ == b.items_;
  }
  friend auto operator<=>(const IndexedObject& a, const IndexedObject& b) {
    return a.items_ <=> b.items_;
  }

 private:
  // A slot holds the low bits of its key's hash and the key's position plus one (0: empty).
  struct Slot {
    uint32_t hash = 0;
    uint32_t at = 0;
  };
  // Up to this many keys a look-up reads them all, with no index to build.
  static constexpr size_type kUnindexed = 8;

  static size_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  size_type Locate(std::string_view key) const {
    return Locate(key, slots_.empty() ? 0 : Hash(key));
  }
  // The position of `key`, or size(); `hash` is read only when there is an index.
  size_type Locate(std::string_view key, size_t hash) const {
    if (slots_.empty()) {
      for (size_type i = 0; i < size(); ++i) {
        if (items_[i].first == key) return i;
      }
      return size();
    }
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot slot = slots_[i];
      if (slot.at == 0) return size();
      if (slot.hash == static_cast<uint32_t>(hash) && items_[slot.at - 1].first == key) {
        return slot.at - 1;
      }
    }
  }

  static void Place(std::vector<Slot>& table, Slot slot) {
    const size_t mask = table.size() - 1;
    size_t i = slot.hash & mask;
    while (table[i].at != 0) i = (i + 1) & mask;
    table[i] = slot;
  }

  // Room in the index for one more key: the index is made for the key after kUnindexed and kept
  // at most half full.
  void Reserve() {
    const size_type n = size() + 1;
    if (n <= kUnindexed || n * 2 <= slots_.size()) return;
    std::vector<Slot> table(slots_.empty() ? std::bit_ceil(n * 4) : slots_.size() * 2);
    if (slots_.empty()) {
      for (size_type i = 0; i < size(); ++i) {
        Place(table, {static_cast<uint32_t>(Hash(items_[i].first)), static_cast<uint32_t>(i + 1)});
      }
    } else {
      for (Slot s : slots_) {
        if (s.at != 0) Place(table, s);
      }
    }
    slots_.swap(table);
  }

  // The index once `gone` items from position `from` are removed: their slots go and later
  // positions move up, placed again by their stored hashes without reading a key.
  std::vector<Slot> Reindexed(size_type from, size_type gone) const {
    std::vector<Slot> table;
    if (size() - gone <= kUnindexed) return table;
    table.resize(slots_.size());
    for (Slot s : slots_) {
      if (s.at == 0 || (s.at > from && s.at <= from + gone)) continue;
      if (s.at > from + gone) s.at -= static_cast<uint32_t>(gone);
      Place(table, s);
    }
    return table;
  }

  Items items_;
  std::vector<Slot> slots_;  // empty while there are at most kUnindexed items
};

}  // namespace tovik::json
