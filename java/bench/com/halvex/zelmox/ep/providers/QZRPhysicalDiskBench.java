package com.halvex.zelmox.ep.providers;

import java.util.Arrays;
import java.util.Locale;
import java.util.function.LongSupplier;

/**
 * One refresh of the disk figures from Java as a host makes it once a period (fetchDiskInfo,
 * getPhysicalDisks and the eleven getters of every disk) beside two floors, measured alternately
 * in the same JVM: one read of /proc/diskstats in plain C through JNI, and the same refresh bound
 * to the surface floor (SurfaceFloor).
 *
 * <p>A refresh walks the disks only when more than ten seconds have passed since the walk
 * before. bench/disk/QZRPhysicalDiskBench.sh preloads the floor library, whose gettimeofday the
 * libraries then read: advanceClock moves that clock on by eleven seconds before every refresh,
 * so each one walks, as a host's does. Run without it, the clock is the real one and a refresh
 * walks once in ten seconds; the benchmark says so and times what that leaves.
 */
public final class QZRPhysicalDiskBench {
    static {
        System.loadLibrary("QZRBenchDiskFloor");
    }

    /** Moves the preloaded clock on by eleven seconds; how often it was read so far (0: not preloaded). */
    static native long advanceClock();

    /** One open/read/close of /proc/diskstats; the bytes read. */
    static native long readDiskstats();

    private static final int ROUNDS = 31;
    private static final int CALLS = 1000;

    /** One refresh, through whichever libraries the loader of this class binds; the disk count. */
    static final class Refresh implements LongSupplier {
        private final QZRPhysicalDisk disk = new QZRPhysicalDisk();
        private float sink;

        @Override
        public long getAsLong() {
            disk.fetchDiskInfo();
            String[] disks = disk.getPhysicalDisks();
            for (String d : disks) {
                sink += disk.getDiskReadBytesSec(d) + disk.getDiskWriteBytesSec(d) + disk.getDiskTotalBytesSec(d)
                        + disk.getNumDiskReadsSec(d) + disk.getNumDiskWritesSec(d) + disk.getNumDiskXfersSec(d)
                        + disk.getPercentDiskTime(d) + disk.getPercentDiskReadTime(d)
                        + disk.getPercentDiskWriteTime(d) + disk.getAvgDiskBytesXfer(d) + disk.getAvgDiskSecXfer(d);
            }
            return disks.length + (sink == 42 ? 1 : 0);
        }
    }

    public static void main(String[] args) throws Exception {
        LongSupplier ours = SurfaceFloor.ours(Refresh.class);
        LongSupplier surface = SurfaceFloor.round(Refresh.class);
        long sink = 0;
        for (int warm = 0; warm < 3; warm++) {
            for (int i = 0; i < CALLS; i++) {
                sink += readDiskstats();
                advanceClock();
                sink += ours.getAsLong();
                advanceClock();
                if (surface != null) sink += surface.getAsLong();
            }
        }
        final boolean forced = advanceClock() > 0;
        double[] floor = new double[ROUNDS], call = new double[ROUNDS], surfaceFloor = new double[ROUNDS];
        double[] ratio = new double[ROUNDS];
        for (int r = 0; r < ROUNDS; r++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) sink += readDiskstats();
            long t1 = System.nanoTime();
            for (int i = 0; i < CALLS; i++) {
                advanceClock();
                sink += ours.getAsLong();
            }
            long t2 = System.nanoTime();
            for (int i = 0; surface != null && i < CALLS; i++) {
                advanceClock();
                sink += surface.getAsLong();
            }
            long t3 = System.nanoTime();
            floor[r] = (t1 - t0) / (double) CALLS / 1000.0;
            call[r] = (t2 - t1) / (double) CALLS / 1000.0;
            surfaceFloor[r] = (t3 - t2) / (double) CALLS / 1000.0;
            ratio[r] = call[r] / surfaceFloor[r];
        }
        double f = median(floor), c = median(call), s = median(surfaceFloor);
        String line = "%-60s %10.2f%n";
        System.out.printf(Locale.ROOT, "%d disks; median of %d rounds of %d refreshes%s%n",
                ours.getAsLong(), ROUNDS, CALLS, forced ? ", each one walking"
                        : "; NOT walking each time (no preloaded clock: run bench/disk/QZRPhysicalDiskBench.sh)");
        System.out.printf(Locale.ROOT, "%-60s %10s%n", "", "us/refresh");
        System.out.printf(Locale.ROOT, line, "floor: open/read/close /proc/diskstats (C via JNI)", f);
        if (surface != null) {
            System.out.printf(Locale.ROOT, line, "surface floor: the same refresh, the floor library", s);
        }
        System.out.printf(Locale.ROOT, line, "QZRPhysicalDisk: fetchDiskInfo + list + 11 getters a disk", c);
        System.out.printf(Locale.ROOT, line, "ratio refresh / floor", c / f);
        if (surface != null) {
            System.out.printf(Locale.ROOT, "%-60s %10.2f   (goal <= 1.15)%n",
                    "ratio refresh / surface floor (median of the rounds')", median(ratio));
        }
        if (sink == 42) System.out.println();
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
