package com.halvex.zelmox.ep.snapshot;

import java.io.PrintStream;
import java.util.ArrayList;
import java.util.List;

/**
 * Prints what the provider libraries report about this machine, one section a resource.
 *
 * <pre>
 * Snapshot [--files PATH...] [--disks]
 * </pre>
 */
public final class Snapshot {
    /** The sections in the order they print. */
    private static final List<Section> SECTIONS = List.of(
            new MemorySection(), new ProcessSection(), new NetworkSection(), new FileSystemSection(),
            new FileSection(), new DiskSection());

    private Snapshot() {}

    public static void main(String[] args) throws Exception {
        List<String> files = new ArrayList<>();
        boolean disks = false;
        boolean inFiles = false;
        for (String a : args) {
            if (a.equals("--files")) {
                inFiles = true;
            } else if (a.equals("--disks")) {
                disks = true;
                inFiles = false;
            } else if (inFiles) {
                files.add(a);
            } else {
                System.err.println("usage: Snapshot [--files PATH...] [--disks]");
                System.exit(2);
            }
        }
        Section.Options options = new Section.Options(files, disks);
        PrintStream out = System.out;
        boolean failed = false;
        for (Section section : SECTIONS) {
            if (!section.wanted(options)) continue;
            out.println("== " + section.title() + " ==");
            try {
                section.print(out, options);
            } catch (Exception | UnsatisfiedLinkError e) {
                out.println("  (failed: " + e + ")");
                failed = true;
            }
            out.println();
        }
        if (failed) System.exit(1);
    }
}
