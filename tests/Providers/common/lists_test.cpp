// The two list modules: the generic list and the reusable record list.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "allocation_failure.h"
#include "genericList.h"
#include "procargList.h"
#include "test_support.h"

namespace {

// Records, in order, every element the generic list passes to its release function; shared by the
// tests, so each one clears it first.
std::vector<void*> released;
void remember(void* p) { released.push_back(p); }

// Follows next from head, so the vector shows the list front to back.
std::vector<void*> walk(const GenericList* list) {
  std::vector<void*> out;
  for (const GenericElem* e = list->head; e; e = e->next) out.push_back(e->data);
  return out;
}

// add_elem puts each element at the head, so the walk gives insertion order reversed, and
// delete_list releases elements in that same front-to-back order, the null element included.
TEST(GenericList, AddsInFrontAndReleasesNewestFirst) {
  int e1, e2, e3;
  released.clear();
  GenericList* list = new_list(remember);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->head, nullptr);
  EXPECT_EQ(add_elem(list, &e1), 0);
  EXPECT_EQ(add_elem(list, &e2), 0);
  EXPECT_EQ(add_elem(list, nullptr), 0);  // a null element is stored like any other
  EXPECT_EQ(add_elem(list, &e3), 0);
  EXPECT_EQ(list->count, 4);
  EXPECT_EQ(walk(list), (std::vector<void*>{&e3, nullptr, &e2, &e1}));
  delete_list(list);
  EXPECT_EQ(released, (std::vector<void*>{&e3, nullptr, &e2, &e1}));
}

TEST(GenericList, EmptyListReleasesNothing) {
  released.clear();
  delete_list(new_list(remember));
  EXPECT_TRUE(released.empty());
  // A null list makes add_elem fail with -1, and delete_list accepts null.
  EXPECT_EQ(add_elem(nullptr, &released), -1);
  delete_list(nullptr);
}

// The record list, through the worked example: nodes N1..N4 in the order of their allocation.
std::vector<RecordElem*> iterate(RecordList* list) {
  // initIterator must come before getNext; getNext's null result ends the loop, so an empty list
  // gives an empty vector.
  std::vector<RecordElem*> out;
  initIterator(list);
  while (RecordElem* e = getNext(list)) out.push_back(e);
  return out;
}

// Compares a node's data with a static zeroed buffer of QZR_RECORD_SIZE bytes, to show which nodes
// come freshly allocated.
bool zeroFilled(const RecordElem* e) {
  static const unsigned char zero[QZR_RECORD_SIZE] = {};
  return std::memcmp(e->data, zero, sizeof zero) == 0;
}

TEST(RecordList, HandsNodesOutAgainAfterAReset) {
  RecordList* list = createList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(getSize(list), 0);
  EXPECT_EQ(getHead(list), nullptr);
  EXPECT_TRUE(iterate(list).empty());

  RecordElem* n1 = createElem(list);
  RecordElem* n2 = createElem(list);
  RecordElem* n3 = createElem(list);
  ASSERT_TRUE(n1 && n2 && n3);
  EXPECT_TRUE(zeroFilled(n1) && zeroFilled(n2) && zeroFilled(n3));
  std::memset(n1->data, 0xA1, sizeof n1->data);
  EXPECT_EQ(getHead(list), n3);
  EXPECT_EQ(getSize(list), 3);
  EXPECT_EQ(iterate(list), (std::vector<RecordElem*>{n3, n2, n1}));

  // initList empties the list without freeing its nodes: size 0 and nothing to iterate, yet the
  // head still points at n1, the oldest node and the first to be handed out again.
  initList(list);
  EXPECT_EQ(getSize(list), 0);
  EXPECT_EQ(getHead(list), n1);  // a node of the earlier filling, not an element of this one
  EXPECT_TRUE(iterate(list).empty());

  // After a reset createElem reuses the kept nodes oldest first (n1, n2, n3) without clearing
  // their data, and getHead names the next node to reuse.
  EXPECT_EQ(createElem(list), n1);
  EXPECT_EQ(n1->data[0], 0xA1);  // reused as its last user left it
  EXPECT_EQ(getHead(list), n2);  // the next node to hand out
  EXPECT_EQ(iterate(list), (std::vector<RecordElem*>{n1}));
  EXPECT_EQ(createElem(list), n2);
  EXPECT_EQ(iterate(list), (std::vector<RecordElem*>{n2, n1}));
  EXPECT_EQ(createElem(list), n3);
  EXPECT_EQ(getHead(list), n3);
  EXPECT_EQ(iterate(list), (std::vector<RecordElem*>{n3, n2, n1}));
  // With no spare node left, createElem allocates a new, zero-filled one.
  RecordElem* n4 = createElem(list);
  ASSERT_NE(n4, nullptr);
  EXPECT_TRUE(zeroFilled(n4));
  EXPECT_EQ(getSize(list), 4);
  EXPECT_EQ(iterate(list), (std::vector<RecordElem*>{n4, n3, n2, n1}));
  // The test frees each node and the list itself with std::free.
  std::free(n4); std::free(n3); std::free(n2); std::free(n1); std::free(list);
}

// One spare node: the first createElem reuses it, the second must allocate.
TEST(RecordList, OneNodeRefilledWithTwo) {
  RecordList* list = createList();
  RecordElem* old = createElem(list);
  initList(list);
  EXPECT_EQ(createElem(list), old);
  RecordElem* fresh = createElem(list);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(iterate(list), (std::vector<RecordElem*>{fresh, old}));
  std::free(fresh); std::free(old); std::free(list);
}

// Out of memory, each list says so with its failure value and keeps what it held.
TEST(Lists, AllocationFailuresGiveTheFailureValue) {
  {
    // Inside each scope the next allocation fails.
    qzr::test::FailNthAllocation failing(1);
    EXPECT_EQ(new_list(remember), nullptr);
  }
  {
    qzr::test::FailNthAllocation failing(1);
    EXPECT_EQ(createList(), nullptr);
  }
  GenericList* list = new_list(nullptr);
  int e;
  ASSERT_EQ(add_elem(list, &e), 0);
  {
    qzr::test::FailNthAllocation failing(1);
    // The failed add leaves the list as it was, with its count still 1.
    EXPECT_EQ(add_elem(list, &e), -1);
    EXPECT_TRUE(failing.failed());
  }
  EXPECT_EQ(list->count, 1);
  delete_list(list);

  RecordList* records = createList();
  RecordElem* kept = createElem(records);
  {
    qzr::test::FailNthAllocation failing(1);
    // The failed createElem keeps the one element already on the list.
    EXPECT_EQ(createElem(records), nullptr);
    EXPECT_TRUE(failing.failed());
  }
  EXPECT_EQ(getSize(records), 1);
  EXPECT_EQ(iterate(records), (std::vector<RecordElem*>{kept}));
  std::free(kept);
  std::free(records);
}

// A null list gives -1 for size, null for each pointer result, and the void calls do nothing.
TEST(RecordList, NullListGivesItsStatedResults) {
  EXPECT_EQ(getSize(nullptr), -1);
  EXPECT_EQ(getHead(nullptr), nullptr);
  EXPECT_EQ(getNext(nullptr), nullptr);
  EXPECT_EQ(createElem(nullptr), nullptr);
  initList(nullptr);
  initIterator(nullptr);
  resetData(nullptr);
}

}  // namespace
