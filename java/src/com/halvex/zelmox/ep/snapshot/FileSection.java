package com.halvex.zelmox.ep.snapshot;

import com.halvex.zelmox.ep.providers.QZRFile;
import java.io.PrintStream;
import java.time.Instant;
import java.time.ZoneId;
import java.time.format.DateTimeFormatter;
import java.util.IdentityHashMap;
import java.util.Locale;
import java.util.Map;

/** The attributes of the files named after --files, one block a file, in the order given. */
public final class FileSection implements Section {
    private static final DateTimeFormatter TIME =
            DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm:ss xxx", Locale.ROOT).withZone(ZoneId.systemDefault());

    @Override
    public String title() {
        return "Files";
    }

    @Override
    public boolean wanted(Options options) {
        return !options.files.isEmpty();
    }

    @Override
    public void print(PrintStream out, Options options) {
        // New string objects, so each callback's name tells which argument it answers.
        String[] names = new String[options.files.size()];
        for (int i = 0; i < names.length; i++) names[i] = new String(options.files.get(i));
        Map<String, QZRFile.Attributes> byName = new IdentityHashMap<>();
        for (QZRFile.Attributes a : new QZRFile().describe(names)) byName.put(a.fileName(), a);

        String row = "    %-9s %s%n";
        for (String name : names) {
            out.println("  " + name);
            QZRFile.Attributes a = byName.get(name);
            if (a == null) {
                out.println("    (cannot be described: missing, or a folder of the path is closed)");
                continue;
            }
            out.printf(row, "mode", a.mode() + "  (" + Integer.toOctalString(a.modeBits()) + ")");
            out.printf(row, "owner", nameOr(a.owner()) + ":" + nameOr(a.group()));
            out.printf(row, "size", Format.count(a.size()) + " bytes" + (a.size() >= 1024 ? "  (" + Format.bytes(a.size()) + ")" : ""));
            out.printf(row, "modified", time(a.mtime()));
            out.printf(row, "accessed", time(a.atime()));
            out.printf(row, "changed", time(a.ctime()));
            out.printf(row, "crc-32", crc(a));
        }
    }

    private static String nameOr(String name) {
        return name == null ? "(no name)" : name;
    }

    private static String time(long seconds) {
        return TIME.format(Instant.ofEpochSecond(seconds)) + "  (" + seconds + ")";
    }

    private static String crc(QZRFile.Attributes a) {
        if (!a.mode().startsWith("-")) return "none (not a regular file)";
        if (a.crc() == 0) return "0 (empty, unreadable, or its CRC-32 is FFFFFFFF)";
        return String.format(Locale.ROOT, "%08X", a.crc());
    }
}
