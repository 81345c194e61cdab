package com.halvex.zelmox.ep.providers;

import java.util.Arrays;
import java.util.Locale;
import java.util.function.LongSupplier;

/**
 * One full round from Java (list the mounts, then ask all six figures of each) beside the floor,
 * a plain-C read of /proc/mounts with one statvfs per kept mount called through JNI, measured
 * alternately in the same JVM. The six questions are six calls that each ask the kernel afresh,
 * so a second floor with six statvfs per kept mount shows what that costs by itself. The surface
 * floor is the same round bound to the floor library (SurfaceFloor).
 */
public final class QZRFileSystemBench {
    static {
        System.loadLibrary("QZRBenchFileSystemFloor");
    }

    static native long floor(int statvfsPerMount);

    private static final int ROUNDS = 31;
    private static final int CALLS = 300;

    /** One round, through whichever libraries the loader of this class binds. */
    static final class Round implements LongSupplier {
        private final QZRFileSystem fs = new QZRFileSystem();

        @Override
        public long getAsLong() {
            double sum = 0;
            for (byte[] mp : fs.getMountPoints()) {
                sum += fs.getTotalKBytes(mp) + fs.getUsedKBytes(mp) + fs.getAvailKBytes(mp)
                        + fs.getTotalInodeNumber(mp) + fs.getUsedInodeNumber(mp) + fs.getAvailInodeNumber(mp);
            }
            return (long) sum;
        }
    }

    public static void main(String[] args) throws Exception {
        QZRFileSystem fs = new QZRFileSystem();
        LongSupplier ours = SurfaceFloor.ours(Round.class);
        LongSupplier surface = SurfaceFloor.round(Round.class);
        double[] call = new double[ROUNDS];
        double[] floor1 = new double[ROUNDS];
        double[] floor6 = new double[ROUNDS];
        double[] surfaceFloor = new double[ROUNDS];
        double[] ratio = new double[ROUNDS];
        double sink = 0;
        for (int warm = 0; warm < 3; warm++) {
            for (int i = 0; i < CALLS; i++) sink += ours.getAsLong() + floor(1) + floor(6);
            for (int i = 0; surface != null && i < CALLS; i++) sink += surface.getAsLong();
        }
        for (int r = 0; r < ROUNDS; r++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += floor(1);
            long t1 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += ours.getAsLong();
            long t2 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += floor(6);
            long t3 = System.nanoTime();
            for (int i = 0; surface != null && i < CALLS; i++) sink += surface.getAsLong();
            long t4 = System.nanoTime();
            floor1[r] = (t1 - t0) / (double) CALLS / 1000.0;
            call[r] = (t2 - t1) / (double) CALLS / 1000.0;
            floor6[r] = (t3 - t2) / (double) CALLS / 1000.0;
            surfaceFloor[r] = (t4 - t3) / (double) CALLS / 1000.0;
            ratio[r] = call[r] / surfaceFloor[r];
        }
        double c = median(call), f1 = median(floor1), f6 = median(floor6), s = median(surfaceFloor);
        String line = "%-60s %10.2f%n";
        System.out.printf(Locale.ROOT, "%-60s %10s%n", "median of " + ROUNDS + " rounds of " + CALLS
                + " (" + fs.getMountPoints().length + " kept mounts)", "us/round");
        System.out.printf(Locale.ROOT, line, "floor: read /proc/mounts, 1 statvfs per kept mount (C via JNI)", f1);
        System.out.printf(Locale.ROOT, line, "floor: read /proc/mounts, 6 statvfs per kept mount (C via JNI)", f6);
        if (surface != null) {
            System.out.printf(Locale.ROOT, line, "surface floor: the same round, the floor library", s);
        }
        System.out.printf(Locale.ROOT, line, "QZRFileSystem: getMountPoints + 6 figures each, from Java", c);
        System.out.printf(Locale.ROOT, "%-60s %10.2f   (goal <= 1.30)%n", "ratio round / floor (1 statvfs)", c / f1);
        System.out.printf(Locale.ROOT, "%-60s %10.2f%n", "ratio round / floor (6 statvfs)", c / f6);
        if (surface != null) {
            System.out.printf(Locale.ROOT, "%-60s %10.2f   (goal <= 1.15)%n",
                    "ratio round / surface floor (median of the rounds')", median(ratio));
        }
        if (sink == 42) System.out.println();
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
