package com.halvex.zelmox.ep.providers;

import java.io.IOException;
import java.io.OutputStream;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadMXBean;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.function.LongSupplier;

/**
 * The cost per interface of one full reading (getNetworkInterfaces and the nine queries for every
 * interface it lists) as the interface count grows, with the plain-C floor of the same counts
 * beside it (one read of /proc/net/dev and one flags request per interface) and the surface
 * floor (the same reading bound to the floor library, SurfaceFloor). It makes veth pairs
 * itself, so it runs only in a private network namespace that holds nothing but lo:
 * bench/network/QZRNetworkInterfaceScaleBench.sh makes one and passes --private.
 *
 * <p>The figures are the calling thread's processor time (the kernel's work for it included), so
 * that other load on a shared machine, which cuts a long round more often than a short one, weighs
 * little; the wall-clock figure of the full reading is printed beside them.
 *
 * <p>Arguments: --private, then optionally --seconds S (timed rounds per count, default 5) and the
 * interface counts to reach, in rising order (default 300 8000).
 */
public final class QZRNetworkInterfaceScaleBench {
    private static final ThreadMXBean THREADS = ManagementFactory.getThreadMXBean();
    private static long sink;

    /** Runs `ip -batch -` with these commands; fails when ip does. */
    static void ipBatch(List<String> commands) throws IOException, InterruptedException {
        Process ip = new ProcessBuilder("ip", "-batch", "-").redirectErrorStream(true)
                .redirectOutput(ProcessBuilder.Redirect.INHERIT).start();
        try (OutputStream in = ip.getOutputStream()) {
            in.write(String.join("\n", commands).concat("\n").getBytes(StandardCharsets.UTF_8));
        }
        if (ip.waitFor() != 0) throw new IOException("ip -batch failed");
    }

    /** Adds veth pairs until the list holds at least `target` interfaces; the count reached. */
    static int growTo(QZRNetworkInterface net, int target, int[] pairs) throws Exception {
        int have = net.getNetworkInterfaces().length;
        List<String> commands = new ArrayList<>();
        while (have + 2 * commands.size() < target) {
            int i = pairs[0]++;
            commands.add("link add sa" + i + " type veth peer name sb" + i);
        }
        if (!commands.isEmpty()) ipBatch(commands);
        return net.getNetworkInterfaces().length;
    }

    /** One run of op: microseconds of processor time, then of wall clock, added to the lists. */
    static void time(QZRNetworkInterfaceBench.Op op, List<Double> cpu, List<Double> wall) {
        long c0 = THREADS.getCurrentThreadCpuTime(), w0 = System.nanoTime();
        op.run();
        long w1 = System.nanoTime(), c1 = THREADS.getCurrentThreadCpuTime();
        if (cpu != null) cpu.add((c1 - c0) / 1e3);
        if (wall != null) wall.add((w1 - w0) / 1e3);
    }

    /**
     * Medians in microseconds, rounds running each once: the processor time of the full reading,
     * the floor, the enumeration alone, the queries alone and the surface floor (0 without one);
     * the full reading's wall clock; the number of rounds.
     */
    static double[] measure(QZRNetworkInterface net, LongSupplier surface, double seconds) {
        String[] names = net.getNetworkInterfaces();
        QZRNetworkInterfaceBench.Op[] ops = {
            () -> QZRNetworkInterfaceBench.fullReading(net),
            () -> sink += QZRNetworkInterfaceBench.floor(),
            () -> QZRNetworkInterfaceBench.enumerationOnly(net),
            () -> QZRNetworkInterfaceBench.queriesOnly(net, names),
            surface == null ? () -> { } : () -> sink += surface.getAsLong(),
        };
        // Warm: at least a second and three rounds, so the compiled code is what is timed.
        long warmEnd = System.nanoTime() + 1_000_000_000L;
        for (int i = 0; i < 3 || System.nanoTime() < warmEnd; i++) {
            for (QZRNetworkInterfaceBench.Op op : ops) time(op, null, null);
        }
        List<List<Double>> cpu = new ArrayList<>();
        for (int k = 0; k < ops.length; k++) cpu.add(new ArrayList<>());
        List<Double> wall = new ArrayList<>();
        long end = System.nanoTime() + (long) (seconds * 1e9);
        while (wall.size() < 5 || System.nanoTime() < end) {
            for (int k = 0; k < ops.length; k++) time(ops[k], cpu.get(k), k == 0 ? wall : null);
        }
        double[] result = new double[ops.length + 2];
        for (int k = 0; k < ops.length; k++) result[k] = median(cpu.get(k));
        result[ops.length] = median(wall);
        result[ops.length + 1] = wall.size();
        return result;
    }

    static double median(List<Double> v) {
        double[] s = v.stream().mapToDouble(Double::doubleValue).toArray();
        Arrays.sort(s);
        return s[s.length / 2];
    }

    public static void main(String[] args) throws Exception {
        double seconds = 5;
        boolean inPrivate = false;
        List<Integer> targets = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            if (args[i].equals("--private")) inPrivate = true;
            else if (args[i].equals("--seconds")) seconds = Double.parseDouble(args[++i]);
            else targets.add(Integer.parseInt(args[i]));
        }
        if (!inPrivate) {
            System.out.println("skipped: makes thousands of interfaces; run it through"
                    + " bench/network/QZRNetworkInterfaceScaleBench.sh");
            return;
        }
        if (targets.isEmpty()) targets = List.of(300, 8000);
        QZRNetworkInterface net = new QZRNetworkInterface();
        LongSupplier surface = SurfaceFloor.round(QZRNetworkInterfaceBench.Reading.class);
        String[] start = net.getNetworkInterfaces();
        if (start == null || !Arrays.equals(start, new String[] {"lo"})) {
            throw new IllegalStateException("not a fresh network namespace: "
                    + Arrays.toString(start));
        }
        int[] pairs = {0};
        int n = targets.size();
        int[] count = new int[n];
        double[][] figures = new double[n][];
        for (int t = 0; t < n; t++) {
            count[t] = growTo(net, targets.get(t), pairs);
            figures[t] = measure(net, surface, seconds);
        }

        System.out.printf(Locale.ROOT, "microseconds per interface, medians of %.0f s of rounds at"
                + " each count; ratio: the last count's to the first's%n", seconds);
        String[] rows = {
            "getNetworkInterfaces + 9 queries",
            "floor: /proc/net/dev + flags (C)",
            "  getNetworkInterfaces alone",
            "  the 9 queries alone",
            "library above the floor",
            "getNetworkInterfaces + 9 queries, wall",
            "surface floor: same reading, floor lib",
        };
        StringBuilder out = new StringBuilder(String.format(Locale.ROOT, "  %-40s", "interfaces"));
        for (int t = 0; t < n; t++) out.append(String.format(Locale.ROOT, " %10d", count[t]));
        out.append(String.format(Locale.ROOT, " %10s%n", "ratio"));
        for (int k = 0; k < (surface == null ? rows.length - 1 : rows.length); k++) {
            out.append(String.format(Locale.ROOT, "  %-40s", rows[k]));
            double[] per = new double[n];
            for (int t = 0; t < n; t++) {
                double[] f = figures[t];
                double us = k == 4 ? f[0] - f[1] : k == 5 ? f[5] : k == 6 ? f[4] : f[k];
                per[t] = us / count[t];
                out.append(String.format(Locale.ROOT, " %10.2f", per[t]));
            }
            out.append(String.format(Locale.ROOT, " %10.2f", per[n - 1] / per[0]));
            out.append(k == 0 ? "   (goal: at most 1.50)" : "").append(System.lineSeparator());
        }
        out.append(String.format(Locale.ROOT, "  %-40s", "rounds timed"));
        for (int t = 0; t < n; t++) {
            out.append(String.format(Locale.ROOT, " %10.0f", figures[t][6]));
        }
        if (surface != null) {
            out.append(System.lineSeparator()).append(String.format(Locale.ROOT, "  %-40s", "ratio to the surface floor"));
            for (int t = 0; t < n; t++) {
                out.append(String.format(Locale.ROOT, " %10.2f", figures[t][0] / figures[t][4]));
            }
            out.append("              (goal: within 1.15)");
        }
        System.out.println(out);
        if (sink == 42) System.out.println();
    }
}
