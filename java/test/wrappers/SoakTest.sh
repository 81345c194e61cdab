#!/usr/bin/env bash
# The soak writes failures only, and to nowhere: millions of records would fill the disk. The Java
# heap is fixed and touched up front, so resident memory shows what the native side holds.
export QZR_TRACE_LEVEL=1 QZR_TRACE_FILE=/dev/null
export JAVA_TOOL_OPTIONS="-Xms256m -Xmx256m -XX:+AlwaysPreTouch"
exec "$@"
