package com.halvex.zelmox.ep.providers;

import java.util.Arrays;
import java.util.Locale;

/**
 * One getTotalSwapSpace call from Java beside the floor, a plain-C open/read/close of
 * /proc/meminfo called through JNI, measured alternately in the same JVM.
 */
public final class QZRMemoryBench {
    static {
        System.loadLibrary("QZRBenchMemoryFloor");
    }

    static native long readMeminfo();

    private static final int ROUNDS = 31;
    private static final int CALLS = 2000;

    public static void main(String[] args) {
        QZRMemory memory = new QZRMemory();
        double[] call = new double[ROUNDS];
        double[] floor = new double[ROUNDS];
        long sink = 0;
        for (int warm = 0; warm < 3; warm++) {
            for (int i = 0; i < CALLS; i++) sink += memory.getTotalSwapSpace() + readMeminfo();
        }
        for (int r = 0; r < ROUNDS; r++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += readMeminfo();
            long t1 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += memory.getTotalSwapSpace();
            long t2 = System.nanoTime();
            floor[r] = (t1 - t0) / (double) CALLS / 1000.0;
            call[r] = (t2 - t1) / (double) CALLS / 1000.0;
        }
        double c = median(call), f = median(floor);
        System.out.printf(Locale.ROOT, "%-52s %10s%n", "median of " + ROUNDS + " rounds of " + CALLS + " calls", "us/call");
        System.out.printf(Locale.ROOT, "%-52s %10.2f%n", "floor: open/read/close /proc/meminfo (C via JNI)", f);
        System.out.printf(Locale.ROOT, "%-52s %10.2f%n", "QZRMemory.getTotalSwapSpace() from Java", c);
        System.out.printf(Locale.ROOT, "%-52s %10.2f   (goal <= 1.20)%n", "ratio call / floor", c / f);
        if (sink == 42) System.out.println();
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
