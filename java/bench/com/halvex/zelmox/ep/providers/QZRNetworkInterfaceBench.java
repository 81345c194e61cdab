package com.halvex.zelmox.ep.providers;

import java.util.Arrays;
import java.util.Locale;
import java.util.function.LongSupplier;

/**
 * The cost of one full reading through the network interface library, getNetworkInterfaces and
 * the nine queries for every interface it lists, beside two floors in the same JVM run: one read
 * of /proc/net/dev and one flags request per interface in plain C (libQZRBenchNetworkFloor), and
 * the same reading bound to the surface floor (SurfaceFloor). Rounds interleave them; medians
 * over the rounds are printed.
 */
public final class QZRNetworkInterfaceBench {
    static {
        System.loadLibrary("QZRBenchNetworkFloor");
    }

    /** The floor's pass; the number of interfaces that answered. */
    static native int floor();

    private static long sink;

    static void fullReading(QZRNetworkInterface net) {
        String[] names = net.getNetworkInterfaces();
        for (String n : names) {
            sink += net.getType(n).length() + net.getStatus(n).length() + net.getInPackets(n) + net.getInBytes(n)
                    + net.getOutBytes(n) + net.getInPacketsErr(n) + net.getOutPackets(n) + net.getOutPacketsErr(n)
                    + net.getCollisions(n);
        }
    }

    /** One full reading, through whichever libraries the loader of this class binds. */
    static final class Reading implements LongSupplier {
        private final QZRNetworkInterface net = new QZRNetworkInterface();

        @Override
        public long getAsLong() {
            long sum = 0;
            for (String n : net.getNetworkInterfaces()) {
                sum += net.getType(n).length() + net.getStatus(n).length() + net.getInPackets(n)
                        + net.getInBytes(n) + net.getOutBytes(n) + net.getInPacketsErr(n) + net.getOutPackets(n)
                        + net.getOutPacketsErr(n) + net.getCollisions(n);
            }
            return sum;
        }
    }

    static void enumerationOnly(QZRNetworkInterface net) {
        sink += net.getNetworkInterfaces().length;
    }

    static void queriesOnly(QZRNetworkInterface net, String[] names) {
        for (String n : names) {
            sink += net.getType(n).length() + net.getStatus(n).length() + net.getInPackets(n) + net.getInBytes(n)
                    + net.getOutBytes(n) + net.getInPacketsErr(n) + net.getOutPackets(n) + net.getOutPacketsErr(n)
                    + net.getCollisions(n);
        }
    }

    interface Op {
        void run();
    }

    /** Microseconds per run of a batch of n runs. */
    static double time(Op op, int n) {
        long t0 = System.nanoTime();
        for (int i = 0; i < n; i++) op.run();
        return (System.nanoTime() - t0) / 1e3 / n;
    }

    static double quantile(double[] v, double q) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[(int) Math.round(q * (s.length - 1))];
    }

    static double median(double[] v) {
        return quantile(v, 0.5);
    }

    public static void main(String[] args) throws Exception {
        QZRNetworkInterface net = new QZRNetworkInterface();
        LongSupplier ours = SurfaceFloor.ours(Reading.class);
        LongSupplier surfaceReading = SurfaceFloor.round(Reading.class);
        String[] names = net.getNetworkInterfaces();
        if (names == null) throw new IllegalStateException("the interface list could not be read");
        int interfaces = names.length;
        if (floor() != interfaces) System.out.println("note: the floor saw " + floor() + " interfaces");
        Op full = () -> sink += ours.getAsLong();
        Op surface = surfaceReading == null ? () -> { } : () -> sink += surfaceReading.getAsLong();
        Op enumeration = () -> enumerationOnly(net);
        Op queries = () -> queriesOnly(net, names);
        Op base = () -> sink += floor();
        // Batches of about 5 ms of the floor; everything warmed up first.
        int batch = 1;
        while (time(base, batch) * batch < 5_000 && batch < 1 << 20) batch *= 2;
        for (int i = 0; i < 20; i++) {
            time(full, batch);
            time(base, batch);
            time(enumeration, batch);
            time(queries, batch);
            time(surface, batch);
        }
        // Each round runs floor, library, library, floor, so a load that rises or falls during the
        // round weighs on both sides alike; the round's ratio compares the two sums.
        int rounds = 151;
        double[] f = new double[rounds], b = new double[rounds], e = new double[rounds], q = new double[rounds];
        double[] ratio = new double[rounds];
        double[] s = new double[rounds], surfaceRatio = new double[rounds];
        for (int r = 0; r < rounds; r++) {
            // The surface floor likewise: floor, library, library, floor.
            double s1 = time(surface, batch), b1 = time(base, batch), f1 = time(full, batch), f2 = time(full, batch),
                    b2 = time(base, batch), s2 = time(surface, batch);
            b[r] = (b1 + b2) / 2;
            f[r] = (f1 + f2) / 2;
            s[r] = (s1 + s2) / 2;
            ratio[r] = f[r] / b[r];
            surfaceRatio[r] = f[r] / s[r];
            e[r] = time(enumeration, batch);
            q[r] = time(queries, batch);
        }
        System.out.printf(Locale.ROOT, "%d interfaces, %d rounds of %d runs, medians in microseconds a run%n",
                interfaces, rounds, batch);
        String row = "  %-52s %10.2f%n";
        System.out.printf(Locale.ROOT, row, "getNetworkInterfaces + 9 queries per interface", median(f));
        System.out.printf(Locale.ROOT, row, "  of which getNetworkInterfaces alone", median(e));
        System.out.printf(Locale.ROOT, row, "  of which the " + 9 * interfaces + " queries alone", median(q));
        System.out.printf(Locale.ROOT, row, "floor: read /proc/net/dev + flags per interface (C)", median(b));
        System.out.printf(Locale.ROOT, "  %-52s %10.2f   (goal: within 1.30)%n", "ratio to the floor (median of rounds)",
                median(ratio));
        System.out.printf(Locale.ROOT, "  %-52s %5.2f - %4.2f%n", "  middle half of the rounds' ratios",
                quantile(ratio, 0.25), quantile(ratio, 0.75));
        if (surfaceReading != null) {
            System.out.printf(Locale.ROOT, row, "surface floor: the same reading, the floor library", median(s));
            System.out.printf(Locale.ROOT, "  %-52s %10.2f   (goal: within 1.15)%n",
                    "ratio to the surface floor (median of rounds)", median(surfaceRatio));
            System.out.printf(Locale.ROOT, "  %-52s %5.2f - %4.2f%n", "  middle half of the rounds' ratios",
                    quantile(surfaceRatio, 0.25), quantile(surfaceRatio, 0.75));
        }
        if (sink == 42) System.out.println();
    }
}
