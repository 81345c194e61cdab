package com.halvex.zelmox.ep.providers;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.function.LongSupplier;

/**
 * The cost per process of one getProcesses walk from Java, beside the plain-C floor (the four
 * files of every process read through JNI in the same JVM), the surface floor (the same walk
 * bound to the floor library, SurfaceFloor), ps with the same fields, and psutil's process_iter
 * with them, all in one run with at least 500 live processes: the benchmark starts sleeping
 * children for that and ends them afterwards.
 */
public final class QZRProcessBench {
    static {
        System.loadLibrary("QZRBenchProcessFloor");
    }

    /** Lists /proc and reads cmdline, status, stat and the fd/2 link of every process; returns their count. */
    static native int floorWalk();

    private static final int CHILDREN = 520;
    private static final int ROUNDS = 31;
    private static final int TOOL_ROUNDS = 11;
    private static final String PS_FIELDS = "pid,ppid,uid,euid,gid,egid,vsz,stat,args";
    private static final String PSUTIL = String.join("\n",
            "import psutil, statistics, time",
            "attrs = ['pid', 'ppid', 'uids', 'gids', 'memory_info', 'status', 'cmdline', 'terminal']",
            "def once():",
            "    psutil._pmap.clear()  # no Process objects kept from the round before",
            "    t = time.perf_counter()",
            "    n = sum(1 for _ in psutil.process_iter(attrs))",
            "    return (time.perf_counter() - t) * 1e6 / n",
            "for _ in range(3): once()",
            "print(statistics.median(once() for _ in range(" + TOOL_ROUNDS + ")))");

    /** One walk, through whichever libraries the loader of this class binds; the table's size. */
    static final class Walk implements LongSupplier {
        private final QZRProcess provider = new QZRProcess();

        @Override
        public long getAsLong() {
            provider.getProcesses();
            return provider.getProcessMap().size();
        }
    }

    public static void main(String[] args) throws Exception {
        List<Process> children = new ArrayList<>();
        Thread reaper = new Thread(() -> children.forEach(Process::destroyForcibly));
        Runtime.getRuntime().addShutdownHook(reaper);
        try {
            for (int i = 0; i < CHILDREN; i++) {
                children.add(new ProcessBuilder("sleep", "600")
                        .redirectInput(ProcessBuilder.Redirect.from(new File("/dev/null")))
                        .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                        .redirectError(ProcessBuilder.Redirect.DISCARD).start());
            }
            Thread.sleep(300);
            run(children.size());
        } finally {
            for (Process p : children) p.destroyForcibly();
            for (Process p : children) p.waitFor();
            Runtime.getRuntime().removeShutdownHook(reaper);
        }
    }

    static void run(int started) throws Exception {
        LongSupplier provider = SurfaceFloor.ours(Walk.class);
        LongSupplier surface = SurfaceFloor.round(Walk.class);
        for (int warm = 0; warm < 5; warm++) {
            provider.getAsLong();
            floorWalk();
            if (surface != null) surface.getAsLong();
        }
        double[] walk = new double[ROUNDS];
        double[] floor = new double[ROUNDS];
        double[] surfaceFloor = new double[ROUNDS];
        double[] ratio = new double[ROUNDS];
        long processes = 0;
        for (int r = 0; r < ROUNDS; r++) {
            long t0 = System.nanoTime();
            int n = floorWalk();
            long t1 = System.nanoTime();
            processes = provider.getAsLong();
            long t2 = System.nanoTime();
            long s = surface != null ? surface.getAsLong() : 1;
            long t3 = System.nanoTime();
            floor[r] = (t1 - t0) / 1000.0 / n;
            walk[r] = (t2 - t1) / 1000.0 / processes;
            surfaceFloor[r] = (t3 - t2) / 1000.0 / s;
            ratio[r] = walk[r] / surfaceFloor[r];
        }
        double[] ps = new double[TOOL_ROUNDS];
        for (int r = 0; r < TOOL_ROUNDS; r++) ps[r] = ps();
        double psutil = psutil();

        double f = median(floor);
        System.out.printf(Locale.ROOT, "%d processes (%d started by the benchmark); medians of %d rounds (%d for the tools)%n",
                processes, started, ROUNDS, TOOL_ROUNDS);
        String row = "%-62s %10s %8s%n";
        String fig = "%-62s %10.2f %8.2f%n";
        System.out.printf(Locale.ROOT, row, "", "us/process", "x floor");
        System.out.printf(Locale.ROOT, fig, "floor: open/read/close of the four files, C through JNI", f, 1.0);
        if (surface != null) {
            System.out.printf(Locale.ROOT, fig, "surface floor: the same walk, the floor library", median(surfaceFloor),
                    median(surfaceFloor) / f);
        }
        System.out.printf(Locale.ROOT, fig, "QZRProcess.getProcesses() from Java (goal <= 1.30 x floor)", median(walk),
                median(walk) / f);
        if (surface != null) {
            System.out.printf(Locale.ROOT, "%-62s %10.2f   (goal <= 1.15)%n",
                    "ratio getProcesses / surface floor (median of the rounds')", median(ratio));
        }
        System.out.printf(Locale.ROOT, fig, "ps -e -o " + PS_FIELDS, median(ps), median(ps) / f);
        if (Double.isNaN(psutil)) {
            System.out.printf(Locale.ROOT, row, "psutil process_iter, same fields", "n/a", "");
        } else {
            System.out.printf(Locale.ROOT, fig, "psutil process_iter, same fields (inside Python)", psutil, psutil / f);
        }
    }

    /** One run of ps, start to end, per line it printed. */
    static double ps() throws IOException, InterruptedException {
        long t0 = System.nanoTime();
        Process p = new ProcessBuilder("ps", "-e", "-o", PS_FIELDS).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        byte[] out = p.getInputStream().readAllBytes();
        p.waitFor();
        long t1 = System.nanoTime();
        long lines = new String(out, StandardCharsets.UTF_8).lines().count() - 1;
        return (t1 - t0) / 1000.0 / lines;
    }

    /** The median per process of psutil's own rounds, or NaN where psutil is not installed. */
    static double psutil() throws IOException, InterruptedException {
        File python = new File("/usr/bin/python3");
        if (!python.canExecute()) return Double.NaN;
        Process p = new ProcessBuilder(python.getPath(), "-c", PSUTIL).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        if (p.waitFor() != 0 || out.isEmpty()) return Double.NaN;
        return Double.parseDouble(out);
    }

    static double median(double[] v) {
        double[] s = v.clone();
        Arrays.sort(s);
        return s[s.length / 2];
    }
}
