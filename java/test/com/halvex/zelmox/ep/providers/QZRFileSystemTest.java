package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
import java.util.List;
import java.util.Set;
import org.junit.jupiter.api.Test;

/**
 * The file-system library in a real JVM against this machine: the listing beside the mount table
 * read by Java, and every figure of every listed mount beside stat -f and df at the same moment.
 */
class QZRFileSystemTest {
    static final String PATH_61 = "Providers/Linux/QZRFileSystem";
    static final String PATH_62 = "Providers/Vyr/QZRFileSystem";
    static final String PREFIX = "Java_com_halvex_zelmox_ep_providers_QZRFileSystem_";

    private final QZRFileSystem fs = new QZRFileSystem();

    private static final Set<String> FILTERED_TYPES = Set.of("devpts", "autofs", "proc", "usbdevfs",
            "usbfs", "subfs", "binfmt_misc", "shm", "tmpfs", "rootfs", "devfs");

    /** The kernel's octal escapes of blank, tab, newline and backslash, decoded. */
    static byte[] decode(String field) {
        byte[] raw = field.getBytes(StandardCharsets.ISO_8859_1);
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int i = 0; i < raw.length; i++) {
            if (raw[i] == '\\' && i + 3 < raw.length) {
                String code = new String(raw, i + 1, 3, StandardCharsets.ISO_8859_1);
                int c = switch (code) {
                    case "040" -> ' ';
                    case "011" -> '\t';
                    case "012" -> '\n';
                    case "134" -> '\\';
                    default -> -1;
                };
                if (c >= 0) {
                    out.write(c);
                    i += 3;
                    continue;
                }
            }
            out.write(raw[i]);
        }
        return out.toByteArray();
    }

    /** The mount points the listing should hold, read from /proc/mounts by Java: newest first. */
    static List<byte[]> expectedMountPoints() throws IOException {
        String table = new String(Files.readAllBytes(Path.of("/proc/mounts")), StandardCharsets.ISO_8859_1);
        List<byte[]> kept = new ArrayList<>();
        for (String line : table.split("\n")) {
            String[] w = line.split(" ");
            if (w.length < 3) continue;
            String device = new String(decode(w[0]), StandardCharsets.ISO_8859_1);
            if (device.equals("none") || device.contains(":") || FILTERED_TYPES.contains(w[2])) continue;
            kept.add(decode(w[1]));
        }
        Collections.reverse(kept);
        return kept;
    }

    static List<String> asText(List<byte[]> paths) {
        return paths.stream().map(b -> new String(b, StandardCharsets.ISO_8859_1)).toList();
    }

    /** The listing, taken while the mount table holds still. */
    static List<byte[]> listing(QZRFileSystem fs) throws IOException {
        for (int attempt = 0; attempt < 50; attempt++) {
            List<String> before = asText(expectedMountPoints());
            byte[][] got = fs.getMountPoints();
            List<String> after = asText(expectedMountPoints());
            if (before.equals(after)) {
                assertNotNull(got);
                assertEquals(before, asText(Arrays.asList(got)));
                return Arrays.asList(got);
            }
        }
        throw new AssertionError("the mount table never held still");
    }

    static String run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), String.join(" ", command) + ": " + out);
        return out;
    }

    /** The six figures as the tools print them: stat -f's counts, and df -k and df -i. */
    record Figures(double totalK, double usedK, double availK, double inodes, double usedInodes,
                   double availInodes) {}

    static Figures fromStat(String path) throws Exception {
        String[] w = run("stat", "-f", "-c", "%S %b %f %a %c %d", "--", path).trim().split(" ");
        long frsize = Long.parseLong(w[0]), blocks = Long.parseLong(w[1]), bfree = Long.parseLong(w[2]);
        long bavail = Long.parseLong(w[3]), files = Long.parseLong(w[4]), ffree = Long.parseLong(w[5]);
        double k = frsize / 1024.0;
        // Linux sets f_favail to f_ffree: stat -f prints only the latter.
        return new Figures(blocks * k, (blocks - bfree) * k, bavail * k, files, files - ffree, ffree);
    }

    /** df -k and df -i for the path: size, used, avail, inodes, used and free inodes. */
    static long[] fromDf(String path) throws Exception {
        String[] lines = run("df", "-k", "--output=size,used,avail,itotal,iused,iavail", "--", path).split("\n");
        String[] w = lines[1].trim().split("\\s+");
        long[] v = new long[6];
        for (int i = 0; i < 6; i++) v[i] = w[i].equals("-") ? 0 : Long.parseLong(w[i]);
        return v;
    }

    static Figures fromLibrary(QZRFileSystem fs, byte[] mp) {
        return new Figures(fs.getTotalKBytes(mp), fs.getUsedKBytes(mp), fs.getAvailKBytes(mp),
                fs.getTotalInodeNumber(mp), fs.getUsedInodeNumber(mp), fs.getAvailInodeNumber(mp));
    }

    static double[] values(Figures f) {
        return new double[] {f.totalK(), f.usedK(), f.availK(), f.inodes(), f.usedInodes(), f.availInodes()};
    }

    /**
     * Each of the tool's figures lies between the library's two readings taken around it; df
     * prints its three space figures in whole kilobytes, rounded up.
     */
    static boolean between(double[] tool, Figures before, Figures after, boolean dfRounding) {
        double[] b = values(before), a = values(after);
        for (int i = 0; i < tool.length; i++) {
            double lo = Math.min(a[i], b[i]), hi = Math.max(a[i], b[i]);
            if (dfRounding && i < 3) {
                lo = Math.ceil(lo);
                hi = Math.ceil(hi);
            }
            if (tool[i] < lo || tool[i] > hi) return false;
        }
        return true;
    }

    /**
     * All six figures of the library agree with stat -f's and df's for the same path at the same
     * moment: each tool runs between two readings of the library and must give what they gave,
     * or on a busy file system (this very test's trace file grows on one) lie between the two.
     */
    static void assertAgreesWithTools(QZRFileSystem fs, byte[] mountPoint) throws Exception {
        String path = new String(mountPoint, StandardCharsets.UTF_8);
        boolean statSeen = false, dfSeen = false;
        String last = "";
        for (int attempt = 0; attempt < 100 && !(statSeen && dfSeen); attempt++) {
            if (!statSeen) {
                Figures before = fromLibrary(fs, mountPoint);
                double[] stat = values(fromStat(path));
                Figures after = fromLibrary(fs, mountPoint);
                statSeen = between(stat, before, after, false);
                last = "stat -f " + Arrays.toString(stat) + " vs " + before + " .. " + after;
            }
            if (!dfSeen) {
                Figures before = fromLibrary(fs, mountPoint);
                long[] df = fromDf(path);
                Figures after = fromLibrary(fs, mountPoint);
                dfSeen = between(Arrays.stream(df).asDoubleStream().toArray(), before, after, true);
                last = "df " + Arrays.toString(df) + " vs " + before + " .. " + after;
            }
        }
        assertTrue(statSeen && dfSeen, path + ": " + last);
    }

    @Test
    void listsTheMountTableNewestFirst() throws IOException {
        List<byte[]> got = listing(fs);
        assertFalse(asText(got).contains("/proc"));
        assertArrayEquals(fs.getMountPoints(), fs.getMountPoints());
    }

    @Test
    void everyListedMountAgreesWithStatAndDf() throws Exception {
        for (byte[] mp : listing(fs)) assertAgreesWithTools(fs, mp);
    }

    @Test
    void failuresGiveMinusOne() {
        byte[] missing = "/no/such/mount point".getBytes(StandardCharsets.UTF_8);
        for (byte[] mp : new byte[][] {null, missing, new byte[0], "/\0etc".getBytes(StandardCharsets.UTF_8)}) {
            Figures f = fromLibrary(fs, mp);
            assertEquals(new Figures(-1, -1, -1, -1, -1, -1), f, mp == null ? "null" : Arrays.toString(mp));
        }
    }

    @Test
    void aListingWritesItsRecordsUnderItsOwnSourcePath() throws IOException {
        long mark = TraceLog.mark();
        byte[][] got = fs.getMountPoints();
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        String fn = PREFIX + "getMountPoints";
        assertEquals(new TraceLog.Entry(2, "QZRFileSystem", PATH_61, fn, "none", "Entry"), recs.get(0));
        assertEquals(new TraceLog.Entry(2, "QZRFileSystem", PATH_61, fn, "none", "Exit.  Returning mount points."),
                recs.get(recs.size() - 1));
        List<String> adding = recs.stream().map(TraceLog.Entry::text).filter(t -> t.startsWith("Adding mount point ")).toList();
        assertEquals(got.length, adding.size());
        for (int i = 0; i < got.length; i++) {
            assertEquals("Adding mount point " + new String(got[i], StandardCharsets.UTF_8) + ":  " + (i + 1) + " of "
                    + got.length + ".", adding.get(i));
        }
        for (TraceLog.Entry e : recs) assertEquals(PATH_61, e.sourcePath(), e.toString());
    }

    @Test
    void aQueryWritesItsRecordsUnderTheCapacitySourcePath() throws IOException {
        byte[] root = "/".getBytes(StandardCharsets.UTF_8);
        long mark = TraceLog.mark();
        double used = fs.getUsedKBytes(root);
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        String fn = PREFIX + "getUsedKBytes";
        assertEquals(6, recs.size(), recs.toString());
        assertEquals(new TraceLog.Entry(2, "QZRFileSystem", PATH_62, fn, "none", "Entry"), recs.get(0));
        assertEquals(new TraceLog.Entry(2, "QZRFileSystem", PATH_62, "getFsStatus", "none",
                "statvfs of / completed successfully."), recs.get(2));
        TraceLog.Entry detail = recs.get(4);
        assertEquals("JNICALL " + fn, detail.function());
        assertEquals(PATH_62, detail.sourcePath());
        String[] w = detail.text().replaceAll("[^0-9 ]", "").trim().split("\\s+");
        assertEquals(3, w.length, detail.text());
        double fromRecord = (Long.parseLong(w[0]) - Long.parseLong(w[1])) * (Long.parseLong(w[2]) / 1024.0);
        assertEquals(fromRecord, used, 1e-9);
        assertEquals(new TraceLog.Entry(2, "QZRFileSystem", PATH_62, fn, "none",
                String.format(java.util.Locale.ROOT, "Returning %f.", used)), recs.get(5));
        assertTrue(used > 0);
    }
}
