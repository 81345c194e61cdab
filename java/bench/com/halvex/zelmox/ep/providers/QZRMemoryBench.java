package com.halvex.zelmox.ep.providers;

import java.util.Arrays;
import java.util.Locale;
import java.util.function.LongSupplier;

/**
 * One getTotalSwapSpace call from Java beside two floors, measured alternately in the same JVM:
 * the plain-C open/read/close of /proc/meminfo called through JNI, and the same call bound to the
 * surface floor (SurfaceFloor), which reads the file and answers with nothing else.
 */
public final class QZRMemoryBench {
    static {
        System.loadLibrary("QZRBenchMemoryFloor");
    }

    static native long readMeminfo();

    private static final int ROUNDS = 31;
    private static final int CALLS = 2000;

    /** One call, through whichever libraries the loader of this class binds. */
    static final class Call implements LongSupplier {
        private final QZRMemory memory = new QZRMemory();

        @Override
        public long getAsLong() {
            return memory.getTotalSwapSpace();
        }
    }

    public static void main(String[] args) throws Exception {
        LongSupplier memory = SurfaceFloor.ours(Call.class);
        LongSupplier surface = SurfaceFloor.round(Call.class);
        double[] call = new double[ROUNDS];
        double[] floor = new double[ROUNDS];
        double[] surfaceFloor = new double[ROUNDS];
        double[] ratio = new double[ROUNDS];
        long sink = 0;
        for (int warm = 0; warm < 3; warm++) {
            for (int i = 0; i < CALLS; i++) sink += memory.getAsLong() + readMeminfo();
            for (int i = 0; surface != null && i < CALLS; i++) sink += surface.getAsLong();
        }
        for (int r = 0; r < ROUNDS; r++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += readMeminfo();
            long t1 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += memory.getAsLong();
            long t2 = System.nanoTime();
            for (int i = 0; surface != null && i < CALLS; i++) sink += surface.getAsLong();
            long t3 = System.nanoTime();
            floor[r] = (t1 - t0) / (double) CALLS / 1000.0;
            call[r] = (t2 - t1) / (double) CALLS / 1000.0;
            surfaceFloor[r] = (t3 - t2) / (double) CALLS / 1000.0;
            ratio[r] = call[r] / surfaceFloor[r];
        }
        double c = median(call), f = median(floor), s = median(surfaceFloor);
        System.out.printf(Locale.ROOT, "%-52s %10s%n", "median of " + ROUNDS + " rounds of " + CALLS + " calls", "us/call");
        System.out.printf(Locale.ROOT, "%-52s %10.2f%n", "floor: open/read/close /proc/meminfo (C via JNI)", f);
        if (surface != null) {
            System.out.printf(Locale.ROOT, "%-52s %10.2f%n", "surface floor: the same call, the floor library", s);
        }
        System.out.printf(Locale.ROOT, "%-52s %10.2f%n", "QZRMemory.getTotalSwapSpace() from Java", c);
        System.out.printf(Locale.ROOT, "%-52s %10.2f   (goal <= 1.20)%n", "ratio call / floor", c / f);
        if (surface != null) {
            System.out.printf(Locale.ROOT, "%-52s %10.2f   (goal <= 1.15)%n", "ratio call / surface floor (median of the rounds')",
                    median(ratio));
        }
        if (sink == 42) System.out.println();
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
