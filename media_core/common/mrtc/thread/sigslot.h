// Signals and slots: a signal keeps a list of (receiver, member function) connections and calls
// them in connection order when emitted. Connecting registers the signal with the receiver, so
// destroying either side removes the connections of both.
//
//   class Listener : public sigslot::has_slots<> {
//    public:
//     void OnError(int code);
//   };
//   sigslot::signal1<int> SignalError;
//   SignalError.connect(&listener, &Listener::OnError);
//   SignalError(5);
//
// Thread contract: with `single_threaded`, a signal and its receivers are thread-compatible
// (confined to one thread at a time). With `multi_threaded_local` (the default), connect,
// disconnect and emit are thread-safe; each signal and each receiver has its own lock, and a
// signal holds its lock while it calls its receivers, so a receiver must not be destroyed on
// another thread during an emit it takes part in.
#ifndef MEDIA_CORE_COMMON_MRTC_THREAD_SIGSLOT_H_
#define MEDIA_CORE_COMMON_MRTC_THREAD_SIGSLOT_H_

#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <utility>

namespace sigslot {

// No locking: everything stays on one thread.
class single_threaded {
 public:
  void lock() {}
  void unlock() {}
};

// One recursive lock per object, so a receiver may connect or disconnect from inside a slot.
class multi_threaded_local {
 public:
  multi_threaded_local() = default;
  // Copies get a lock of their own; a lock is never shared.
  multi_threaded_local(const multi_threaded_local&) {}
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

#ifndef SIGSLOT_DEFAULT_MT_POLICY
#define SIGSLOT_DEFAULT_MT_POLICY multi_threaded_local
#endif

template <class mt_policy>
class lock_block {
 public:
  explicit lock_block(mt_policy* mtx) : mutex_(mtx) { mutex_->lock(); }
  ~lock_block() { mutex_->unlock(); }
  lock_block(const lock_block&) = delete;
  lock_block& operator=(const lock_block&) = delete;

 private:
  mt_policy* mutex_;
};

class has_slots_interface;

// The receiver's view of a signal.
class _signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* slot) = 0;
  virtual void slot_duplicate(const has_slots_interface* old_slot,
                              has_slots_interface* new_slot) = 0;

 protected:
  virtual ~_signal_base_interface() = default;
};

// The signal's view of a receiver.
class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual void disconnect_all() = 0;

 protected:
  virtual ~has_slots_interface() = default;
};

// Base of every class whose member functions are connected to signals. Its destructor
// disconnects it from every signal it is connected to.
template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
class has_slots : public has_slots_interface, public mt_policy {
 public:
  has_slots() = default;
  // A copy is connected to the same signals as the original.
  has_slots(const has_slots& other) : has_slots_interface(), mt_policy() {
    std::set<_signal_base_interface*> senders;
    {
      lock_block<mt_policy> lock(const_cast<has_slots*>(&other));
      senders = other.senders_;
    }
    for (_signal_base_interface* sender : senders) {
      sender->slot_duplicate(&other, this);
      signal_connect(sender);
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.insert(sender);
  }

  void signal_disconnect(_signal_base_interface* sender) override {
    lock_block<mt_policy> lock(this);
    senders_.erase(sender);
  }

  // Lock order: a signal's lock before its receivers' locks (signals call in here holding
  // theirs), so the receiver's lock is not held while the signals are called.
  void disconnect_all() override {
    while (true) {
      std::set<_signal_base_interface*> senders;
      {
        lock_block<mt_policy> lock(this);
        senders.swap(senders_);
      }
      if (senders.empty()) return;
      for (_signal_base_interface* sender : senders) sender->slot_disconnect(this);
    }
  }

 private:
  std::set<_signal_base_interface*> senders_;
};

template <class mt_policy, class... Args>
class signal_with_thread_policy : public _signal_base_interface, public mt_policy {
 public:
  signal_with_thread_policy() = default;
  // A copy is connected to the same receivers.
  signal_with_thread_policy(const signal_with_thread_policy& other)
      : _signal_base_interface(), mt_policy() {
    lock_block<mt_policy> lock(this);
    for (const connection& conn : other.connections_) {
      conn.dest->signal_connect(this);
      connections_.push_back(conn);
    }
  }
  signal_with_thread_policy& operator=(const signal_with_thread_policy&) = delete;
  ~signal_with_thread_policy() override { disconnect_all(); }

  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(Args...)) {
    lock_block<mt_policy> lock(this);
    // The call takes its receiver, so that a copied receiver's connection calls the copy.
    connections_.push_back(connection{static_cast<has_slots_interface*>(pclass),
                                      [pmemfun](has_slots_interface* dest, Args... args) {
                                        (static_cast<desttype*>(dest)->*pmemfun)(args...);
                                      }});
    pclass->signal_connect(static_cast<_signal_base_interface*>(this));
  }

  // Removes every connection of `pclass`.
  void disconnect(has_slots_interface* pclass) {
    lock_block<mt_policy> lock(this);
    if (RemoveConnections(pclass)) pclass->signal_disconnect(this);
  }

  void disconnect_all() {
    lock_block<mt_policy> lock(this);
    while (!connections_.empty()) {
      has_slots_interface* dest = connections_.front().dest;
      RemoveConnections(dest);
      dest->signal_disconnect(this);
    }
  }

  bool is_empty() {
    lock_block<mt_policy> lock(this);
    return connections_.empty();
  }

  // Calls every connected member in connection order. A slot may disconnect itself or others
  // while the signal is being emitted; removed connections are not called afterwards.
  void emit(Args... args) {
    lock_block<mt_policy> lock(this);
    current_ = connections_.begin();
    while (current_ != connections_.end()) {
      // A copy: the slot may disconnect itself, erasing the connection while it runs.
      const connection conn = *current_++;
      conn.call(conn.dest, args...);
    }
    current_ = connections_.end();
  }

  void operator()(Args... args) { emit(args...); }

  void slot_disconnect(has_slots_interface* pslot) override {
    lock_block<mt_policy> lock(this);
    RemoveConnections(pslot);
  }

  void slot_duplicate(const has_slots_interface* oldtarget,
                      has_slots_interface* newtarget) override {
    lock_block<mt_policy> lock(this);
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->dest == oldtarget) connections_.push_back(connection{newtarget, it->call});
    }
  }

 private:
  struct connection {
    has_slots_interface* dest;
    std::function<void(has_slots_interface*, Args...)> call;
  };

  // Erases every connection to `dest`, keeping a running emit's position valid.
  bool RemoveConnections(const has_slots_interface* dest) {
    bool removed = false;
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->dest != dest) {
        ++it;
        continue;
      }
      if (it == current_) ++current_;
      it = connections_.erase(it);
      removed = true;
    }
    return removed;
  }

  std::list<connection> connections_;
  // The next connection an emit in progress will call; end() otherwise.
  typename std::list<connection>::iterator current_ = connections_.end();
};

template <class... Args>
using signal = signal_with_thread_policy<SIGSLOT_DEFAULT_MT_POLICY, Args...>;

template <class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal0 = signal_with_thread_policy<mt_policy>;
template <class A1, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal1 = signal_with_thread_policy<mt_policy, A1>;
template <class A1, class A2, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal2 = signal_with_thread_policy<mt_policy, A1, A2>;
template <class A1, class A2, class A3, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal3 = signal_with_thread_policy<mt_policy, A1, A2, A3>;
template <class A1, class A2, class A3, class A4, class mt_policy = SIGSLOT_DEFAULT_MT_POLICY>
using signal4 = signal_with_thread_policy<mt_policy, A1, A2, A3, A4>;

}  // namespace sigslot

#endif  // MEDIA_CORE_COMMON_MRTC_THREAD_SIGSLOT_H_
