// The JNI helpers and the stand-in JNIEnv when memory runs out: a string that could not be made
// always comes with an OutOfMemoryError pending, wherever the allocation failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "allocation_failure.h"
#include "fake_jni.h"
#include "jni_support.h"

namespace {

using qzr::test::FakeJni;

TEST(NewString, OutOfMemoryAnywhereLeavesAnErrorPending) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;  // modified UTF-8
  };
  const Case cases[] = {
      {"ascii goes as it is", "eth0", "eth0"},
      // A supplementary character and an embedded NUL take the conversion's own buffer.
      {"supplementary", "a\xF0\x9F\x98\x80", "a\xED\xA0\xBD\xED\xB8\x80"},
      {"embedded NUL, long enough for the heap", std::string("x\0", 2) + std::string(40, 'y'),
       std::string("x\xC0\x80", 3) + std::string(40, 'y')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FakeJni> jni;  // a new one per run; it allocates nothing the countdown counts
    jstring s = nullptr;
    const long points = qzr::test::sweepAllocations(
        [&] {
          jni.emplace();
          s = qzr::jni::newString(jni->env(), c.bytes.data(), c.bytes.size());
        },
        [&](long n, bool failed) {
          if (failed) {
            EXPECT_EQ(s, nullptr) << "at " << n;
            EXPECT_EQ(jni->pendingException(), "java/lang/OutOfMemoryError") << "at " << n;
          } else {
            EXPECT_EQ(FakeJni::text(s), c.expected);
            EXPECT_FALSE(jni->exceptionPending());
          }
          EXPECT_EQ(jni->liveRefs(), s ? 1 : 0) << "at " << n;
        });
    EXPECT_GE(points, 1);
    std::printf("newString (%s): %ld failure points\n", c.name, points);
  }
}

// The stand-in's allocating calls fail as a JVM out of memory does; the others never do.
TEST(FakeJni, AllocatingCallsAskTheCountdown) {
  FakeJni jni;
  JNIEnv* env = jni.env();
  jni.allowClass("java/util/HashMap");
  jclass strings = env->FindClass("java/lang/String");
  jclass map = env->FindClass("java/util/HashMap");
  jmethodID init = env->GetMethodID(map, "<init>", "()V");
  // Runs one call with the next allocation failing; true when it met the failure and left an
  // OutOfMemoryError pending.
  auto outOfMemory = [&](auto call) {
    bool failed;
    {
      qzr::test::FailNthAllocation failing(1);
      call();
      failed = failing.failed();
    }
    const bool thrown = jni.pendingException() == "java/lang/OutOfMemoryError";
    jni.clearException();
    return failed && thrown;
  };
  EXPECT_TRUE(outOfMemory([&] { EXPECT_EQ(env->NewStringUTF("x"), nullptr); }));
  EXPECT_TRUE(outOfMemory([&] { EXPECT_EQ(env->NewByteArray(3), nullptr); }));
  EXPECT_TRUE(outOfMemory([&] { EXPECT_EQ(env->NewObjectArray(2, strings, nullptr), nullptr); }));
  EXPECT_TRUE(outOfMemory([&] { EXPECT_EQ(env->NewObject(map, init), nullptr); }));
  EXPECT_TRUE(outOfMemory([&] { EXPECT_EQ(env->NewObjectA(map, init, nullptr), nullptr); }));
  EXPECT_TRUE(outOfMemory([&] { EXPECT_LT(env->PushLocalFrame(4), 0); }));
  EXPECT_EQ(jni.framesPushed(), 0);
  jclass again = nullptr;
  EXPECT_FALSE(outOfMemory([&] { again = env->FindClass("java/lang/String"); }));
  EXPECT_NE(again, nullptr);
  for (jobject ref : {jobject(map), jobject(strings), jobject(again)}) env->DeleteLocalRef(ref);
  EXPECT_EQ(jni.liveRefs(), 0);
  // With memory, a frame takes the references made in it and hands one back.
  ASSERT_EQ(env->PushLocalFrame(4), 0);
  jstring kept = env->NewStringUTF("kept");
  env->NewStringUTF("dropped");
  EXPECT_EQ(jni.liveRefs(), 2);
  jobject back = env->PopLocalFrame(kept);
  EXPECT_EQ(FakeJni::text(back), "kept");
  EXPECT_EQ(jni.liveRefs(), 1);
  env->DeleteLocalRef(back);
  EXPECT_EQ(jni.liveRefs(), 0);
  EXPECT_TRUE(jni.misuse().empty());
}

// What a walk that fills a caller's TreeMap sees: Integer keys with their values, put answering
// the value it replaced, the calls made on each value, the map in the caller's field.
TEST(FakeJni, ModelsAMapOfRecords) {
  FakeJni jni;
  JNIEnv* env = jni.env();
  for (const char* c : {"java/util/TreeMap", "java/lang/Integer", "Record"}) jni.allowClass(c);
  jobject self = jni.instance("Owner");
  jclass mapClass = env->FindClass("java/util/TreeMap");
  jclass integerClass = env->FindClass("java/lang/Integer");
  jclass recordClass = env->FindClass("Record");
  jobject map = env->NewObject(mapClass, env->GetMethodID(mapClass, "<init>", "()V"));
  jmethodID put =
      env->GetMethodID(mapClass, "put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  jmethodID integerInit = env->GetMethodID(integerClass, "<init>", "(I)V");
  jmethodID recordInit = env->GetMethodID(recordClass, "<init>", "()V");
  jmethodID setName = env->GetMethodID(recordClass, "setName", "(Ljava/lang/String;)V");
  jmethodID setLoad = env->GetMethodID(recordClass, "setLoad", "(F)V");
  jmethodID setBoth = env->GetMethodID(recordClass, "setBoth", "(J[Ljava/lang/String;I)V");
  jclass ownerClass = env->GetObjectClass(self);
  env->SetObjectField(self, env->GetFieldID(ownerClass, "all", "Ljava/util/TreeMap;"), map);
  auto record = [&](jint key) {
    jvalue k;
    k.i = key;
    jobject value = env->NewObjectA(recordClass, recordInit, nullptr);
    jvalue entry[2];
    entry[0].l = env->NewObjectA(integerClass, integerInit, &k);
    entry[1].l = value;
    return std::make_pair(value, env->CallObjectMethodA(map, put, entry));
  };
  auto [second, none] = record(20);
  EXPECT_EQ(none, nullptr);
  jvalue name;
  name.l = env->NewStringUTF("b c");
  env->CallVoidMethodA(second, setName, &name);
  jvalue both[3];
  both[0].j = -5;
  both[1].l = nullptr;
  both[2].i = 7;
  env->CallVoidMethodA(second, setBoth, both);
  auto [first, none2] = record(3);
  EXPECT_EQ(none2, nullptr);
  jvalue load;
  load.f = 0.5f;
  env->CallVoidMethodA(first, setLoad, &load);
  auto [replacing, replaced] = record(3);
  EXPECT_EQ(replaced, first);
  EXPECT_NE(replacing, first);
  env->CallVoidMethodA(replacing, setLoad, &load);

  EXPECT_EQ(FakeJni::field(self, "all"), map);
  EXPECT_EQ(FakeJni::field(self, "other"), nullptr);
  EXPECT_EQ(FakeJni::mapSize(map), 2u);
  EXPECT_EQ(FakeJni::mapText(map), "3: setLoad=0.500000\n20: setName=b c setBoth=-5,<null>,7\n");
  EXPECT_TRUE(jni.misuse().empty());
}

}  // namespace
