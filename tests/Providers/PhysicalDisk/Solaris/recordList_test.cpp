// The reusable record list as the disk library carries it, with its 340-byte records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "procargList.h"

namespace {

static_assert(sizeof(RecordElem::data) == 340);

std::vector<RecordElem*> iteration(RecordList* list) {
  std::vector<RecordElem*> out;
  initIterator(list);
  while (RecordElem* e = getNext(list)) out.push_back(e);
  return out;
}

// The list frees nothing by design; a test gives its nodes back so leak checks stay quiet.
void release(RecordList* list) {
  RecordElem* e = list->first;
  while (e) {
    RecordElem* newer = e->prev;
    std::free(e);
    e = newer;
  }
  std::free(list);
}

bool allZero(const RecordElem* e) {
  for (unsigned char b : e->data) {
    if (b != 0) return false;
  }
  return true;
}

TEST(DiskRecordList, NullListGivesItsStatedResults) {
  EXPECT_EQ(getSize(nullptr), -1);
  EXPECT_EQ(getHead(nullptr), nullptr);
  EXPECT_EQ(getNext(nullptr), nullptr);
  EXPECT_EQ(createElem(nullptr), nullptr);
  initList(nullptr);
  initIterator(nullptr);
  resetData(nullptr);
}

// The worked example: three nodes, a reset, and a refill that reuses them and then grows.
TEST(DiskRecordList, ReusesItsNodesOldestFirstThenGrows) {
  RecordList* list = createList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(getSize(list), 0);
  EXPECT_EQ(getHead(list), nullptr);
  EXPECT_TRUE(iteration(list).empty());

  RecordElem* n1 = createElem(list);
  RecordElem* n2 = createElem(list);
  RecordElem* n3 = createElem(list);
  ASSERT_TRUE(n1 && n2 && n3);
  for (RecordElem* e : {n1, n2, n3}) EXPECT_TRUE(allZero(e));
  std::memset(n1->data, 0xA1, sizeof n1->data);
  n1->data[339] = 0x5A;
  EXPECT_EQ(getHead(list), n3);
  EXPECT_EQ(getSize(list), 3);
  EXPECT_EQ(iteration(list), (std::vector<RecordElem*>{n3, n2, n1}));

  initList(list);
  EXPECT_EQ(getSize(list), 0);
  EXPECT_TRUE(iteration(list).empty());
  EXPECT_EQ(getHead(list), n1);  // the next node to hand out, not an element

  EXPECT_EQ(createElem(list), n1);
  EXPECT_EQ(n1->data[0], 0xA1);  // kept as its last user wrote it
  EXPECT_EQ(n1->data[339], 0x5A);
  EXPECT_EQ(getHead(list), n2);
  EXPECT_EQ(iteration(list), (std::vector<RecordElem*>{n1}));
  EXPECT_EQ(createElem(list), n2);
  EXPECT_EQ(createElem(list), n3);
  EXPECT_EQ(getHead(list), n3);
  EXPECT_EQ(iteration(list), (std::vector<RecordElem*>{n3, n2, n1}));
  RecordElem* n4 = createElem(list);
  ASSERT_NE(n4, nullptr);
  EXPECT_TRUE(allZero(n4));
  EXPECT_EQ(getSize(list), 4);
  EXPECT_EQ(iteration(list), (std::vector<RecordElem*>{n4, n3, n2, n1}));
  release(list);
}

TEST(DiskRecordList, OneNodeRefilledWithTwo) {
  RecordList* list = createList();
  RecordElem* old = createElem(list);
  initList(list);
  EXPECT_EQ(createElem(list), old);
  RecordElem* fresh = createElem(list);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(iteration(list), (std::vector<RecordElem*>{fresh, old}));
  release(list);
}

}  // namespace
