#!/usr/bin/env bash
# The concurrency test reads the walks of the disk library from the trace, which needs level 2;
# level 3 would write a detail record for every interface, mount and disk of every call of
# several threads, gigabytes in a run.
export QZR_TRACE_LEVEL=2
exec "$@"
