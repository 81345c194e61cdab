#!/usr/bin/env bash
# Runs the test command with failure records only: the test makes several million otherwise.
QZR_TRACE_LEVEL=1 exec "$@"
