#pragma once
// The doubly linked list that holds every collection of the package, and
// list_sort, the one Shell sort that orders them all.
//
// Each element is a separate allocation: the link header (next, prev, key)
// followed by the user's payload. The list owns its elements: `next` owns the
// following element and `head` the first, `prev` and `tail` only point. An
// element pointer returned by any operation stays valid until the element is
// unlinked or the list is freed. An element belongs to at most one list.
//
// list_count() returns the full count; a caller that stores a count in a
// 16-bit field checks it against 65535 itself.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
struct ListElement {
  std::unique_ptr<ListElement> next;  // following element, owned
  ListElement* prev = nullptr;        // preceding element
  std::uint16_t key = 0;              // tag set by list_append
  T payload{};
};

template <typename T>
struct RecordList;

template <typename T>
void list_free(RecordList<T>& list);

template <typename T>
struct RecordList {
  std::unique_ptr<ListElement<T>> head;
  ListElement<T>* tail = nullptr;

  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;
  RecordList(RecordList&& other) noexcept
      : head(std::move(other.head)), tail(other.tail) {
    other.tail = nullptr;
  }
  RecordList& operator=(RecordList&& other) noexcept {
    if (this != &other) {
      list_free(*this);
      head = std::move(other.head);
      tail = other.tail;
      other.tail = nullptr;
    }
    return *this;
  }
  // Frees in a loop: recursive destruction of a long chain would exhaust the
  // stack.
  ~RecordList() { list_free(*this); }

  bool empty() const { return head == nullptr; }
  ListElement<T>* first() const { return head.get(); }
  ListElement<T>* last() const { return tail; }

  // Forward iteration over the elements: for (auto& e : list) e.payload ...
  // The element under the iterator must not be unlinked during the loop.
  class iterator {
   public:
    explicit iterator(ListElement<T>* e) : e_(e) {}
    ListElement<T>& operator*() const { return *e_; }
    ListElement<T>* operator->() const { return e_; }
    iterator& operator++() {
      e_ = e_->next.get();
      return *this;
    }
    bool operator==(const iterator& o) const { return e_ == o.e_; }
    bool operator!=(const iterator& o) const { return e_ != o.e_; }

   private:
    ListElement<T>* e_;
  };
  iterator begin() const { return iterator(head.get()); }
  iterator end() const { return iterator(nullptr); }
};

// A new element holding the payload, or nullptr when memory is exhausted (the
// caller prints its out-of-memory message).
template <typename T>
[[nodiscard]] std::unique_ptr<ListElement<T>> list_new_element(
    T payload = T{}) {
  try {
    auto e = std::make_unique<ListElement<T>>();
    e->payload = std::move(payload);
    return e;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Links the element after the tail with the given key and returns it
// (nullptr, changing nothing, when element is nullptr).
template <typename T>
ListElement<T>* list_append(RecordList<T>& list,
                            std::unique_ptr<ListElement<T>> element,
                            std::uint16_t key) {
  if (!element) return nullptr;
  ListElement<T>* const e = element.get();
  e->key = key;
  e->next.reset();
  e->prev = list.tail;
  if (list.tail)
    list.tail->next = std::move(element);
  else
    list.head = std::move(element);
  list.tail = e;
  return e;
}

// list_new_element + list_append: the new element, or nullptr when memory is
// exhausted (the list is then unchanged).
template <typename T>
[[nodiscard]] ListElement<T>* list_append_new(RecordList<T>& list, T payload,
                                              std::uint16_t key) {
  return list_append(list, list_new_element<T>(std::move(payload)), key);
}

template <typename T>
std::size_t list_count(const RecordList<T>& list) {
  std::size_t n = 0;
  for (const ListElement<T>* e = list.head.get(); e; e = e->next.get()) ++n;
  return n;
}

// The element n places after the head (n = 0: the head), or nullptr.
template <typename T>
ListElement<T>* list_nth(const RecordList<T>& list, std::size_t n) {
  ListElement<T>* e = list.head.get();
  while (e && n > 0) {
    e = e->next.get();
    --n;
  }
  return e;
}

// Searching from the tail: the last element with that key, or nullptr.
template <typename T>
ListElement<T>* list_find_key(const RecordList<T>& list, std::uint16_t key) {
  for (ListElement<T>* e = list.tail; e; e = e->prev)
    if (e->key == key) return e;
  return nullptr;
}

// Removes the element from the list and hands it to the caller; neighbours,
// head and tail are mended.
template <typename T>
std::unique_ptr<ListElement<T>> list_take(RecordList<T>& list,
                                          ListElement<T>* element) {
  std::unique_ptr<ListElement<T>>& owner =
      element->prev ? element->prev->next : list.head;
  std::unique_ptr<ListElement<T>> taken = std::move(owner);
  owner = std::move(element->next);
  if (owner)
    owner->prev = element->prev;
  else
    list.tail = element->prev;
  element->prev = nullptr;
  return taken;
}

// Removes the element from the list and frees it (the caller fetches
// element->next beforehand if it walks on). Returns whether the list still
// has a tail, i.e. is not empty.
template <typename T>
bool list_unlink(RecordList<T>& list, ListElement<T>* element) {
  list_take(list, element);
  return list.tail != nullptr;
}

// Exchanges the places of a and b (also neighbours, in either order); the
// payloads stay where they are. a == b does nothing.
template <typename T>
void list_swap(RecordList<T>& list, ListElement<T>* a, ListElement<T>* b) {
  if (a == b) return;
  if (b->next.get() == a) std::swap(a, b);  // make a the earlier neighbour
  std::unique_ptr<ListElement<T>>& owner_a =
      a->prev ? a->prev->next : list.head;
  if (a->next.get() == b) {
    // owner_a -> a -> b -> c  becomes  owner_a -> b -> a -> c
    std::unique_ptr<ListElement<T>> hold_a = std::move(owner_a);
    owner_a = std::move(a->next);  // b
    a->next = std::move(b->next);  // c
    b->next = std::move(hold_a);   // a
    b->prev = a->prev;
    a->prev = b;
  } else {
    std::unique_ptr<ListElement<T>>& owner_b =
        b->prev ? b->prev->next : list.head;
    owner_a.swap(owner_b);
    a->next.swap(b->next);
    std::swap(a->prev, b->prev);
    if (b->next) b->next->prev = b;
  }
  if (a->next)
    a->next->prev = a;
  else
    list.tail = a;
  if (!b->next) list.tail = b;
}

// Frees every element, walking from the tail backwards; the list is empty and
// usable again afterwards.
template <typename T>
void list_free(RecordList<T>& list) {
  ListElement<T>* e = list.tail;
  while (e) {
    ListElement<T>* const prev = e->prev;
    if (prev)
      prev->next.reset();
    else
      list.head.reset();
    e = prev;
  }
  list.head.reset();
  list.tail = nullptr;
}

namespace record_list_detail {

// Calls a comparison given either on payloads or on whole elements.
template <typename T, typename Compare>
int compare_elements(Compare& compare, const ListElement<T>& a,
                     const ListElement<T>& b) {
  if constexpr (std::is_invocable_v<Compare&, const T&, const T&>)
    return compare(a.payload, b.payload);
  else
    return compare(a, b);
}

// The sort exactly as it walks the list: used only when the index array of
// list_sort cannot be allocated.
template <typename T, typename Compare>
void list_sort_walking(RecordList<T>& list, Compare& compare) {
  const std::size_t n = list_count(list);
  if (n <= 1) return;
  std::size_t g = 1;
  while (g * 2 <= n) g *= 2;
  for (; g > 0; g /= 2) {
    ListElement<T>* a = list.head.get();
    ListElement<T>* b = list_nth(list, g);
    while (b) {
      if (compare_elements<T>(compare, *a, *b) > 0) {
        list_swap(list, a, b);
        std::swap(a, b);
        ListElement<T>* const x = a;
        for (;;) {
          ListElement<T>* y = x;
          for (std::size_t i = 0; i < g && y; ++i) y = y->prev;
          if (!y || compare_elements<T>(compare, *y, *x) <= 0) break;
          list_swap(list, y, x);
          if (x == a) a = y;
        }
      }
      a = a->next.get();
      b = b->next.get();
    }
  }
}

}  // namespace record_list_detail

namespace record_list_detail {

// Takes the chain apart into an array of its elements (nullptr-free, in list
// order); the caller relinks it with relink(). Empty when no array can be had.
template <typename T>
std::vector<ListElement<T>*> unchain(RecordList<T>& list, std::size_t n) {
  std::vector<ListElement<T>*> at;
  try {
    at.reserve(n);
  } catch (const std::bad_alloc&) {
    return at;
  }
  for (ListElement<T>* e = list.head.get(); e; e = e->next.get())
    at.push_back(e);
  list.head.release();
  for (ListElement<T>* e : at) e->next.release();
  return at;
}

template <typename T>
void relink(RecordList<T>& list, const std::vector<ListElement<T>*>& at) {
  const std::size_t n = at.size();
  list.head.reset(at[0]);
  at[0]->prev = nullptr;
  for (std::size_t i = 1; i < n; ++i) {
    at[i - 1]->next.reset(at[i]);
    at[i]->prev = at[i - 1];
  }
  list.tail = at[n - 1];
}

inline std::size_t first_gap(std::size_t n) {
  std::size_t g = 1;
  while (g * 2 <= n) g *= 2;
  return g;
}

// One pass of the sort at gap g, as written: the element at i moves towards
// the head, g places a step, while the element before it compares greater.
// Gives up (returning false) once it has made more swaps than the budget.
template <typename T, typename Compare>
bool insertion_pass(
    std::vector<ListElement<T>*>& at, std::size_t g, Compare& compare,
    std::size_t budget = std::numeric_limits<std::size_t>::max()) {
  const std::size_t n = at.size();
  std::size_t swaps = 0;
  for (std::size_t i = g; i < n; ++i) {
    if (compare_elements<T>(compare, *at[i - g], *at[i]) <= 0) continue;
    std::swap(at[i - g], at[i]);
    for (std::size_t x = i - g; x >= g; x -= g) {
      if (++swaps > budget) return false;
      if (compare_elements<T>(compare, *at[x - g], *at[x]) <= 0) break;
      std::swap(at[x - g], at[x]);
    }
  }
  return true;
}

// The same pass when the comparison is a strict weak ordering of the
// elements: the pass is then a stable insertion sort of each class of places
// i, i + g, i + 2g, ..., and a stable sort of each class leaves exactly its
// order, without the quadratic worst case. It may follow an insertion pass
// given up half-way: insertion moves an element only past greater ones, so
// equal elements are still in their first order and the result is the same.
template <typename T, typename Compare>
void stable_pass(std::vector<ListElement<T>*>& at, std::size_t g,
                 Compare& compare, std::vector<ListElement<T>*>& group) {
  const std::size_t n = at.size();
  for (std::size_t r = 0; r < g && r + g < n; ++r) {
    group.clear();
    for (std::size_t i = r; i < n; i += g) group.push_back(at[i]);
    std::stable_sort(
        group.begin(), group.end(),
        [&compare](const ListElement<T>* a, const ListElement<T>* b) {
          return compare_elements<T>(compare, *a, *b) < 0;
        });
    std::size_t k = 0;
    for (std::size_t i = r; i < n; i += g) at[i] = group[k++];
  }
}

}  // namespace record_list_detail

// Sorts the list in place with the package's Shell sort (gaps that are powers
// of two). compare(p, q) returns a value greater than 0 when p must come
// after q; it takes two payloads (const T&) or two elements
// (const ListElement<T>&) and must not throw.
//
// The order left behind is exactly that of the sort run on the linked list
// (the same comparisons and swaps, so equal elements end where that sort puts
// them; the sort is not stable), but elements are reached through an index
// array instead of by walking. No strict weak ordering is needed: the
// comparison may be cyclic, as compare_node_addr is for node numbers from
// 32768 upward.
template <typename T, typename Compare>
void list_sort(RecordList<T>& list, Compare compare) {
  const std::size_t n = list_count(list);
  if (n <= 1) return;
  std::vector<ListElement<T>*> at = record_list_detail::unchain(list, n);
  if (at.empty()) {
    record_list_detail::list_sort_walking(list, compare);
    return;
  }
  for (std::size_t g = record_list_detail::first_gap(n); g > 0; g /= 2)
    record_list_detail::insertion_pass(at, g, compare);
  record_list_detail::relink(list, at);
}

// list_sort for a comparison that the caller knows to be a strict weak
// ordering of this list's elements (consistent, transitive): the same order
// as list_sort, in O(n log^2 n) even on the inputs where the Shell sort's
// power-of-two gaps are quadratic. With a comparison that is not one, the
// order is unspecified (but nothing is lost).
template <typename T, typename Compare>
void list_sort_weak_order(RecordList<T>& list, Compare compare) {
  const std::size_t n = list_count(list);
  if (n <= 1) return;
  std::vector<ListElement<T>*> at = record_list_detail::unchain(list, n);
  if (at.empty()) {
    record_list_detail::list_sort_walking(list, compare);
    return;
  }
  std::vector<ListElement<T>*> group;
  try {
    group.reserve(n);
  } catch (const std::bad_alloc&) {
    for (std::size_t g = record_list_detail::first_gap(n); g > 0; g /= 2)
      record_list_detail::insertion_pass(at, g, compare);
    record_list_detail::relink(list, at);
    return;
  }
  // Insertion is fastest while the input is nearly in order; where it turns
  // quadratic the stable pass takes over.
  for (std::size_t g = record_list_detail::first_gap(n); g > 0; g /= 2)
    if (!record_list_detail::insertion_pass(at, g, compare, 4 * n))
      record_list_detail::stable_pass(at, g, compare, group);
  record_list_detail::relink(list, at);
}
