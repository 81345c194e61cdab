package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.halvex.zelmox.ep.snapshot.FileSection;
import com.halvex.zelmox.ep.snapshot.Section;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.io.RandomAccessFile;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ServerSocketChannel;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The file library in a real JVM: a tree of every kind of file, made at run time, checked field
 * by field against stat(1) and every checksum against zlib's CRC-32 (through Python); the trace
 * of one name; the callback order and identity; and what a caller may pass or throw.
 */
class QZRFileTest {
    private static final String FN = "Java_com_halvex_zelmox_ep_providers_QZRFile_getValues";
    private static final String SRC = "Providers/common/QZRFile";
    private static final boolean ROOT = "root".equals(System.getProperty("user.name"));

    @TempDir
    Path dir;

    static String run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), String.join(" ", command) + ": " + out);
        return out;
    }

    static boolean hasEntry(String database, int id) throws IOException, InterruptedException {
        return new ProcessBuilder("getent", database, Integer.toString(id)).start().waitFor() == 0;
    }

    static void chmod(Path p, String mode) throws Exception {
        run("chmod", mode, p.toString());
    }

    /**
     * zlib's CRC-32 of each regular file, with the library's zero rule (0 for contents whose CRC-32
     * is 0xFFFFFFFF, and for a file that cannot be read); reading them also settles their access
     * times before the library and stat(1) look at them.
     */
    static Map<String, Long> zlibCrcs(List<Path> files) throws Exception {
        List<String> cmd = new ArrayList<>(List.of("/usr/bin/python3", "-c", String.join("\n",
                "import sys, zlib",
                "for p in sys.argv[1:]:",
                "    c = 0",
                "    try:",
                "        with open(p, 'rb') as f:",
                "            while True:",
                "                b = f.read(1 << 20)",
                "                if not b: break",
                "                c = zlib.crc32(b, c)",
                "        print(c, 'read')",
                "    except OSError:",
                "        print(0, 'unreadable')")));
        for (Path f : files) cmd.add(f.toString());
        String[] lines = run(cmd.toArray(new String[0])).split("\n");
        Map<String, Long> out = new HashMap<>();
        for (int i = 0; i < files.size(); i++) {
            long c = Long.parseLong(lines[i].split(" ")[0]);
            out.put(files.get(i).toString(), c == 0xFFFFFFFFL ? 0 : c);
        }
        return out;
    }

    /** Contents whose CRC-32 is 0xFFFFFFFF: a prefix followed by its own running register. */
    static byte[] allOnesCrc() {
        byte[] prefix = "123456789".getBytes(StandardCharsets.US_ASCII);
        java.util.zip.CRC32 c = new java.util.zip.CRC32();
        c.update(prefix);
        long reg = ~c.getValue() & 0xFFFFFFFFL;
        byte[] b = Arrays.copyOf(prefix, prefix.length + 4);
        for (int i = 0; i < 4; i++) b[prefix.length + i] = (byte) (reg >>> (8 * i));
        return b;
    }

    @Test
    void everyKindOfFileAgreesWithStatAndZlib() throws Exception {
        List<Path> regular = new ArrayList<>();
        List<Path> others = new ArrayList<>();
        Map<Path, String> modes = new HashMap<>();
        Path digits = dir.resolve("r0644");
        Files.writeString(digits, "123456789");
        modes.put(digits, "0644");
        byte[] random = new byte[300_000];
        new Random(7).nextBytes(random);
        Path[] regs = {
            digits, Files.write(dir.resolve("r0755"), random), Files.writeString(dir.resolve("suid-x"), "a"),
            Files.writeString(dir.resolve("suid-nox"), "b"), Files.writeString(dir.resolve("sgid"), "c"),
            Files.createFile(dir.resolve("empty")), Files.writeString(dir.resolve("unreadable"), "secret"),
            Files.write(dir.resolve("all-ones"), allOnesCrc()),
        };
        String[] regModes = {"0644", "0755", "4755", "4644", "2755", "0644", "0000", "0644"};
        for (int i = 0; i < regs.length; i++) {
            regular.add(regs[i]);
            modes.put(regs[i], regModes[i]);
        }
        Path sparse = dir.resolve("sparse");
        try (RandomAccessFile f = new RandomAccessFile(sparse.toFile(), "rw")) {
            f.setLength(5L << 29);
        }
        regular.add(sparse);
        // A name outside ASCII, where the JVM turns names into bytes as the file system does.
        Charset jnu = Charset.forName(System.getProperty("sun.jnu.encoding"));
        if (Charset.defaultCharset().equals(jnu) && jnu.newEncoder().canEncode("ï")) {
            Path odd = Files.writeString(dir.resolve("naïve-файл-✓"), "ünïcode");
            regular.add(odd);
        }
        if (ROOT && !hasEntry("passwd", 54321) && !hasEntry("group", 54321)) {
            Path orphan = Files.writeString(dir.resolve("orphan"), "nobody's");
            run("chown", "54321:54321", orphan.toString());
            regular.add(orphan);
        }
        Path oddOwner = null;
        if (ROOT && hasEntry("passwd", 54400) && hasEntry("group", 54400)) {
            oddOwner = Files.writeString(dir.resolve("odd-owner"), "x");
            run("chown", "54400:54400", oddOwner.toString());
            regular.add(oddOwner);
        }

        Path sticky = Files.createDirectory(dir.resolve("sticky"));
        modes.put(sticky, "1777");
        Path stickyClosed = Files.createDirectory(dir.resolve("sticky-closed"));
        modes.put(stickyClosed, "1770");
        Path link = Files.createSymbolicLink(dir.resolve("link"), digits.getFileName());
        Path fifo = dir.resolve("fifo");
        run("mkfifo", fifo.toString());
        Path device = dir.resolve("null");
        if (ROOT) {
            run("mknod", "-m", "0666", device.toString(), "c", "1", "3");
            others.add(device);
        }
        others.addAll(List.of(sticky, stickyClosed, link, fifo));
        for (Map.Entry<Path, String> m : modes.entrySet()) chmod(m.getKey(), m.getValue());

        Path socketPath = dir.resolve("sock");
        try (ServerSocketChannel socket = ServerSocketChannel.open(StandardProtocolFamily.UNIX)) {
            socket.bind(UnixDomainSocketAddress.of(socketPath));
            others.add(socketPath);

            Map<String, Long> crcs = zlibCrcs(regular);
            // Reading a file for its CRC may move its access time (relatime does while it is not
            // after the change time); one an hour ahead stays put, so stat's later answer is the
            // one the walk saw.
            List<String> touch = new ArrayList<>(List.of("touch", "-a", "-d",
                    "@" + Instant.now().plusSeconds(3600).getEpochSecond(), "--"));
            for (Path p : regular) touch.add(p.toString());
            run(touch.toArray(new String[0]));
            List<Path> all = new ArrayList<>(regular);
            all.addAll(others);
            String[] names = new String[all.size() + 1];
            for (int i = 0; i < all.size(); i++) names[i] = all.get(i).toString();
            names[all.size()] = dir.resolve("missing").toString();

            List<QZRFile.Attributes> got = new QZRFile().describe(names);

            List<String> statCmd = new ArrayList<>(List.of("stat", "-c", "%U %G %A %f %s %X %Y %Z", "--"));
            for (Path p : all) statCmd.add(p.toString());
            String[] stat = run(statCmd.toArray(new String[0])).split("\n");

            assertEquals(all.size(), got.size(), "one callback per existing file");
            for (int i = 0; i < all.size(); i++) {
                QZRFile.Attributes a = got.get(i);
                String name = names[i];
                assertSame(names[i], a.fileName());
                String[] w = stat[i].split(" ");
                if (all.get(i).equals(oddOwner)) {
                    // Names that are not UTF-8 arrive as U+FFFD for each byte that starts no valid
                    // sequence (the encoded surrogate counts as three such bytes).
                    assertEquals("caf\uFFFD-\uFFFD", a.owner());
                    assertEquals("gr\u00e9-\uFFFD\uFFFD\uFFFD", a.group());
                } else {
                    assertEquals("UNKNOWN".equals(w[0]) ? null : w[0], a.owner(), name);
                    assertEquals("UNKNOWN".equals(w[1]) ? null : w[1], a.group(), name);
                }
                // The sticky bit is always shown as a lower-case t, also without others' execute.
                String mode = w[2].charAt(9) == 'T' ? w[2].substring(0, 9) + "t" : w[2];
                assertEquals(mode, a.mode(), name);
                assertEquals(Integer.parseInt(w[3], 16), a.modeBits(), name);
                assertEquals(Long.parseLong(w[4]), a.size(), name);
                assertEquals(Long.parseLong(w[5]), a.atime(), name + " atime");
                assertEquals(Long.parseLong(w[6]), a.mtime(), name + " mtime");
                assertEquals(Long.parseLong(w[7]), a.ctime(), name + " ctime");
                assertEquals(crcs.getOrDefault(name, 0L), a.crc(), name + " crc");
            }

            Map<String, QZRFile.Attributes> byName = new HashMap<>();
            for (QZRFile.Attributes a : got) byName.put(a.fileName(), a);
            assertEquals(0xCBF43926L, byName.get(digits.toString()).crc());
            assertEquals("-rwsr-xr-x", byName.get(dir.resolve("suid-x").toString()).mode());
            assertEquals("-rwSr--r--", byName.get(dir.resolve("suid-nox").toString()).mode());
            assertEquals("drwxrwx--t", byName.get(stickyClosed.toString()).mode());
            assertEquals(5L << 29, byName.get(sparse.toString()).size());
            assertTrue(byName.get(sparse.toString()).crc() != 0);
        }
    }

    @Test
    void unreadableFileGivesZeroWhereItCannotBeRead() throws Exception {
        Path f = Files.writeString(dir.resolve("closed"), "secret");
        chmod(f, "0000");
        boolean readable;
        try {
            Files.readAllBytes(f);
            readable = true;
        } catch (IOException e) {
            readable = false;
        }
        List<QZRFile.Attributes> got = new QZRFile().describe(f.toString());
        assertEquals(1, got.size());
        assertEquals("----------", got.get(0).mode());
        if (readable) {
            // Root with every capability reads anything: the checksum is then the real one.
            assertTrue(got.get(0).crc() != 0);
        } else {
            assertEquals(0, got.get(0).crc());
        }
    }

    @Test
    void oneNameWritesExactlyItsRecords() throws Exception {
        Path f = Files.writeString(dir.resolve("one"), "123456789");
        chmod(f, "0644");
        QZRFile file = new QZRFile();
        long mark = TraceLog.mark();
        List<QZRFile.Attributes> got = file.describe(f.toString());
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        assertEquals(1, got.size());
        assertNotNull(got.get(0).owner());
        assertNotNull(got.get(0).group());
        List<TraceLog.Entry> want = List.of(
                e(2, FN, "Entry"),
                e(3, FN, "Array length = 1"),
                e(2, FN, "Checking for file: " + f),
                e(2, "checkFileName", "Entry"),
                e(2, "getmode", "Entry"),
                e(2, "getmode", "Mode = normal"),
                e(2, "getmode", "User has read permission."),
                e(2, "getmode", "User has write permission."),
                e(2, "getmode", "Group has read permission."),
                e(2, "getmode", "Other has read permission."),
                e(2, "getmode", "setuid (S_ISUID) attribute disabled on file"),
                e(2, "getmode", "setgid (S_ISGID) attribute disabled on file"),
                e(2, "getmode", "Link/unlink (S_ISVTX) attribute disabled on directory"),
                e(2, "getmode", "Exit."),
                e(2, "checkFileName", "Normal or unknown file mode.  Computing crc32."),
                e(2, "checkFileName", "Exit.  Returning 0."),
                e(2, "fileReset", "Entry."),
                e(2, "fileReset", "Resetting owner."),
                e(2, "fileReset", "Resetting group."),
                e(2, "fileReset", "Resetting mode."),
                e(2, "fileReset", "Exit."),
                e(2, FN, "Exit."));
        assertEquals(want, recs);
    }

    static TraceLog.Entry e(int level, String function, String text) {
        return new TraceLog.Entry(level, "QZRFile", SRC, function, "none", text);
    }

    @Test
    void threeNamesOfWhichTheSecondIsMissing() throws Exception {
        String a = Files.writeString(dir.resolve("a"), "a").toString();
        String b = dir.resolve("b").toString();
        String c = Files.createDirectory(dir.resolve("c")).toString();
        String[] names = {a, b, c};
        long mark = TraceLog.mark();
        List<QZRFile.Attributes> got = new QZRFile().describe(names);
        assertEquals(2, got.size());
        assertSame(a, got.get(0).fileName());
        assertSame(c, got.get(1).fileName());
        assertEquals('d', got.get(1).mode().charAt(0));
        // The missing name leaves its check and the failed status, and nothing more.
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        int at = recs.indexOf(e(2, FN, "Checking for file: " + b));
        assertTrue(at > 0, recs.toString());
        assertEquals(e(2, "checkFileName", "Entry"), recs.get(at + 1));
        assertEquals(e(2, "checkFileName", "stat failed with error: No such file or directory."), recs.get(at + 2));
        assertEquals(e(2, "checkFileName", "Exit.  Returning -1."), recs.get(at + 3));
        assertEquals(e(2, FN, "Checking for file: " + c), recs.get(at + 4));
    }

    @Test
    void nullAndEmptyArraysAndNullElements() throws Exception {
        QZRFile file = new QZRFile();
        for (String[] names : new String[][] {null, {}}) {
            long mark = TraceLog.mark();
            assertEquals(List.of(), file.describe(names));
            assertEquals(List.of(e(2, FN, "Entry"), e(3, FN, "Array length = 0"), e(2, FN, "Exit.")),
                    TraceLog.since(mark));
        }
        String a = Files.writeString(dir.resolve("a"), "a").toString();
        String b = Files.writeString(dir.resolve("b"), "b").toString();
        String[] names = {null, a, null, b, null};
        long mark = TraceLog.mark();
        List<QZRFile.Attributes> got = file.describe(names);
        assertEquals(2, got.size());
        assertSame(a, got.get(0).fileName());
        assertSame(b, got.get(1).fileName());
        assertTrue(TraceLog.since(mark).contains(new TraceLog.Entry(
                1, "QZRFile", SRC, FN, "none", "Array element 2 is null.  Skipping it.")));
    }

    @Test
    void nameWithANulByteIsNotCutShort() throws Exception {
        String a = Files.writeString(dir.resolve("a"), "a").toString();
        long mark = TraceLog.mark();
        assertEquals(List.of(), new QZRFile().describe(a + "\0.bak"));
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        assertTrue(recs.contains(e(1, FN, "The file name holds a NUL byte.  Skipping it.")), recs.toString());
        assertFalse(recs.stream().anyMatch(r -> r.function().equals("checkFileName")), recs.toString());
    }

    @Test
    void nullTargetGetsNoCall() throws Exception {
        String a = Files.writeString(dir.resolve("a"), "a").toString();
        QZRFile file = new QZRFile();
        long mark = TraceLog.mark();
        file.getValues(null, new String[] {a});
        assertTrue(TraceLog.since(mark).contains(
                e(1, FN, "The target object is not a QZRFile.  No file is checked.")));
    }

    static final class Throwing extends QZRFile {
        int calls;

        @Override
        public void fillData(String fileName, String owner, String group, String mode, int modeBits, long size,
                long atime, long mtime, long ctime, long crc) {
            calls++;
            throw new IllegalStateException("stop at " + fileName);
        }
    }

    @Test
    void exceptionFromFillDataEndsTheWalkAndReachesTheCaller() throws Exception {
        String a = Files.writeString(dir.resolve("a"), "a").toString();
        String b = Files.writeString(dir.resolve("b"), "b").toString();
        Throwing t = new Throwing();
        long mark = TraceLog.mark();
        IllegalStateException e = assertThrows(IllegalStateException.class, () -> t.getValues(t, new String[] {a, b, a}));
        assertEquals("stop at " + a, e.getMessage());
        assertEquals(1, t.calls);
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        // The record's strings are still released, and no other name is looked at.
        List<TraceLog.Entry> tail = recs.subList(recs.size() - 6, recs.size());
        assertEquals(List.of(e(2, "fileReset", "Entry."), e(2, "fileReset", "Resetting owner."),
                e(2, "fileReset", "Resetting group."), e(2, "fileReset", "Resetting mode."),
                e(2, "fileReset", "Exit."), e(2, FN, "Exit.")), tail);
        assertFalse(recs.contains(e(2, FN, "Checking for file: " + b)));
        // The provider works as before afterwards.
        assertEquals(2, new QZRFile().describe(a, b).size());
    }

    @Test
    void snapshotPrintsEachFile() throws Exception {
        Path f = Files.writeString(dir.resolve("digits"), "123456789");
        chmod(f, "0644");
        String missing = dir.resolve("missing").toString();
        Section section = new FileSection();
        Section.Options none = new Section.Options(List.of(), false);
        assertFalse(section.wanted(none));
        Section.Options options = new Section.Options(List.of(f.toString(), missing), false);
        assertTrue(section.wanted(options));
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        section.print(new PrintStream(bytes, true, StandardCharsets.UTF_8), options);
        String out = bytes.toString(StandardCharsets.UTF_8);
        assertTrue(out.contains("-rw-r--r--"), out);
        assertTrue(out.contains("CBF43926"), out);
        assertTrue(out.contains("9 bytes"), out);
        int at = out.indexOf(missing);
        assertTrue(at > 0 && out.substring(at).contains("cannot be described"), out);
    }
}
