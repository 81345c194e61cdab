// A singly linked list of opaque elements with a count and a release function for them. New
// elements go in front, so a walk from head yields them newest first.
#ifndef QZR_GENERIC_LIST_H
#define QZR_GENERIC_LIST_H

#include <cstdint>

extern "C" {

struct GenericElem {
  void* data;
  GenericElem* next;  // the element added just before this one; null at the oldest
};

struct GenericList {
  GenericElem* head;  // the newest element; null while empty
  int32_t count;
  void (*dealloc)(void*);
};

// A new empty list whose elements delete_list hands to `dealloc`; null when out of memory.
GenericList* new_list(void (*dealloc)(void*));
// Puts `elem` in front; 0, or -1 (list unchanged, the element still the caller's) when out of memory.
int32_t add_elem(GenericList* list, void* elem);
// Releases every element (newest first, each once), the nodes and the list.
void delete_list(GenericList* list);
}

#endif
