// The Java face of the process library: the native methods of
// com.halvex.zelmox.ep.providers.QZRProcess and ProcData.
//
// getProcesses looks its classes, methods and field up once per call and keeps none of them
// afterwards (no global reference). Each process gets a frame of its own for its local references,
// so a table of any size stays within the JVM's local capacity. After every call into Java the
// walk looks for a pending exception; when one is pending it stops at once, with no further JNI
// call, and the exception reaches the Java caller.
//
// The new map is in the caller's field before the first process is read, so a walk that runs
// out of memory (native or in the JVM) leaves an OutOfMemoryError pending and writes its level 0
// record: the caller never takes the part it got for the whole table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "QZRProcess.h"
#include "jni_support.h"
#include "libQZRProcess.h"

namespace {

using qzr::jni::LocalFrame;
using qzr::jni::LocalRef;
using qzr::jni::newString;
using qzr::jni::pending;
using qzr::jni::throwOutOfMemory;
using qzr::process::kGetProcessesName;
using qzr::process::kSite;
using qzr::process::ProcessValues;

// The ProcData setters, in the order they are called.
enum Setter {
  kSetPid, kSetName, kSetBasename, kSetArguments, kSetTerminal, kSetStatus, kSetPpid, kSetTty,
  kSetUid, kSetGid, kSetEgid, kSetEuid, kSetPercentProcessorTime, kSetMemUsed, kSetterCount
};

struct SetterName {
  const char* name;
  const char* signature;
};

constexpr SetterName kSetters[kSetterCount] = {
    {"setPid", "(I)V"},
    {"setName", "(Ljava/lang/String;)V"},
    {"setBasename", "(Ljava/lang/String;)V"},
    {"setArguments", "(Ljava/lang/String;)V"},
    {"setTerminal", "(Ljava/lang/String;)V"},
    {"setStatus", "(Ljava/lang/String;)V"},
    {"setPpid", "(I)V"},
    {"setTty", "(I)V"},
    {"setUid", "(I)V"},
    {"setGid", "(I)V"},
    {"setEgid", "(I)V"},
    {"setEuid", "(I)V"},
    {"setPercentProcessorTime", "(F)V"},
    {"setMemUsed", "(I)V"},
};

// What the walk needs for each process, found once per call.
struct Walk {
  JNIEnv* env;
  jobject map;
  jmethodID put;
  jclass integerClass;
  jmethodID integerInit;
  jclass procDataClass;
  jmethodID procDataInit;
  jmethodID setters[kSetterCount];
  // The status words, made once per walk: the constant each getStatus word is, and its string.
  const char* words[6];
  jstring wordStrings[6];
  // Set when a JNI call that allocates failed (rather than a callback that threw).
  bool outOfMemory = false;

  bool shortOfMemory() {
    outOfMemory = true;
    return false;
  }

  jstring statusString(const char* word) const {
    for (int i = 0; i < 6; ++i) {
      if (words[i] == word) return wordStrings[i];
    }
    return wordStrings[5];  // not reached: every word is among them
  }
};

// Calls one setter; false when it threw.
bool callInt(const Walk& w, jobject record, Setter s, jint value) {
  jvalue arg;
  arg.i = value;
  w.env->CallVoidMethodA(record, w.setters[s], &arg);
  return !pending(w.env);
}

bool callFloat(const Walk& w, jobject record, Setter s, jfloat value) {
  jvalue arg;
  arg.f = value;
  w.env->CallVoidMethodA(record, w.setters[s], &arg);
  return !pending(w.env);
}

bool callString(const Walk& w, jobject record, Setter s, jstring value) {
  jvalue arg;
  arg.l = value;
  w.env->CallVoidMethodA(record, w.setters[s], &arg);
  return !pending(w.env);
}

// A Java string of the bytes through the modified UTF-8 conversion. Null when memory ran out,
// which marks the walk.
jstring javaString(Walk& w, const char* bytes) {
  jstring s = newString(w.env, bytes ? bytes : "");
  if (!s) w.outOfMemory = true;
  return s;
}

// Makes the key and the record of one process, puts them into the map and fills the record.
// Every local reference made here dies with the frame.
bool addProcess(void* context, const ProcessValues& v) {
  Walk& w = *static_cast<Walk*>(context);
  JNIEnv* env = w.env;
  LocalFrame frame(env, 16);
  if (!frame.ok()) return w.shortOfMemory();

  jvalue pid;
  pid.i = v.pid;
  jobject key = env->NewObjectA(w.integerClass, w.integerInit, &pid);
  if (!key) return w.shortOfMemory();
  if (pending(env)) return false;  // the constructor threw
  jobject record = env->NewObjectA(w.procDataClass, w.procDataInit, nullptr);
  if (!record) return w.shortOfMemory();
  if (pending(env)) return false;
  jvalue entry[2];
  entry[0].l = key;
  entry[1].l = record;
  env->CallObjectMethodA(w.map, w.put, entry);  // what it returns is of no use
  if (pending(env)) return false;

  if (!callInt(w, record, kSetPid, v.pid)) return false;
  jstring name = javaString(w, v.name);
  if (!name || !callString(w, record, kSetName, name)) return false;
  jstring basename = javaString(w, v.basename);
  if (!basename || !callString(w, record, kSetBasename, basename)) return false;
  // The display name is mostly the command line itself: then one string serves both.
  const bool same = v.name && v.arguments && std::strcmp(v.name, v.arguments) == 0;
  jstring arguments = same ? name : javaString(w, v.arguments);
  if (!arguments || !callString(w, record, kSetArguments, arguments)) return false;
  jstring terminal = javaString(w, v.terminal);
  if (!terminal || !callString(w, record, kSetTerminal, terminal)) return false;
  return callString(w, record, kSetStatus, w.statusString(v.status)) &&
         callInt(w, record, kSetPpid, v.ppid) &&
         callInt(w, record, kSetTty, v.pid) && callInt(w, record, kSetUid, v.uid) &&
         callInt(w, record, kSetGid, v.gid) && callInt(w, record, kSetEgid, v.egid) &&
         callInt(w, record, kSetEuid, v.euid) &&
         callFloat(w, record, kSetPercentProcessorTime, v.procTime) &&
         callInt(w, record, kSetMemUsed, v.memUsed);
}

// Memory ran out after the new map was stored: the record, and an OutOfMemoryError pending (the
// JVM's own when a JNI call failed) so the caller knows the map is incomplete.
void incomplete(JNIEnv* env) {
  QZR_TRACE_AS(kSite, kGetProcessesName, 0,
               "Out of memory: the map of the processes is incomplete");
  throwOutOfMemory(env);
}

// The body of QZRProcess.getProcesses: its records carry the exported method's name.
void getProcesses(JNIEnv* env, jobject self) {
  const uint64_t jiffies = getSystemJiffies();
  const uint64_t uptime = getSystemUptime();

  // A lookup that fails leaves its exception pending for the Java caller.
  LocalRef<jclass> mapClass(env, env->FindClass("java/util/TreeMap"));
  jmethodID mapInit = mapClass ? env->GetMethodID(mapClass.get(), "<init>", "()V") : nullptr;
  LocalRef<jobject> map(env, mapInit ? env->NewObject(mapClass.get(), mapInit) : nullptr);
  if (!map || pending(env)) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0, "Failed to create the TreeMap for the processes");
    return;
  }
  LocalRef<jclass> integerClass(env, env->FindClass("java/lang/Integer"));
  jmethodID integerInit =
      integerClass ? env->GetMethodID(integerClass.get(), "<init>", "(I)V") : nullptr;
  if (!integerInit) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0, "Failed to lookup Integer class and method");
    return;
  }
  LocalRef<jclass> selfClass(env, env->GetObjectClass(self));
  jfieldID field = env->GetFieldID(selfClass.get(), "processes", "Ljava/util/TreeMap;");
  if (!field) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0, "Failed to lookup processes field id");
    return;
  }
  // From here on the caller sees the new map, however the walk ends.
  env->SetObjectField(self, field, map.get());

  Walk w{};
  w.env = env;
  w.map = map.get();
  w.put = env->GetMethodID(mapClass.get(), "put",
                           "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  if (!w.put) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0,
                 "Error finding the TreeMap.put(java.lang.Object, java.lang.Object) method");
    return;
  }
  LocalRef<jclass> procDataClass(env, env->FindClass("com/halvex/zelmox/ep/providers/ProcData"));
  if (!procDataClass) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0,
                 "Could not find com/halvex/zelmox/ep/providers/ProcData class");
    return;
  }
  w.procDataInit = env->GetMethodID(procDataClass.get(), "<init>", "()V");
  if (!w.procDataInit) {
    QZR_TRACE_AS(kSite, kGetProcessesName, 0,
                 "Could not find the method ID for ProcData constructor");
    return;
  }
  for (int s = 0; s < kSetterCount; ++s) {
    w.setters[s] = env->GetMethodID(procDataClass.get(), kSetters[s].name, kSetters[s].signature);
    if (!w.setters[s]) {
      QZR_TRACE_AS(kSite, kGetProcessesName, 0, "Could not find the method ID for ProcData.%s%s",
                   kSetters[s].name, kSetters[s].signature);
      return;
    }
  }
  const char* const letters = "RSTWZ?";
  for (int i = 0; i < 6; ++i) {
    w.words[i] = getStatus(letters[i]);
    w.wordStrings[i] = newString(env, w.words[i]);
    if (!w.wordStrings[i]) return incomplete(env);
  }
  w.integerClass = integerClass.get();
  w.integerInit = integerInit;
  w.procDataClass = procDataClass.get();

  const int walked = qzr::process::walkProcesses(uptime, jiffies, addProcess, &w);
  if (walked == -2 || w.outOfMemory) incomplete(env);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcess_getProcesses(JNIEnv* env,
                                                                                  jobject self) {
  try {
    getProcesses(env, self);
  } catch (...) {
    // Nothing here throws; should an allocation of the C++ library do so, the walk has ended
    // short like any other that ran out of memory.
    incomplete(env);
  }
}

// The processor count of the machine is not consulted.
JNIEXPORT jint JNICALL Java_com_halvex_zelmox_ep_providers_QZRProcess_getNumProcessors(JNIEnv*,
                                                                                      jobject) {
  return 1;
}

// The descriptor-2 target of the process whose ID is the low 32 bits of pid; an empty string
// when it cannot be read. Null only when memory runs out, with a level 0 record (getTerminal's
// own when the native copy failed) and an OutOfMemoryError pending.
JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_ProcData_getTerminal(JNIEnv* env,
                                                                                  jobject,
                                                                                  jlong pid) {
  char* terminal = getTerminal(static_cast<int32_t>(static_cast<uint32_t>(pid)));
  if (!terminal) {
    throwOutOfMemory(env);
    return nullptr;
  }
  jstring result = newString(env, terminal);
  std::free(terminal);
  if (!result) {
    QZR_TRACE_AS(kSite, "Java_com_halvex_zelmox_ep_providers_ProcData_getTerminal", 0,
                 "Could not make the Java string of the terminal.  Returning NULL.");
    throwOutOfMemory(env);
  }
  return result;
}

}  // extern "C"
