// PointerList: an ordered list of distinct non-null pointers in one growable chain of nodes,
// used for the worker pool's queues and the task scheduler's task lists.
// Thread-compatible: the owner guards it with its own lock.
#ifndef MEDIA_CORE_H264_ENCODER_COMMON_POINTER_LIST_H_
#define MEDIA_CORE_H264_ENCODER_COMMON_POINTER_LIST_H_

#include <cstdint>

namespace lumo {

class PointerList {
 public:
  explicit PointerList(int32_t capacity = 50);
  ~PointerList();
  PointerList(const PointerList&) = delete;
  PointerList& operator=(const PointerList&) = delete;

  // Adds at the back. False (and nothing changes) for null, an element already present, or
  // when a node buffer cannot be allocated.
  bool PushBack(void* element);
  // Removes and returns the front element; null when empty.
  void* PopFront();
  // Removes element; false when it is not in the list.
  bool Erase(void* element);
  // The element at position i (0 = front), null when out of range.
  void* At(int32_t i) const;
  bool Contains(void* element) const;
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }

 private:
  struct Node {
    void* element;
    Node* prev;
    Node* next;
  };
  bool Grow();
  static void Chain(Node* nodes, int32_t n);
  Node* Find(void* element) const;
  // Moves a node (unlinked by the caller's logic) to the end of the chain, making it free.
  void MoveToEnd(Node* node);

  int32_t count_ = 0;
  int32_t capacity_;
  Node* buffer_ = nullptr;
  Node* head_ = nullptr;
  Node* tail_ = nullptr;  // last node of the whole chain
  Node* first_free_ = nullptr;
};

}  // namespace lumo

#endif  // MEDIA_CORE_H264_ENCODER_COMMON_POINTER_LIST_H_
