#include "genericList.h"

#include <cstdlib>
#include <jni.h>

#include "alloc.h"
#include "trace_support.h"

namespace {
// The list writes under the component "Common", not its library's: trace readers match on it.
constexpr qzr::trace::Site kSite{"Common", "Providers/common/genericList"};
}  // namespace

extern "C" JNIEXPORT GenericList* new_list(void (*dealloc)(void*)) {
  auto* list = static_cast<GenericList*>(qzr::mem::allocate(sizeof(GenericList)));
  if (!list) {
    QZR_TRACE_AS(kSite, "new_list", 0, "Exit. Could not allocate %d bytes. Returning NULL list.",
                 static_cast<int>(sizeof(GenericList)));
    return nullptr;
  }
  list->head = nullptr;
  list->count = 0;
  list->dealloc = dealloc;
  return list;
}

extern "C" JNIEXPORT int32_t add_elem(GenericList* list, void* elem) {
  if (!list) return -1;
  auto* node = static_cast<GenericElem*>(qzr::mem::allocate(sizeof(GenericElem)));
  if (!node) {
    QZR_TRACE_AS(kSite, "add_elem", 0, "Exit. Could not allocate %d bytes. Returning code -1.",
                 static_cast<int>(sizeof(GenericElem)));
    return -1;
  }
  node->data = elem;
  node->next = list->head;
  list->head = node;
  ++list->count;
  return 0;
}

// A null list is passed over, and a null release function leaves the elements to their owner.
extern "C" JNIEXPORT void delete_list(GenericList* list) {
  if (!list) return;
  GenericElem* node = list->head;
  while (node) {
    if (list->dealloc) list->dealloc(node->data);
    GenericElem* next = node->next;
    std::free(node);
    node = next;
  }
  std::free(list);
}
