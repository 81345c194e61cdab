// Running out of memory anywhere in the process library: every run of an entry point with its
// Nth allocation failing (native, C++ and the JVM's, through one countdown) gives either the full
// answer or the failure value with its record, and the walk leaves an OutOfMemoryError pending
// once the map it fills is in the caller's field. Nothing may leak (LeakSanitizer) or crash.
//
// The trace capture of the test program counts into the same countdown: a run whose failing
// allocation was the capture's gives the full answer with that one record missing.
#include <gtest/gtest.h>

#include <jni.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "QZRProcess.h"
#include "alloc.h"
#include "allocation_failure.h"
#include "fake_jni.h"
#include "libQZRProcess.h"
#include "process_tree.h"
#include "test_support.h"

namespace {

using qzr::process::kGetProcessesName;
using qzr::process::kProcessSite;
using qzr::process::kSite;
using qzr::test::ProcessTree;
using qzr::test::ProcRoot;
using qzr::test::Record;
using qzr::test::TraceCapture;

// The stand-in JVM's bookkeeping goes around the countdown: it must neither fail nor move the
// count of the code under test.
template <class T>
using Raw = qzr::test::Uncounted<T>;
using RawString = std::basic_string<char, std::char_traits<char>, Raw<char>>;
template <class T>
using RawVector = std::vector<T, Raw<T>>;

// True when `got` is `full`, or `full` with exactly one record missing: a run whose failing
// allocation was the trace library's own (writing the record out, or capturing it).
bool oneRecordDropped(const std::vector<Record>& full, const std::vector<Record>& got) {
  if (got == full) return true;
  if (got.size() + 1 != full.size()) return false;
  std::size_t i = 0;
  while (i < got.size() && got[i] == full[i]) ++i;
  for (; i < got.size(); ++i) {
    if (!(got[i] == full[i + 1])) return false;
  }
  return true;
}

// A level 0 record of the reader's own that memory ran out.
bool isAllocationRecord(const Record& r, const char* function) {
  return r.level == 0 && r.function == function && r.component == kSite.component &&
         r.format.rfind("Could not allocate ", 0) == 0;
}

std::string text(const char* s) { return s ? s : "(null)"; }

// Sweeps a reader that hands out an allocated string: every run gives the string of a run
// without failures, or null with the reader's allocation record last. Returns the failure points.
long sweepString(const std::function<char*()>& call, const char* function) {
  TraceCapture capture;
  char* got = call();
  const std::string want = text(got);
  std::free(got);
  got = nullptr;
  const std::vector<Record> fullRecords = capture.records();
  return qzr::test::sweepAllocations(
      [&] {
        capture.clear();
        got = call();
      },
      [&](long n, bool failed) {
        const std::string answer = text(got);
        std::free(got);
        got = nullptr;
        const std::vector<Record> recs = capture.records();
        if (!failed) {
          EXPECT_EQ(answer, want) << n;
          EXPECT_EQ(recs, fullRecords) << n;
        } else if (!(answer == want && oneRecordDropped(fullRecords, recs))) {
          EXPECT_EQ(answer, "(null)") << n;
          ASSERT_FALSE(recs.empty()) << n;
          EXPECT_TRUE(isAllocationRecord(recs.back(), function)) << n << " " << recs.back();
        }
      });
}

// The process fixture's readers, each with a case that allocates most: a command line with NUL
// runs and bytes outside UTF-8 (401), a link and an unreadable link (401, 2), both pieces of
// an argument string.
TEST(AllocationSweep, StringReaders) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  const std::string big = std::string(5000, 'x') + '\0' + std::string(300, 'y');
  qzr::test::TempDir dir;
  dir.write("proc/9/cmdline", big);
  struct {
    const char* name;
    std::function<char*()> call;
    const char* function;
  } cases[] = {
      {"getCmdLine(401)", [] { return getCmdLine(401); }, "getCmdLine"},
      {"getTerminal(401)", [] { return getTerminal(401); }, "getTerminal"},
      {"getTerminal(2)", [] { return getTerminal(2); }, "getTerminal"},
      {"extractArgument(0)", [] { return extractArgument("ls -l /tmp", 0); }, "extractArgument"},
      {"extractArgument(1)", [] { return extractArgument("ls -l /tmp", 1); }, "extractArgument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long points = sweepString(c.call, c.function);
    std::printf("%s: %ld failure points\n", c.name, points);
    EXPECT_GE(points, 1);
  }
  // A command line that outgrows the first read: the read buffer, its growth, the result.
  ProcRoot other(dir.path());
  const long points = sweepString([] { return getCmdLine(9); }, "getCmdLine");
  std::printf("getCmdLine(long): %ld failure points\n", points);
  EXPECT_GE(points, 3);
}

// getData keeps its fallbacks when memory runs out: the command line gives way to the status
// name (with getCmdLine's record), a copy that cannot be made leaves its place null. It never
// fails the call for that, and never leaks.
TEST(AllocationSweep, GetDataFallsBack) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  for (int32_t pid : {401, 600, 2}) {
    SCOPED_TRACE(pid);
    struct Places {
      char *name = nullptr, *basename = nullptr, *arguments = nullptr, *terminal = nullptr;
      char state = 0;
      int32_t ppid = 0, uid = 0, gid = 0, euid = 0, egid = 0, memUsed = 0;
      int32_t result = 7;
      void read(int32_t pid) {
        result = getData(pid, &name, &basename, &arguments, &terminal, &state, &ppid, &uid, &gid,
                         &euid, &egid, &memUsed);
      }
      std::vector<std::string> take() {
        std::vector<std::string> out = {text(name), text(basename), text(arguments),
                                        text(terminal)};
        for (char* p : {name, basename, arguments, terminal}) std::free(p);
        name = basename = arguments = terminal = nullptr;
        return out;
      }
    } places, full;
    full.read(pid);
    const std::vector<std::string> want = full.take();
    const long points = qzr::test::sweepAllocations(
        [&] { places.read(pid); },
        [&](long n, bool) {
          EXPECT_EQ(places.result, 0) << n;
          const std::vector<std::string> got = places.take();
          for (std::size_t i = 0; i < got.size(); ++i) {
            const bool fallback = got[i] == "(null)" || ((i == 0 || i == 2) && got[i] == want[1]);
            EXPECT_TRUE(got[i] == want[i] || fallback) << n << " place " << i << ": " << got[i];
          }
          EXPECT_EQ(places.state, full.state);
          EXPECT_EQ(places.memUsed, full.memUsed);
        });
    std::printf("getData(%d): %ld failure points\n", static_cast<int>(pid), points);
    EXPECT_GE(points, 4);
  }
}

// The walk itself: it goes through, or it stops with -2 once a process's strings could not all
// be made, without that process's detail record (the Java face writes the walk's record).
TEST(AllocationSweep, WalkStopsShort) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  TraceCapture capture;
  struct Count {
    int n = 0;
    static bool visit(void* context, const qzr::process::ProcessValues&) {
      ++static_cast<Count*>(context)->n;
      return true;
    }
  } count;
  ASSERT_EQ(qzr::process::walkProcesses(512000, 1000, Count::visit, &count), 0);
  ASSERT_EQ(count.n, 6);
  const std::vector<Record> fullRecords = capture.records();
  int result = 0;
  const long points = qzr::test::sweepAllocations(
      [&] {
        capture.clear();
        count.n = 0;
        result = qzr::process::walkProcesses(512000, 1000, Count::visit, &count);
      },
      [&](long n, bool failed) {
        const std::vector<Record> recs = capture.records();
        if (!failed || (result == 0 && oneRecordDropped(fullRecords, recs))) {
          EXPECT_EQ(result, 0) << n;
          EXPECT_EQ(count.n, 6) << n;
          return;
        }
        EXPECT_EQ(result, -2) << n;
        EXPECT_LT(count.n, 6) << n;
        // The detail record of the process being read is not written.
        int details = 0;
        for (const Record& r : recs) details += r.component == kProcessSite.component;
        EXPECT_EQ(details, count.n) << n;
      });
  std::printf("walkProcesses: %ld failure points\n", points);
  EXPECT_GE(points, 6 * 4);
}

// ---- the Java face

// A JVM for the walk, standing in through its own JNIEnv: the classes and members the walk uses,
// a map per TreeMap, ProcData records that keep what their setters got, frames of local
// references and one pending exception. The calls that allocate in a JVM (NewObject, NewObjectA,
// NewStringUTF, PushLocalFrame, ThrowNew) fail on the allocation countdown as a JVM out of
// memory does: null, an OutOfMemoryError pending. Any call but a release made while an exception
// is pending is a misuse, and so is a frame left pushed.
class WalkJvm {
 public:
  static constexpr const char* kSetterNames[14] = {
      "setPid",   "setName", "setBasename", "setArguments", "setTerminal",
      "setStatus", "setPpid", "setTty",     "setUid",       "setGid",
      "setEgid",  "setEuid", "setPercentProcessorTime",     "setMemUsed"};

  struct Obj {
    enum Kind { Class, Self, Map, Integer, ProcData, String } kind;
    Obj(Kind k, RawString t) : kind(k), text(std::move(t)) {}
    RawString text;  // a class's name, a string's bytes
    int32_t value = 0;
    std::map<int32_t, Obj*, std::less<>, Raw<std::pair<const int32_t, Obj*>>> entries;
    RawVector<RawString> set;  // a record's setter calls, as "name=value"
    Obj* processes = nullptr;
  };

  WalkJvm() {
    table_.FindClass = findClass;
    table_.GetMethodID = getMethodID;
    table_.NewObject = newObject;
    table_.NewObjectV = newObjectV;
    table_.NewObjectA = newObjectA;
    table_.GetObjectClass = getObjectClass;
    table_.GetFieldID = getFieldID;
    table_.SetObjectField = setObjectField;
    table_.CallObjectMethodA = callObjectMethodA;
    table_.CallVoidMethodA = callVoidMethodA;
    table_.NewStringUTF = newStringUTF;
    table_.PushLocalFrame = pushLocalFrame;
    table_.PopLocalFrame = popLocalFrame;
    table_.DeleteLocalRef = deleteLocalRef;
    table_.ExceptionCheck = exceptionCheck;
    table_.ThrowNew = throwNew;
    env_.functions = &table_;
    env_.owner = this;
    self_ = make(Obj{Obj::Self, {}});
    before_ = make(Obj{Obj::Map, {}});
    self_->processes = before_;
  }

  JNIEnv* env() { return &env_; }
  jobject self() { return reinterpret_cast<jobject>(self_); }
  Obj* processes() const { return self_->processes; }
  bool unchanged() const { return self_->processes == before_; }
  std::string pending() const { return {pending_.data(), pending_.size()}; }
  void reset() {
    pending_.clear();
    self_->processes = before_;
    misuse_ = 0;
  }
  int misuse() const { return misuse_; }
  int frames() const { return frames_; }

  // The map as text: one line per process, its setters in the order they were called.
  static std::string show(const Obj* map) {
    std::string out;
    for (const auto& [pid, record] : map->entries) {
      out += std::to_string(pid) + ":";
      for (const RawString& s : record->set) out.append(" ").append(s.data(), s.size());
      out += "\n";
    }
    return out;
  }

 private:
  struct Env : JNIEnv_ {
    WalkJvm* owner;
  };
  static WalkJvm& of(JNIEnv* env) { return *static_cast<Env*>(env)->owner; }
  static Obj* obj(jobject o) { return static_cast<Obj*>(static_cast<void*>(o)); }
  template <class T>
  static T ref(Obj* o) {
    return reinterpret_cast<T>(o);
  }

  Obj* make(Obj o) {
    objects_.push_back(std::move(o));
    return &objects_.back();
  }
  // Notes a call; false when it is made with an exception pending.
  bool enter() {
    if (pending_.empty()) return true;
    ++misuse_;
    return false;
  }
  // False when the allocation is to fail: an OutOfMemoryError is pending then.
  bool allocate() {
    if (!qzr::mem::shouldFail()) return true;
    pending_ = "java/lang/OutOfMemoryError";
    return false;
  }
  int setter(jmethodID m) const {
    const auto i = reinterpret_cast<std::intptr_t>(m) - 100;
    return i >= 0 && i < 14 ? static_cast<int>(i) : -1;
  }

  static jclass JNICALL findClass(JNIEnv* env, const char* name) {
    WalkJvm& j = of(env);
    if (!j.enter()) return nullptr;
    static const char* const known[] = {"java/util/TreeMap", "java/lang/Integer",
                                        "com/halvex/zelmox/ep/providers/ProcData",
                                        "java/lang/OutOfMemoryError"};
    for (const char* k : known) {
      if (std::strcmp(k, name) == 0) return ref<jclass>(j.make(Obj{Obj::Class, name}));
    }
    j.pending_ = "java/lang/NoClassDefFoundError";
    return nullptr;
  }
  static jmethodID JNICALL getMethodID(JNIEnv* env, jclass cls, const char* name,
                                       const char* sig) {
    WalkJvm& j = of(env);
    if (!j.enter()) return nullptr;
    // No counted allocation here: the views stand in for strings.
    const std::string_view c(obj(cls)->text.data(), obj(cls)->text.size());
    const std::string_view n(name), s(sig);
    if (n == "<init>") {
      if ((c == "java/util/TreeMap" && s == "()V") || (c == "java/lang/Integer" && s == "(I)V") ||
          (c == "com/halvex/zelmox/ep/providers/ProcData" && s == "()V")) {
        return reinterpret_cast<jmethodID>(std::intptr_t{1});
      }
    } else if (c == "java/util/TreeMap" && n == "put") {
      return reinterpret_cast<jmethodID>(std::intptr_t{2});
    } else if (c == "com/halvex/zelmox/ep/providers/ProcData") {
      for (int i = 0; i < 14; ++i) {
        if (n == kSetterNames[i]) return reinterpret_cast<jmethodID>(std::intptr_t{100} + i);
      }
    }
    j.pending_ = "java/lang/NoSuchMethodError";
    return nullptr;
  }
  static jobject make(JNIEnv* env, jclass cls, const jvalue* args) {
    WalkJvm& j = of(env);
    if (!j.enter() || !j.allocate()) return nullptr;
    const RawString& c = obj(cls)->text;
    Obj o{c == "java/util/TreeMap" ? Obj::Map : c == "java/lang/Integer" ? Obj::Integer
                                                                          : Obj::ProcData,
          {}};
    if (o.kind == Obj::Integer) o.value = args[0].i;
    return ref<jobject>(j.make(std::move(o)));
  }
  static jobject JNICALL newObject(JNIEnv* env, jclass cls, jmethodID, ...) {
    return make(env, cls, nullptr);  // only the TreeMap, whose constructor takes nothing
  }
  static jobject JNICALL newObjectV(JNIEnv* env, jclass cls, jmethodID, va_list) {
    return make(env, cls, nullptr);  // JNIEnv_::NewObject comes here
  }
  static jobject JNICALL newObjectA(JNIEnv* env, jclass cls, jmethodID, const jvalue* args) {
    return make(env, cls, args);
  }
  static jclass JNICALL getObjectClass(JNIEnv* env, jobject) {
    WalkJvm& j = of(env);
    if (!j.enter()) return nullptr;
    return ref<jclass>(j.make(Obj{Obj::Class, "com/halvex/zelmox/ep/providers/QZRProcess"}));
  }
  static jfieldID JNICALL getFieldID(JNIEnv* env, jclass, const char* name, const char* sig) {
    WalkJvm& j = of(env);
    if (!j.enter()) return nullptr;
    if (std::strcmp(name, "processes") == 0 && std::strcmp(sig, "Ljava/util/TreeMap;") == 0) {
      return reinterpret_cast<jfieldID>(std::intptr_t{1});
    }
    j.pending_ = "java/lang/NoSuchFieldError";
    return nullptr;
  }
  static void JNICALL setObjectField(JNIEnv* env, jobject o, jfieldID, jobject value) {
    if (of(env).enter()) obj(o)->processes = obj(value);
  }
  static jobject JNICALL callObjectMethodA(JNIEnv* env, jobject map, jmethodID,
                                           const jvalue* args) {
    if (of(env).enter()) obj(map)->entries[obj(args[0].l)->value] = obj(args[1].l);
    return nullptr;
  }
  static void JNICALL callVoidMethodA(JNIEnv* env, jobject record, jmethodID m,
                                      const jvalue* args) {
    WalkJvm& j = of(env);
    const int i = j.setter(m);
    if (!j.enter() || i < 0) return;
    RawString entry(kSetterNames[i]);
    entry += '=';
    char buf[64];
    if (i == 12) {
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(args[0].f));
      entry += buf;
    } else if (i >= 1 && i <= 5) {
      const Obj* s = obj(args[0].l);
      entry += s ? '"' + s->text + '"' : RawString("null");
    } else {
      std::snprintf(buf, sizeof buf, "%d", static_cast<int>(args[0].i));
      entry += buf;
    }
    obj(record)->set.push_back(std::move(entry));
  }
  static jstring JNICALL newStringUTF(JNIEnv* env, const char* bytes) {
    WalkJvm& j = of(env);
    if (!j.enter() || !j.allocate()) return nullptr;
    return ref<jstring>(j.make(Obj{Obj::String, bytes}));
  }
  static jint JNICALL pushLocalFrame(JNIEnv* env, jint) {
    WalkJvm& j = of(env);
    if (!j.enter() || !j.allocate()) return JNI_ENOMEM;
    ++j.frames_;
    return 0;
  }
  static jobject JNICALL popLocalFrame(JNIEnv* env, jobject) {
    --of(env).frames_;  // allowed with an exception pending
    return nullptr;
  }
  static void JNICALL deleteLocalRef(JNIEnv*, jobject) {}
  static jboolean JNICALL exceptionCheck(JNIEnv* env) {
    return of(env).pending_.empty() ? JNI_FALSE : JNI_TRUE;
  }
  static jint JNICALL throwNew(JNIEnv* env, jclass cls, const char*) {
    WalkJvm& j = of(env);
    if (!j.enter()) return -1;
    // A JVM that cannot make the exception leaves an OutOfMemoryError pending all the same.
    j.pending_ = j.allocate() ? obj(cls)->text : RawString("java/lang/OutOfMemoryError");
    return 0;
  }

  JNINativeInterface_ table_{};
  Env env_;
  std::deque<Obj, Raw<Obj>> objects_;
  Obj* self_;
  Obj* before_;
  RawString pending_;
  int misuse_ = 0;
  int frames_ = 0;
};

// getProcesses over the fixture tree: the whole map with nothing pending, or an OutOfMemoryError
// pending with the walk's level 0 record last, and the map in the field (or the field as it was
// when not even the map could be made). Never a partial map with nothing pending.
TEST(AllocationSweep, GetProcessesLeavesOutOfMemoryErrorPending) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  WalkJvm jvm;
  TraceCapture capture;
  Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses(jvm.env(), jvm.self());
  ASSERT_EQ(jvm.pending(), "");
  ASSERT_FALSE(jvm.unchanged());
  const std::string full = WalkJvm::show(jvm.processes());
  const std::vector<Record> fullRecords = capture.records();
  EXPECT_EQ(jvm.processes()->entries.size(), 6u) << full;
  EXPECT_NE(full.find("315: setPid=315 setName=\"defunct\" setBasename=\"defunct\" "
                      "setArguments=\"\" setTerminal=\"\" setStatus=\"Zombie\" setPpid=1 "
                      "setTty=315 setUid=1000 setGid=1000 setEgid=1000 setEuid=1000 "
                      "setPercentProcessorTime=25600 setMemUsed=0\n"),
            std::string::npos)
      << full;

  const long points = qzr::test::sweepAllocations(
      [&] {
        jvm.reset();
        capture.clear();
        Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses(jvm.env(), jvm.self());
      },
      [&](long n, bool failed) {
        EXPECT_EQ(jvm.misuse(), 0) << n;
        EXPECT_EQ(jvm.frames(), 0) << n;
        const std::vector<Record> recs = capture.records();
        const std::string got = jvm.unchanged() ? "" : WalkJvm::show(jvm.processes());
        if (!failed || (jvm.pending().empty() && got == full)) {
          EXPECT_EQ(jvm.pending(), "") << n;
          EXPECT_EQ(got, full) << n;
          EXPECT_TRUE(oneRecordDropped(fullRecords, recs)) << n;
          return;
        }
        EXPECT_EQ(jvm.pending(), "java/lang/OutOfMemoryError") << n;
        ASSERT_FALSE(recs.empty()) << n;
        const Record& last = recs.back();
        EXPECT_EQ(last.level, 0) << n;
        EXPECT_EQ(last.function, kGetProcessesName) << n;
        if (jvm.unchanged()) {
          EXPECT_EQ(last.text, "Failed to create the TreeMap for the processes") << n;
        } else {
          EXPECT_EQ(last.text, "Out of memory: the map of the processes is incomplete") << n;
          // What the map holds is a part of the whole: every record whose last setter ran is one
          // of the whole map's.
          EXPECT_LT(got.size(), full.size()) << n;
          for (std::size_t at = 0, end; (end = got.find('\n', at)) != std::string::npos;
               at = end + 1) {
            const std::string line = got.substr(at, end + 1 - at);
            if (line.find("setMemUsed=") == std::string::npos) continue;
            EXPECT_NE(full.find(line), std::string::npos) << n << ": " << line;
          }
        }
      });
  std::printf("getProcesses: %ld failure points\n", points);
  EXPECT_GE(points, 6 * 9);
}

// ProcData.getTerminal: the link's target, or null with an OutOfMemoryError pending and a level 0
// record; never null with nothing pending.
TEST(AllocationSweep, JavaGetTerminal) {
  ProcessTree tree;
  ProcRoot root(tree.path());
  WalkJvm jvm;
  TraceCapture capture;
  for (jlong pid : {401, 2}) {
    SCOPED_TRACE(pid);
    jstring got = nullptr;
    const long points = qzr::test::sweepAllocations(
        [&] {
          jvm.reset();
          capture.clear();
          got = Java_com_halvex_zelmox_ep_providers_ProcData_getTerminal(jvm.env(), nullptr, pid);
        },
        [&](long n, bool failed) {
          const std::vector<Record> recs = capture.records();
          if (got) {
            EXPECT_EQ(jvm.pending(), "") << n;
            const auto* s = reinterpret_cast<const WalkJvm::Obj*>(static_cast<void*>(got));
            const std::string text(s->text.data(), s->text.size());
            EXPECT_EQ(text, pid == 2 ? "" : "/tmp/out \xef\xbf\xbd.log") << n;
            return;
          }
          EXPECT_TRUE(failed) << n;
          EXPECT_EQ(jvm.pending(), "java/lang/OutOfMemoryError") << n;
          ASSERT_FALSE(recs.empty()) << n;
          EXPECT_EQ(recs.back().level, 0) << n;
        });
    std::printf("ProcData.getTerminal(%d): %ld failure points\n", static_cast<int>(pid), points);
    EXPECT_GE(points, 2);
  }
}

}  // namespace
