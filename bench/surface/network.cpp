// The network interface library's surface floor. getNetworkInterfaces reads /proc/net/dev whole,
// asks the flags of every interface on one socket, keeps a table with an index by name and hands
// out the names, last-listed first; each query looks its name up in that table.
#include <jni.h>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "floor.h"

namespace {

// One row of /proc/net/dev; type and status point at string literals, so they outlive every
// rebuild of the table.
struct Interface {
  std::string name;
  const char* type;
  const char* status;
  long long inBytes, inPackets, inErrors, outBytes, outPackets, outErrors, collisions;
};

// The rows of the last readTable; getNetworkInterfaces fills it and every query reads it.
std::vector<Interface> table;
// The keys are views of the names stored in table, so this index is rebuilt only after the last
// push_back, since growing the vector moves the rows and their names.
std::unordered_map<std::string_view, const Interface*> byName;

// A prefix decides the type: "eth0" gives ETHERNET, "lo" LOOPBACK, "wlan0" UNSUPPORTED.
const char* typeOf(const char* name) {
  if (std::strncmp(name, "lo", 2) == 0) return "LOOPBACK";
  if (std::strncmp(name, "eth", 3) == 0) return "ETHERNET";
  if (std::strncmp(name, "tr", 2) == 0) return "TOKENRING";
  return "UNSUPPORTED";
}

const char* statusOf(int sock, const std::string& name) {
  ifreq request{};
  // At most IFNAMSIZ - 1 bytes are copied into the zeroed request, so the name stays
  // NUL-terminated; a failed ioctl is reported as UP_NOTRUNNING.
  std::memcpy(request.ifr_name, name.c_str(), name.size() < IFNAMSIZ ? name.size() : IFNAMSIZ - 1);
  if (::ioctl(sock, SIOCGIFFLAGS, &request) < 0) return "UP_NOTRUNNING";
  const int flags = request.ifr_flags;
  if ((flags & IFF_UP) && (flags & IFF_RUNNING)) return "UP_RUNNING";
  return flags & IFF_UP ? "UP_NOTRUNNING" : "DOWN";
}

bool readTable() {
  static surface::Buffer buf;
  if (!surface::readAll("/proc/net/dev", buf)) return false;
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  table.clear();
  // The first two lines of /proc/net/dev are column headers.
  const char* p = surface::nextLine(surface::nextLine(buf.data));
  for (; *p; p = surface::nextLine(p)) {
    while (*p == ' ') ++p;
    const char* colon = std::strchr(p, ':');
    Interface i;
    i.name.assign(p, static_cast<std::size_t>(colon - p));
    const char* q = colon + 1;
    // Only the first fourteen numbers after the colon are read: receive bytes, packets and errors
    // at 0 to 2, transmit bytes, packets and errors at 8 to 10, collisions at 13.
    long long v[14];
    for (long long& x : v) x = surface::number(q);
    i.inBytes = v[0];
    i.inPackets = v[1];
    i.inErrors = v[2];
    i.outBytes = v[8];
    i.outPackets = v[9];
    i.outErrors = v[10];
    i.collisions = v[13];
    i.type = typeOf(i.name.c_str());
    i.status = statusOf(sock, i.name);
    table.push_back(std::move(i));
  }
  ::close(sock);
  byName.clear();
  // emplace keeps the first row when a name appears twice.
  for (const Interface& i : table) byName.emplace(i.name, &i);
  return true;
}

// The name is looked up in the table of the last getNetworkInterfaces; before any such call the
// table is empty and every query finds nothing.
const Interface* find(JNIEnv* env, jstring name) {
  const char* chars = env->GetStringUTFChars(name, nullptr);
  const auto at = byName.find(std::string_view(chars));
  env->ReleaseStringUTFChars(name, chars);
  return at == byName.end() ? nullptr : at->second;
}

jlong counter(JNIEnv* env, jstring name, long long Interface::*field) {
  const Interface* i = find(env, name);
  // A name not in the table gives -1; text gives null for the same case.
  return i ? i->*field : -1;
}

jstring text(JNIEnv* env, jstring name, const char* Interface::*field) {
  const Interface* i = find(env, name);
  return i ? env->NewStringUTF(i->*field) : nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT jobjectArray JNICALL
Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getNetworkInterfaces(JNIEnv* env, jobject) {
  if (!readTable()) return nullptr;
  const jsize n = static_cast<jsize>(table.size());
  // The array is created with every slot holding the last row's name, and the loop overwrites
  // slots 1 onward from the end of the table: rows lo, eth0, eth1 give [eth1, eth0, lo]. With no
  // rows, there is no string to take the class from, so it is looked up by name.
  jstring first = n > 0 ? env->NewStringUTF(table[n - 1].name.c_str()) : nullptr;
  jclass stringClass = first ? env->GetObjectClass(first) : env->FindClass("java/lang/String");
  jobjectArray array = env->NewObjectArray(n, stringClass, first);
  for (jsize i = 1; i < n; ++i) {
    jstring s = env->NewStringUTF(table[n - 1 - i].name.c_str());
    env->SetObjectArrayElement(array, i, s);
    // Each string is stored in the array and its local reference dropped, so a long table does not
    // pile up local references.
    env->DeleteLocalRef(s);
  }
  return array;
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getType(
    JNIEnv* env, jobject, jstring name) {
  return text(env, name, &Interface::type);
}

JNIEXPORT jstring JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getStatus(
    JNIEnv* env, jobject, jstring name) {
  return text(env, name, &Interface::status);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPackets(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::inPackets);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInBytes(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::inBytes);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutBytes(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::outBytes);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getInPacketsErr(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::inErrors);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPackets(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::outPackets);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getOutPacketsErr(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::outErrors);
}

JNIEXPORT jlong JNICALL Java_com_halvex_zelmox_ep_providers_QZRNetworkInterface_getCollisions(
    JNIEnv* env, jobject, jstring name) {
  return counter(env, name, &Interface::collisions);
}

}  // extern "C"
