package com.halvex.zelmox.ep.snapshot;

import com.halvex.zelmox.ep.providers.QZRFileSystem;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/** The real mounted file systems, in the order they were mounted, with space and inodes. */
public final class FileSystemSection implements Section {
    private static final int MAX_PATH_WIDTH = 40;

    @Override
    public String title() {
        return "File systems";
    }

    /** The path as people read it: control characters (a newline, a tab) shown escaped. */
    static String readable(byte[] path) {
        StringBuilder b = new StringBuilder();
        new String(path, StandardCharsets.UTF_8).codePoints().forEach(c -> {
            if (c == '\n') b.append("\\n");
            else if (c == '\t') b.append("\\t");
            else if (Character.isISOControl(c)) b.append(String.format("\\x%02x", c));
            else b.appendCodePoint(c);
        });
        return b.toString();
    }

    /** Kilobytes as bytes for Format; a failed (negative) figure stays negative. */
    static long bytes(double kilobytes) {
        return kilobytes < 0 ? -1 : (long) (kilobytes * 1024);
    }

    @Override
    public void print(PrintStream out, Options options) {
        QZRFileSystem fs = new QZRFileSystem();
        byte[][] mounts = fs.getMountPoints();
        if (mounts == null) {
            out.println("  (the mount table could not be read)");
            return;
        }
        List<byte[]> inOrder = new ArrayList<>(List.of(mounts));
        Collections.reverse(inOrder);  // the library lists the last mounted first
        int width = "mount point".length();
        for (byte[] m : inOrder) width = Math.max(width, Math.min(MAX_PATH_WIDTH, readable(m).length()));
        String row = "  %-" + width + "s %10s %10s %10s %6s %12s %12s %12s %6s%n";
        out.printf(row, "mount point", "size", "used", "available", "use", "inodes", "used", "free", "use");
        int silent = 0;
        for (byte[] m : inOrder) {
            String path = readable(m);
            double total = fs.getTotalKBytes(m);
            if (total < 0) {
                // A mount whose server is gone fails after a few seconds, then at once while its
                // call stays in the kernel: no use asking it five more times.
                out.println("  " + path + "   (not answering)");
                silent++;
                continue;
            }
            double used = fs.getUsedKBytes(m), avail = fs.getAvailKBytes(m);
            double inodes = fs.getTotalInodeNumber(m), iused = fs.getUsedInodeNumber(m);
            double ifree = fs.getAvailInodeNumber(m);
            if (path.length() > width) {
                out.println("  " + path);
                path = "";
            }
            // Use as df counts it: used against what is used plus what users may still take.
            out.printf(row, path, Format.bytes(bytes(total)), Format.bytes(bytes(used)),
                    Format.bytes(bytes(avail)), Format.percent(used, used + avail),
                    Format.count((long) inodes), Format.count((long) iused), Format.count((long) ifree),
                    Format.percent(iused, iused + ifree));
        }
        out.println("  (" + inOrder.size() + " file systems" + (silent > 0 ? ", " + silent + " not answering" : "")
                + "; size less used and available is the space held back for the superuser)");
    }
}
