package com.halvex.zelmox.ep.snapshot;

import com.halvex.zelmox.ep.providers.ProcData;
import com.halvex.zelmox.ep.providers.QZRProcess;
import java.io.PrintStream;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/** The process table: how many processes in which state, and the largest by virtual memory. */
public final class ProcessSection implements Section {
    private static final int LARGEST = 10;
    private static final int COMMAND_WIDTH = 60;

    @Override
    public String title() {
        return "Processes";
    }

    @Override
    public void print(PrintStream out, Options options) {
        QZRProcess provider = new QZRProcess();
        provider.getProcesses();
        TreeMap<Integer, ProcData> table = provider.getProcessMap();
        Map<String, Integer> byStatus = new TreeMap<>();
        for (ProcData p : table.values()) byStatus.merge(p.getStatus(), 1, Integer::sum);
        StringBuilder states = new StringBuilder();
        for (Map.Entry<String, Integer> e : byStatus.entrySet()) {
            if (states.length() > 0) states.append(", ");
            states.append(e.getValue()).append(' ').append(e.getKey().toLowerCase(java.util.Locale.ROOT));
        }
        out.printf("  %-22s %12s  %s%n", "processes", Format.count(table.size()), states);
        out.println();

        List<ProcData> largest = new ArrayList<>(table.values());
        largest.sort(Comparator.comparingInt(ProcData::getMemUsed).reversed().thenComparingInt(ProcData::getPid));
        String row = "  %7s  %-11s  %-11s  %-11s  %10s  %-14s  %s%n";
        out.printf(row, "PID", "STATUS", "UID/EUID", "GID/EGID", "VIRTUAL", "TERMINAL", "COMMAND");
        for (ProcData p : largest.subList(0, Math.min(LARGEST, largest.size()))) {
            out.printf(row, p.getPid(), p.getStatus(), ids(p.getUid(), p.getEuid()), ids(p.getGid(), p.getEgid()),
                    Format.bytes(p.getMemUsed() * 1024L), shorten(p.getTerminal(), 14), shorten(p.getName(), COMMAND_WIDTH));
        }
    }

    /** A real and an effective ID, unsigned as the kernel counts them. */
    static String ids(int real, int effective) {
        return Integer.toUnsignedString(real) + "/" + Integer.toUnsignedString(effective);
    }

    /** The text cut to the width, its end kept for paths (terminals) and its start for commands. */
    static String shorten(String s, int width) {
        String oneLine = s.replaceAll("\\p{Cntrl}", "?");
        if (oneLine.length() <= width) return oneLine;
        return width < 20 ? "\u2026" + oneLine.substring(oneLine.length() - width + 1)
                : oneLine.substring(0, width - 1) + "\u2026";
    }
}
