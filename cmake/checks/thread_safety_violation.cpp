// Compiled by the ctest thread_safety_analysis, which passes only when the compiler refuses the
// unguarded write below: the annotations of common/thread_safety.hpp are live, not empty.
#include "common/guarded.hpp"
#include "common/thread_safety.hpp"

struct Counter {
  qx::Mutex mu;
  int hits QX_GUARDED_BY(mu) = 0;
  void guarded() {
    qx::MutexLock lock(mu);
    ++hits;
  }
  void unguarded() { ++hits; }
};

int main() {
  Counter c;
  c.guarded();
  c.unguarded();
  qx::Guarded<int> g;
  return g.with([](int& v) { return ++v; });
}
