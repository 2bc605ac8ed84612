// Clang's thread-safety analysis (-Wthread-safety): capabilities, what they guard, and the
// functions that take, need or give them back. The build reports, at compile time, a read or
// write of guarded state without its lock, a lock taken twice or left held.
//
//   class Cache {
//     qx::Mutex mu_;
//     std::map<std::string, int> hits_ QX_GUARDED_BY(mu_);
//     void bump(const std::string& k) {
//       qx::MutexLock lock(mu_);
//       ++hits_[k];
//     }
//   };
//
// libstdc++'s std::mutex carries no annotations, so a mutex the analysis should follow is a
// qx::Mutex, held by a qx::MutexLock (or, where a condition variable waits on it, by
// std::unique_lock over mu_.native() in a function marked QX_NO_THREAD_SAFETY_ANALYSIS).
#pragma once

#include <mutex>

#define QX_THREAD_ANNOTATION(x) __attribute__((x))

#define QX_CAPABILITY(name) QX_THREAD_ANNOTATION(capability(name))
#define QX_SCOPED_CAPABILITY QX_THREAD_ANNOTATION(scoped_lockable)
#define QX_GUARDED_BY(m) QX_THREAD_ANNOTATION(guarded_by(m))
#define QX_PT_GUARDED_BY(m) QX_THREAD_ANNOTATION(pt_guarded_by(m))
#define QX_REQUIRES(...) QX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QX_EXCLUDES(...) QX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define QX_ACQUIRE(...) QX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QX_RELEASE(...) QX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define QX_TRY_ACQUIRE(...) QX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define QX_RETURN_CAPABILITY(x) QX_THREAD_ANNOTATION(lock_returned(x))
#define QX_NO_THREAD_SAFETY_ANALYSIS QX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace qx {

// Mutex: std::mutex as a capability the analysis knows.
class QX_CAPABILITY("mutex") Mutex {
 public:
  void lock() QX_ACQUIRE() { mu_.lock(); }
  void unlock() QX_RELEASE() { mu_.unlock(); }
  bool try_lock() QX_TRY_ACQUIRE(true) { return mu_.try_lock(); }
  // native: the std::mutex itself, for a std::condition_variable's wait.
  std::mutex& native() QX_RETURN_CAPABILITY(this) { return mu_; }

 private:
  std::mutex mu_;
};

// MutexLock: holds a Mutex for its scope, as std::lock_guard does.
class QX_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mu) QX_ACQUIRE(mu) : mu_(mu) { mu_.lock(); }
  ~MutexLock() QX_RELEASE() { mu_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mu_;
};

}  // namespace qx
