package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * The disk library in a real JVM on this machine's disks: the list against /proc/diskstats and
 * /sys/block, and every rate and busy percentage over 11 seconds of write traffic against
 * iostat(1) measured over the same seconds. The library keeps its samples for the life of the
 * process, so the tests run in order.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class QZRPhysicalDiskTest {
    static final String PREFIX = "Java_com_halvex_zelmox_ep_providers_QZRPhysicalDisk_";
    static final String COMP = "QZRPhysicalDisk";
    static final String PATH = "Providers/PhysicalDisk/Solaris/QZRPhysicalDisk";

    private final QZRPhysicalDisk disks = new QZRPhysicalDisk();

    static TraceLog.Entry entry(int level, String function, String text) {
        return new TraceLog.Entry(level, COMP, PATH, function, "none", text);
    }

    /**
     * The whole disks of /proc/diskstats, in its order: those whose entry under /sys/block has a
     * {@code device} link, so a device backs them (loop, zram, device-mapper and md have none).
     */
    static List<String> wholeDisks() throws IOException {
        List<String> out = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of("/proc/diskstats"))) {
            String name = line.trim().split("\\s+")[2];
            Path device = Path.of("/sys/block", name.replace('/', '!'), "device");
            if (Files.exists(device, LinkOption.NOFOLLOW_LINKS)) out.add(name);
        }
        return out;
    }

    @Test
    @Order(1)
    void gettersBeforeAnyRefreshAnswerMinusOne() throws IOException {
        long mark = TraceLog.mark();
        assertEquals(-1.0f, disks.getPercentDiskTime("vda"));
        String fn = PREFIX + "getPercentDiskTime";
        assertEquals(List.of(entry(2, fn, "Entry"),
                entry(3, "get_disk_data", "Entry to fetch data for vda, 6"),
                entry(3, "get_disk_data", "interval between fetches = 1 "),
                entry(2, "get_disk_data", "Exit nothing to calculate.. 1st time metrics.. returning -1"),
                entry(2, fn, "Exit.  Returning: -1.000000")), TraceLog.since(mark));
        assertEquals(-1.0f, disks.getDiskReadBytesSec("nosuch"));
    }

    /** A null name answers 0 at any time, without a lookup. */
    @Test
    @Order(2)
    void aNullNameGivesZero() throws IOException {
        long mark = TraceLog.mark();
        assertEquals(0.0f, disks.getNumDiskXfersSec(null));
        String fn = PREFIX + "getNumDiskXfersSec";
        assertEquals(List.of(entry(2, fn, "Entry"), entry(1, fn, "No disk name given; returning 0"),
                entry(2, fn, "Exit.  Returning: 0.000000")), TraceLog.since(mark));
    }

    @Test
    @Order(3)
    void twoRefreshesElevenSecondsApartAgreeWithIostat() throws Exception {
        Path file = Files.createTempFile(Path.of("/var/tmp"), "qzr-disk-", ".dat");
        try {
            String disk = diskHolding(file);
            assumeTrue(disk != null, "the temporary file is on no block device");
            crossCheck(disk, file);
        } finally {
            Files.deleteIfExists(file);
        }
    }

    private void crossCheck(String disk, Path file) throws Exception {
        // Both walks just after a second begins: the library counts whole seconds, so the
        // interval it divides by is then the time that really passed.
        long start = startOfNextSecond();
        Process iostat = startIostat(disk);
        long mark = TraceLog.mark();
        String[] names = disks.getPhysicalDisks();
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        assertArrayEquals(wholeDisks().toArray(new String[0]), names);
        assertTrue(List.of(names).contains(disk), disk + " not in " + List.of(names));
        String fn = PREFIX + "getPhysicalDisks";
        assertEquals(entry(2, fn, "Entry"), recs.get(0));
        assertTrue(recs.contains(entry(3, fn, "Number of physical physical disks found : " + names.length)));
        for (int i = 0; i < names.length; i++) {
            assertTrue(recs.contains(entry(3, fn, "getPhysicalDisks: item: " + i + ", " + names[i])));
        }
        assertEquals(entry(2, fn, "Exit.  Returning object array containing " + names.length + " elements."),
                recs.get(recs.size() - 1));

        // Within ten seconds the list is the same and nothing is sampled.
        mark = TraceLog.mark();
        assertArrayEquals(names, disks.getPhysicalDisks());
        recs = TraceLog.since(mark);
        assertTrue(recs.stream().noneMatch(r -> r.function().equals("fetch_kstat_disk_info")), recs.toString());
        assertTrue(recs.stream().anyMatch(r -> r.text().startsWith("no need to perform kstat at this time ")));
        assertEquals(-1.0f, disks.getDiskWriteBytesSec(disk));

        List<String> off = measure(disk, file, start, iostat);
        if (!off.isEmpty()) {
            // Other traffic on a shared disk at the edges of the period moves the two counts apart;
            // one more period, begun once the library samples again, settles whether we disagree.
            System.out.println("disagree with iostat; measuring one more period:\n" + String.join("\n", off));
            sleepUntil(start + 21_500);
            start = startOfNextSecond();
            iostat = startIostat(disk);
            disks.fetchDiskInfo();
            off = measure(disk, file, start, iostat);
        }
        assertTrue(off.isEmpty(), "disagree with iostat:\n" + String.join("\n", off));

        // Asking again changes nothing; a name not listed answers 0 now that rates exist.
        assertEquals(disks.getPercentDiskTime(disk), disks.getPercentDiskTime(disk));
        assertEquals(0.0f, disks.getDiskReadBytesSec(disk.toUpperCase(Locale.ROOT) + "x"));
        assertEquals(0.0f, disks.getAvgDiskSecXfer(null));
    }

    static Process startIostat(String disk) throws IOException {
        return new ProcessBuilder("iostat", "-d", "-x", "-y", "-o", "JSON", "11", "1", disk)
                .redirectErrorStream(true).start();
    }

    /**
     * Writes 48 MiB to the disk a second after the walk at `start`, walks again 11 seconds after
     * it, and lists every figure that is off iostat's for the same seconds.
     */
    private List<String> measure(String disk, Path file, long start, Process iostat) throws Exception {
        Thread.sleep(1000);
        Process dd = new ProcessBuilder("dd", "if=/dev/zero", "of=" + file, "bs=1M", "count=48",
                "oflag=direct", "conv=fsync").redirectErrorStream(true).start();
        String ddOut = new String(dd.getInputStream().readAllBytes());
        assertEquals(0, dd.waitFor(), ddOut);
        long elapsed = System.currentTimeMillis() - start;
        assertTrue(elapsed < 10_000, "the writes took too long to fit the period: " + elapsed + " ms");

        sleepUntil(start + 11_000 + 30);
        disks.fetchDiskInfo();
        String report = new String(iostat.getInputStream().readAllBytes());
        assertEquals(0, iostat.waitFor(), report);
        Map<String, Double> io = iostatFigures(report, disk);

        double r = io.get("r/s"), w = io.get("w/s");
        double rb = io.get("rkB/s") * 1024, wb = io.get("wkB/s") * 1024, util = io.get("util");
        double ops = r + w, bytes = rb + wb;
        assertTrue(w * 11 >= 40, "the writes did not reach " + disk + ": " + io);
        List<String> off = new ArrayList<>();
        agree(off, "read bytes/s", disks.getDiskReadBytesSec(disk), rb, 1500);
        agree(off, "write bytes/s", disks.getDiskWriteBytesSec(disk), wb, 1500);
        agree(off, "total bytes/s", disks.getDiskTotalBytesSec(disk), bytes, 1500);
        agree(off, "reads/s", disks.getNumDiskReadsSec(disk), r, 0.3);
        agree(off, "writes/s", disks.getNumDiskWritesSec(disk), w, 0.3);
        agree(off, "ops/s", disks.getNumDiskXfersSec(disk), ops, 0.3);
        agree(off, "busy %", disks.getPercentDiskTime(disk), util, 0.5);
        agree(off, "read busy %", disks.getPercentDiskReadTime(disk), bytes > 0 ? util * rb / bytes : 0, 0.5);
        agree(off, "write busy %", disks.getPercentDiskWriteTime(disk), bytes > 0 ? util * wb / bytes : 0, 0.5);
        agree(off, "bytes/op", disks.getAvgDiskBytesXfer(disk), ops > 0 ? bytes / ops : 0, 0);
        agree(off, "busy s/op", disks.getAvgDiskSecXfer(disk), ops > 0 ? util / 100 / ops : 0, 0.0002);
        if (!off.isEmpty()) off.add("iostat: " + io);
        return off;
    }

    /** Within 10% of iostat's figure, or within `floor` of it for figures near nothing. */
    static void agree(List<String> off, String what, float got, double want, double floor) {
        double tolerance = Math.max(0.10 * Math.abs(want), floor);
        String line = String.format(Locale.ROOT, "%-14s library %14.4f  iostat %14.4f", what, got, want);
        System.out.println(line);
        if (!(Math.abs(got - want) <= tolerance)) off.add(line);
    }

    /** The numbers iostat's JSON report gives for one disk. */
    static Map<String, Double> iostatFigures(String report, String disk) {
        int at = report.indexOf("\"disk_device\": \"" + disk + "\"");
        assertTrue(at >= 0, report);
        String fields = report.substring(at, report.indexOf('}', at));
        Map<String, Double> out = new HashMap<>();
        Matcher m = Pattern.compile("\"([^\"]+)\": ([0-9.]+)").matcher(fields);
        while (m.find()) out.put(m.group(1), Double.parseDouble(m.group(2)));
        return out;
    }

    /** The whole disk that holds a file, by its device number and /sys/dev/block; null if none. */
    static String diskHolding(Path file) throws IOException {
        long dev = ((Number) Files.getAttribute(file, "unix:dev")).longValue();
        long major = ((dev >>> 8) & 0xfff) | ((dev >>> 32) & ~0xfffL);
        long minor = (dev & 0xff) | ((dev >>> 12) & ~0xffL);
        Path node = Path.of("/sys/dev/block", major + ":" + minor);
        if (!Files.exists(node)) return null;
        Path real = node.toRealPath();
        if (Files.exists(real.resolve("partition"))) real = real.getParent();
        return real.getFileName().toString().replace('!', '/');
    }

    static long startOfNextSecond() throws InterruptedException {
        long now = System.currentTimeMillis();
        long next = (now / 1000 + 1) * 1000 + 20;
        sleepUntil(next);
        return next;
    }

    static void sleepUntil(long millis) throws InterruptedException {
        for (long left; (left = millis - System.currentTimeMillis()) > 0; ) Thread.sleep(left);
    }
}
