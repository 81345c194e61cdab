// The reusable record list as the disk library carries it: the list itself is tested with its
// 52-byte build; here, what differs in this one, the 340-byte records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "procargList.h"

namespace {

static_assert(sizeof(RecordElem::data) == 340);

bool allZero(const RecordElem* e) {
  for (unsigned char b : e->data) {
    if (b != 0) return false;
  }
  return true;
}

TEST(DiskRecordList, RecordsAre340BytesZeroFilledAndKeptWholeOnReuse) {
  RecordList* list = createList();
  ASSERT_NE(list, nullptr);
  RecordElem* first = createElem(list);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(allZero(first));
  std::memset(first->data, 0xA1, sizeof first->data);
  first->data[339] = 0x5A;
  initList(list);
  EXPECT_EQ(createElem(list), first);
  EXPECT_EQ(first->data[0], 0xA1);
  EXPECT_EQ(first->data[339], 0x5A);
  RecordElem* fresh = createElem(list);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(allZero(fresh));
  EXPECT_EQ(getSize(list), 2);
  // The list frees nothing by design; the test gives its nodes back so leak checks stay quiet.
  std::free(fresh);
  std::free(first);
  std::free(list);
}

}  // namespace
