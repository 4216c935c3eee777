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

#include <cstddef>
#include <cstdint>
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
[[nodiscard]] std::unique_ptr<ListElement<T>> list_new_element(T payload = T{}) {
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
  std::unique_ptr<ListElement<T>>& owner_a = a->prev ? a->prev->next : list.head;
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
  using record_list_detail::compare_elements;
  const std::size_t n = list_count(list);
  if (n <= 1) return;
  std::vector<ListElement<T>*> at;
  try {
    at.reserve(n);
  } catch (const std::bad_alloc&) {
    record_list_detail::list_sort_walking(list, compare);
    return;
  }
  for (ListElement<T>* e = list.head.get(); e; e = e->next.get())
    at.push_back(e);
  // The chain is released and rebuilt from the array after sorting.
  list.head.release();
  for (ListElement<T>* e : at) e->next.release();

  std::size_t g = 1;
  while (g * 2 <= n) g *= 2;
  for (; g > 0; g /= 2) {
    for (std::size_t i = g; i < n; ++i) {
      if (compare_elements<T>(compare, *at[i - g], *at[i]) <= 0) continue;
      std::swap(at[i - g], at[i]);
      // Carry the element now at i - g towards the head, g places a step.
      for (std::size_t x = i - g; x >= g; x -= g) {
        if (compare_elements<T>(compare, *at[x - g], *at[x]) <= 0) break;
        std::swap(at[x - g], at[x]);
      }
    }
  }

  list.head.reset(at[0]);
  at[0]->prev = nullptr;
  for (std::size_t i = 1; i < n; ++i) {
    at[i - 1]->next.reset(at[i]);
    at[i]->prev = at[i - 1];
  }
  list.tail = at[n - 1];
}
