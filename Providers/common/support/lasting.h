// Process-wide state that lives until the process ends: built in static storage on first use and
// never destroyed. A namespace-scope object with a constructor or destructor would make the
// library run code of its own at load (and at unload, to destroy it); this runs nothing then, and
// the first use is made safe between threads by the language's rule for local statics.
#ifndef QZR_LASTING_H
#define QZR_LASTING_H

#include <new>

namespace qzr {

// The one object of type T of this library. Each T names one piece of state.
template <class T>
T& lasting() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const object = new (storage) T;
  return *object;
}

}  // namespace qzr

#endif
