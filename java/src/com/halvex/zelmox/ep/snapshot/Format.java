package com.halvex.zelmox.ep.snapshot;

import java.util.Locale;

/** Figures in the units people read. */
public final class Format {
    private Format() {}

    /** Bytes as B, KiB, MiB, GiB or TiB with one decimal; "n/a" for a negative (failed) figure. */
    public static String bytes(long n) {
        if (n < 0) return "n/a";
        String[] units = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
        double v = n;
        int u = 0;
        while (v >= 1024 && u < units.length - 1) {
            v /= 1024;
            u++;
        }
        return u == 0 ? n + " B" : String.format(Locale.ROOT, "%.1f %s", v, units[u]);
    }

    public static String count(long n) {
        return n < 0 ? "n/a" : String.format(Locale.ROOT, "%,d", n);
    }

    public static String percent(double part, double whole) {
        if (part < 0 || whole <= 0) return "n/a";
        return String.format(Locale.ROOT, "%.1f%%", 100.0 * part / whole);
    }
}
