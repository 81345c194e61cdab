package com.halvex.zelmox.ep.snapshot;

import com.halvex.zelmox.ep.providers.QZRPhysicalDisk;
import java.io.PrintStream;
import java.util.Locale;

/** Every metric of every disk, over the 11 seconds between two samples (only with --disks). */
public final class DiskSection implements Section {
    /** The library samples at most once in any ten whole seconds. */
    private static final long SAMPLE_GAP_MS = 11_000;

    @Override
    public String title() {
        return "Physical disks";
    }

    @Override
    public boolean wanted(Options options) {
        return options.disks;
    }

    @Override
    public void print(PrintStream out, Options options) throws InterruptedException {
        QZRPhysicalDisk d = new QZRPhysicalDisk();
        d.getPhysicalDisks();
        out.println("  sampling for 11 seconds...");
        Thread.sleep(SAMPLE_GAP_MS);
        String[] disks = d.getPhysicalDisks();
        if (disks == null || disks.length == 0) {
            out.println("  (no disks)");
            return;
        }
        String head = "  %-12s %11s %11s %11s %8s %8s %8s %7s %7s %7s %11s %9s%n";
        out.printf(Locale.ROOT, head, "disk", "read/s", "write/s", "total/s", "reads/s", "writes/s",
                "ops/s", "busy", "r-busy", "w-busy", "bytes/op", "ms/op");
        for (String disk : disks) {
            out.printf(Locale.ROOT, head, disk,
                    rate(d.getDiskReadBytesSec(disk)), rate(d.getDiskWriteBytesSec(disk)),
                    rate(d.getDiskTotalBytesSec(disk)),
                    number(d.getNumDiskReadsSec(disk), 1), number(d.getNumDiskWritesSec(disk), 1),
                    number(d.getNumDiskXfersSec(disk), 1),
                    percent(d.getPercentDiskTime(disk)), percent(d.getPercentDiskReadTime(disk)),
                    percent(d.getPercentDiskWriteTime(disk)),
                    size(d.getAvgDiskBytesXfer(disk)), millis(d.getAvgDiskSecXfer(disk)));
        }
    }

    private static String rate(float bytesPerSecond) {
        return bytesPerSecond < 0 ? "n/a" : Format.bytes(Math.round(bytesPerSecond)) + "/s";
    }

    private static String size(float bytes) {
        return bytes < 0 ? "n/a" : Format.bytes(Math.round(bytes));
    }

    private static String number(float v, int decimals) {
        return v < 0 ? "n/a" : String.format(Locale.ROOT, "%." + decimals + "f", v);
    }

    private static String percent(float v) {
        return v < 0 ? "n/a" : String.format(Locale.ROOT, "%.1f%%", v);
    }

    private static String millis(float seconds) {
        return seconds < 0 ? "n/a" : String.format(Locale.ROOT, "%.3f", seconds * 1000);
    }
}
