// A list of fixed-size records whose nodes are allocated once and handed out again after every
// reset: refilling a list of about the same length allocates nothing. The payload size is set
// per library (QZR_RECORD_SIZE: 52 bytes in the process library, 340 in the disk library).
#ifndef QZR_PROCARG_LIST_H
#define QZR_PROCARG_LIST_H

#include <cstdint>

#ifndef QZR_RECORD_SIZE
#error "QZR_RECORD_SIZE must be defined"
#endif

extern "C" {

struct RecordElem {
  unsigned char data[QZR_RECORD_SIZE];  // zero-filled when allocated, kept as written on reuse
  RecordElem* next;                     // the node allocated just before; null for the first
  RecordElem* prev;                     // the node allocated just after; null for the newest
};

struct RecordList {
  RecordElem* first;     // the oldest node; never changes once set
  RecordElem* recycle;   // while reusing: the next node to hand out again (== head); else null
  RecordElem* head;      // growing: the newest node; reusing: the next node to hand out
  RecordElem* iterator;  // the iteration cursor
  int32_t size;          // elements handed out since the last reset
};

RecordList* createList(void);
void initList(RecordList* list);
void initIterator(RecordList* list);
RecordElem* getHead(RecordList* list);
RecordElem* getNext(RecordList* list);
int32_t getSize(RecordList* list);
RecordElem* createElem(RecordList* list);
void resetData(RecordElem* elem);
}

#endif
