package com.halvex.zelmox.ep.providers;

import java.util.Arrays;
import java.util.Locale;

/**
 * One full round from Java (list the mounts, then ask all six figures of each) beside the floor,
 * a plain-C read of /proc/mounts with one statvfs per kept mount called through JNI, measured
 * alternately in the same JVM. The six questions are six calls that each ask the kernel afresh,
 * so a second floor with six statvfs per kept mount shows what that costs by itself.
 */
public final class QZRFileSystemBench {
    static {
        System.loadLibrary("QZRBenchFileSystemFloor");
    }

    static native long floor(int statvfsPerMount);

    private static final int ROUNDS = 31;
    private static final int CALLS = 300;

    static double round(QZRFileSystem fs) {
        double sink = 0;
        for (byte[] mp : fs.getMountPoints()) {
            sink += fs.getTotalKBytes(mp) + fs.getUsedKBytes(mp) + fs.getAvailKBytes(mp)
                    + fs.getTotalInodeNumber(mp) + fs.getUsedInodeNumber(mp) + fs.getAvailInodeNumber(mp);
        }
        return sink;
    }

    public static void main(String[] args) {
        QZRFileSystem fs = new QZRFileSystem();
        double[] call = new double[ROUNDS];
        double[] floor1 = new double[ROUNDS];
        double[] floor6 = new double[ROUNDS];
        double sink = 0;
        for (int warm = 0; warm < 3; warm++) {
            for (int i = 0; i < CALLS; i++) sink += round(fs) + floor(1) + floor(6);
        }
        for (int r = 0; r < ROUNDS; r++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += floor(1);
            long t1 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += round(fs);
            long t2 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += floor(6);
            long t3 = System.nanoTime();
            floor1[r] = (t1 - t0) / (double) CALLS / 1000.0;
            call[r] = (t2 - t1) / (double) CALLS / 1000.0;
            floor6[r] = (t3 - t2) / (double) CALLS / 1000.0;
        }
        double c = median(call), f1 = median(floor1), f6 = median(floor6);
        String line = "%-60s %10.2f%n";
        System.out.printf(Locale.ROOT, "%-60s %10s%n", "median of " + ROUNDS + " rounds of " + CALLS
                + " (" + fs.getMountPoints().length + " kept mounts)", "us/round");
        System.out.printf(Locale.ROOT, line, "floor: read /proc/mounts, 1 statvfs per kept mount (C via JNI)", f1);
        System.out.printf(Locale.ROOT, line, "floor: read /proc/mounts, 6 statvfs per kept mount (C via JNI)", f6);
        System.out.printf(Locale.ROOT, line, "QZRFileSystem: getMountPoints + 6 figures each, from Java", c);
        System.out.printf(Locale.ROOT, "%-60s %10.2f   (goal <= 1.30)%n", "ratio round / floor (1 statvfs)", c / f1);
        System.out.printf(Locale.ROOT, "%-60s %10.2f%n", "ratio round / floor (6 statvfs)", c / f6);
        if (sink == 42) System.out.println();
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
