#include "procargList.h"

#include <cstdlib>
#include <jni.h>

#include "alloc.h"

// A header with no nodes, or null when it cannot be allocated.
extern "C" JNIEXPORT RecordList* createList(void) {
  auto* list = static_cast<RecordList*>(qzr::mem::allocate(sizeof(RecordList)));
  if (!list) return nullptr;
  list->first = nullptr;
  list->recycle = nullptr;
  list->iterator = nullptr;
  initList(list);
  return list;
}

// Starts a new filling: the existing nodes are handed out again from the oldest on.
extern "C" JNIEXPORT void initList(RecordList* list) {
  if (!list) return;
  list->recycle = list->first;
  list->head = list->first;
  list->size = 0;
}

// Sets the cursor on the element handed out last.
extern "C" JNIEXPORT void initIterator(RecordList* list) {
  if (!list) return;
  list->iterator = list->recycle ? (list->head ? list->head->next : nullptr) : list->head;
}

extern "C" JNIEXPORT RecordElem* getHead(RecordList* list) { return list ? list->head : nullptr; }

// The element at the cursor, moving the cursor toward the first element handed out.
extern "C" JNIEXPORT RecordElem* getNext(RecordList* list) {
  if (!list || !list->iterator) return nullptr;
  RecordElem* elem = list->iterator;
  list->iterator = elem->next;
  return elem;
}

extern "C" JNIEXPORT int32_t getSize(RecordList* list) { return list ? list->size : -1; }

// Hands out the next element: an existing node while reusing, else a new zero-filled one.
extern "C" JNIEXPORT RecordElem* createElem(RecordList* list) {
  if (!list) return nullptr;
  RecordElem* elem;
  if (!list->head || !list->recycle) {
    elem = static_cast<RecordElem*>(qzr::mem::allocateZeroed(1, sizeof(RecordElem)));
    if (!elem) return nullptr;
    if (!list->head) {
      list->first = elem;
    } else {
      elem->next = list->head;
      list->head->prev = elem;
    }
    list->head = elem;
    list->recycle = nullptr;
  } else {
    elem = list->head;
    if (elem->prev) {
      list->head = elem->prev;
      list->recycle = elem->prev;
    } else {
      list->recycle = nullptr;  // the newest node: the list grows from here on
    }
  }
  ++list->size;
  return elem;
}

// The hook for clearing one record; nothing needs clearing.
extern "C" JNIEXPORT void resetData(RecordElem*) {}
