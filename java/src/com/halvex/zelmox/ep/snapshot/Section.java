package com.halvex.zelmox.ep.snapshot;

import java.io.PrintStream;
import java.util.List;

/** One part of the snapshot: a resource and what its provider reports about it. */
public interface Section {
    String title();

    /** Whether the section runs for these command-line options (most always do). */
    default boolean wanted(Options options) {
        return true;
    }

    void print(PrintStream out, Options options) throws Exception;

    /** The command line: flags such as --disks, and --files with the paths that follow it. */
    final class Options {
        public final List<String> files;
        public final boolean disks;

        public Options(List<String> files, boolean disks) {
            this.files = List.copyOf(files);
            this.disks = disks;
        }
    }
}
