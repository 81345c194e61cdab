# Functions the scripts share; sourced, never run on its own.

# Prints the home folder of the JDK to run, found as the build finds its JDK (cmake/QZRJni.cmake):
# JAVA_HOME, then the JDK that javac on the PATH belongs to, then the system's JVM folder, JDK 17
# first. Fails when none of them has a java launcher.
qzr_java_home() {
  local javac home
  if [ -n "${JAVA_HOME:-}" ] && [ -x "$JAVA_HOME/bin/java" ]; then
    echo "$JAVA_HOME"
    return
  fi
  if javac=$(command -v javac); then
    home=$(dirname "$(dirname "$(readlink -f "$javac")")")
    if [ -x "$home/bin/java" ]; then
      echo "$home"
      return
    fi
  fi
  for home in /usr/lib/jvm/java-17-openjdk-* /usr/lib/jvm/*; do
    if [ -x "$home/bin/java" ]; then
      echo "$home"
      return
    fi
  done
  echo "no JDK found: install openjdk-17-jdk-headless or set JAVA_HOME" >&2
  return 1
}
