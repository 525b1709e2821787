/*
 * Keeps pointers in a doubly linked chain laid over one array, with the count_ live nodes at the
 * front of the chain and the free ones behind them. PushBack fills the first free node, and Erase
 * clears a node and sends it to the end, so links change while elements stay put. The array is
 * allocated by the first PushBack and replaced by Grow when the chain has no free node left.
 */
#include "media_core/h264_encoder/common/pointer_list.h"

#include <new>

namespace lumo {

PointerList::PointerList(int32_t capacity) : capacity_(capacity > 0 ? capacity : 50) {}

PointerList::~PointerList() { delete[] buffer_; }

void PointerList::Chain(Node* nodes, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    nodes[i].element = nullptr;
    nodes[i].prev = i > 0 ? &nodes[i - 1] : nullptr;
    nodes[i].next = i + 1 < n ? &nodes[i + 1] : nullptr;
  }
}

// The first call allocates capacity_ nodes; later calls double it, so 50 becomes 100. A failed
// allocation returns before any member changes.
bool PointerList::Grow() {
  const int32_t capacity = buffer_ == nullptr ? capacity_ : capacity_ * 2;
  Node* nodes = new (std::nothrow) Node[capacity];
  if (nodes == nullptr) return false;
  Chain(nodes, capacity);
  // The live elements move, in order, into the first nodes of the new buffer.
  int32_t i = 0;
  for (Node* n = head_; n != nullptr && i < count_; n = n->next) nodes[i++].element = n->element;
  delete[] buffer_;
  buffer_ = nodes;
  capacity_ = capacity;
  head_ = &nodes[0];
  tail_ = &nodes[capacity - 1];
  // With 50 live elements in 100 nodes, the first free one is nodes[50].
  first_free_ = count_ < capacity ? &nodes[count_] : nullptr;
  return true;
}

PointerList::Node* PointerList::Find(void* element) const {
  int32_t i = 0;
  for (Node* n = head_; n != nullptr && i < count_; n = n->next, ++i) {
    if (n->element == element) return n;
  }
  return nullptr;
}

bool PointerList::Contains(void* element) const { return Find(element) != nullptr; }

bool PointerList::PushBack(void* element) {
  // The duplicate search walks the live nodes, so a push costs time linear in the count.
  if (element == nullptr || Find(element) != nullptr) return false;
  if (first_free_ == nullptr && !Grow()) return false;
  first_free_->element = element;
  first_free_ = first_free_->next;
  ++count_;
  return true;
}

void PointerList::MoveToEnd(Node* node) {
  // A node that is already last, as when the back element of a full list is erased, needs no
  // relinking.
  if (node == tail_) return;
  // Unlink.
  if (node->prev != nullptr) node->prev->next = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  if (node == head_) head_ = node->next;
  // Append after the tail.
  node->prev = tail_;
  node->next = nullptr;
  tail_->next = node;
  tail_ = node;
}

bool PointerList::Erase(void* element) {
  Node* node = Find(element);
  if (node == nullptr) return false;
  if (node == first_free_) first_free_ = node->next;  // cannot happen for a live node
  node->element = nullptr;
  --count_;
  Node* next_free = first_free_;
  MoveToEnd(node);
  // The freed node sits at the end of the chain; if there were no free nodes it is now the first.
  first_free_ = next_free != nullptr ? next_free : node;
  return true;
}

void* PointerList::PopFront() {
  if (count_ == 0) return nullptr;
  void* element = head_->element;
  Erase(element);
  return element;
}

void* PointerList::At(int32_t i) const {
  if (i < 0 || i >= count_) return nullptr;
  Node* n = head_;
  while (i-- > 0) n = n->next;
  return n->element;
}

}  // namespace lumo
