// The least any reader of the process table must do: list /proc and, for every process, open,
// read to the end and close its command line, status and stat files and read its descriptor-2
// link.
#ifndef QZR_BENCH_PROCESS_FLOOR_H
#define QZR_BENCH_PROCESS_FLOOR_H

// Returns the number of process folders read.
int floorWalk();

#endif
