package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.time.Instant;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Queue;
import java.util.Random;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CyclicBarrier;
import java.util.function.IntFunction;
import java.util.zip.CRC32;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;

/**
 * Several threads at once against each library in turn, enumerations and queries mixed, and then
 * all six libraries at once. Every answer must be one a caller on one thread could have seen at
 * some moment of the run: a name from a thread's own latest enumeration is still found, counters
 * never exceed what the kernel shows afterwards, texts are among the library's words, figures are
 * finite and hold together, checksums equal java.util.zip's. A thread that throws or hangs fails
 * the phase, and so does a thread's first few wrong answers, all listed.
 *
 * <p>The disk library samples at most once in ten seconds. The disk phase and the mixed phase each
 * start shortly before a refresh falls due, so that the walk it makes happens while every thread
 * is refreshing and asking: a second walk, or a getter that sees half a walk, shows then. The
 * trace (QZR_TRACE_FILE, at level 2 or more) tells how many walks there were and when; it is read
 * and emptied after every phase, which keeps it to one phase's records.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class ConcurrencyTest {
    /** How long the threads of one phase run. */
    static final long PHASE_MILLIS = 10_000;
    /** Threads against one library. */
    static final int THREADS = 4;
    /** Threads of the mixed phase, each cycling through all six libraries. */
    static final int MIXED_THREADS = 7;
    /** Wrong answers a thread reports before it stops. */
    static final int FAILURES_PER_THREAD = 5;
    /** How long before a disk refresh falls due the disk and mixed phases start. */
    static final long LEAD_MILLIS = 1500;

    static final Set<String> IFACE_STATUSES = Set.of("UP_RUNNING", "UP_NOTRUNNING", "DOWN");
    static final Set<String> PROCESS_STATUSES =
            Set.of("Running", "Waiting", "Stopped", "Ready", "Zombie", "Unsupported");

    /** What a serial caller saw before the threads start, and the fixtures of the file phase. */
    static Path dir;
    static List<ExpectedFile> files;
    static List<String> disks;
    /** /proc/diskstats just before the first disk walk. */
    static Map<String, long[]> diskCountersBefore;
    static List<String> mounts;
    static Set<String> measurableMounts;
    /** When the latest disk walk began, as the trace shows it, or as near as the test knows. */
    static long latestWalk;
    /** When the next disk refresh falls due, in milliseconds since the epoch. */
    static volatile long walkDue;

    /** One file of the fixture as the file library must describe it. */
    record ExpectedFile(String path, long size, long crc, char kind, String owner, String group) {}

    @BeforeAll
    static void serialBaseline() throws Exception {
        files = makeFiles();
        QZRPhysicalDisk disk = new QZRPhysicalDisk();
        diskCountersBefore = diskCounters();
        latestWalk = System.currentTimeMillis();
        disk.fetchDiskInfo();
        String[] names = disk.getPhysicalDisks();
        assertNotNull(names);
        disks = List.of(names);
        mounts = QZRFileSystemTest.asText(QZRFileSystemTest.listing(new QZRFileSystem()));
        measurableMounts = new HashSet<>();
        QZRFileSystem fs = new QZRFileSystem();
        for (String m : mounts) {
            if (fs.getTotalKBytes(m.getBytes(StandardCharsets.ISO_8859_1)) >= 0) measurableMounts.add(m);
        }
        assertEquals(List.of(), Trace.collect("baseline"));
    }

    @AfterAll
    static void removeFiles() throws IOException {
        if (dir == null) return;
        try (var list = Files.list(dir)) {
            for (Path p : (Iterable<Path>) list::iterator) Files.delete(p);
        }
        Files.delete(dir);
    }

    // The phases run in this order so that the two phases that need a walk due find one soon.

    @Test
    @Order(1)
    void memoryQueries() throws Exception {
        race("memory", THREADS, i -> memoryRound());
    }

    @Test
    @Order(2)
    void processWalksAndTerminal() throws Exception {
        race("process", THREADS, i -> processRound());
    }

    /** The threads ask through the moment a refresh falls due: one walk, and no half-made answer. */
    @Test
    @Order(3)
    void diskRefreshesAndGetters() throws Exception {
        long start = waitUntilWalkNearlyDue();
        race("disk", THREADS, i -> diskRound());
        assertEquals(1, Trace.walksSince(start), "walks in the disk phase: " + Trace.walks);
    }

    /** The first calls of the file library in this JVM: its checksum table is made under the race. */
    @Test
    @Order(4)
    void fileDescriptions() throws Exception {
        race("file", THREADS, ConcurrencyTest::fileRound);
    }

    @Test
    @Order(5)
    void mountPointsAndFigures() throws Exception {
        race("file system", THREADS, i -> fileSystemRound());
    }

    /** Each thread runs a round of every library in turn, each starting at another library. */
    @Test
    @Order(6)
    void allLibrariesAtOnce() throws Exception {
        long start = waitUntilWalkNearlyDue();
        race("mixed", MIXED_THREADS, i -> {
            Round[] rounds = {memoryRound(), processRound(), fileRound(i), diskRound(), fileSystemRound(),
                networkRound()};
            int[] next = {i};
            return check -> rounds[next[0]++ % rounds.length].run(check);
        });
        assertEquals(1, Trace.walksSince(start), "walks in the mixed phase: " + Trace.walks);
    }

    @Test
    @Order(7)
    void interfaceEnumerationsAndQueries() throws Exception {
        race("network", THREADS, i -> networkRound());
    }

    /**
     * Sleeps until LEAD_MILLIS before the next disk refresh falls due, and answers the time then.
     * A refresh walks once the whole seconds since the end of the latest walk exceed ten; a walk
     * ends within its second.
     */
    static long waitUntilWalkNearlyDue() throws InterruptedException {
        if (!Trace.walks.isEmpty()) latestWalk = Trace.walks.get(Trace.walks.size() - 1);
        long due = (latestWalk / 1000 + 11) * 1000;
        walkDue = due;
        for (long left; (left = due - LEAD_MILLIS - System.currentTimeMillis()) > 0; ) Thread.sleep(left);
        // Without a trace to tell, the walk is taken to happen when it falls due.
        latestWalk = Math.max(due, System.currentTimeMillis());
        return System.currentTimeMillis();
    }

    /**
     * A thread about to refresh in the last 50 ms before a refresh falls due waits for that
     * moment, so that the threads refresh together then, as far as the processors let them.
     */
    static void meetWhenWalkFallsDue() {
        long due = walkDue, now = System.currentTimeMillis();
        if (now >= due || now < due - 50) return;
        while (System.currentTimeMillis() < due) Thread.onSpinWait();
    }

    // ---- Running the threads ----

    /** One round of calls by one thread; its checks report through `check`. */
    interface Round {
        void run(Check check) throws Exception;
    }

    /** The wrong answers one thread saw, into the phase's common list. */
    static final class Check {
        final String thread;
        final Queue<String> sink;
        int count;

        Check(String thread, Queue<String> sink) {
            this.thread = thread;
            this.sink = sink;
        }

        void fail(String what) {
            count++;
            sink.add(thread + ": " + what);
        }

        void that(boolean ok, String what) {
            if (!ok) fail(what);
        }
    }

    /**
     * Runs one round maker's rounds on each of `threads` threads for PHASE_MILLIS, all starting
     * together, and fails with every wrong answer, exception or hang they reported. The trace of
     * the phase is then checked and emptied.
     */
    static void race(String phase, int threads, IntFunction<Round> maker) throws Exception {
        Queue<String> failures = new ConcurrentLinkedQueue<>();
        // The threads leave the barrier one by one; spinning to a common instant after it sets
        // them off together, so that their first calls (the file library's first of all) meet.
        long[] startAt = new long[1];
        CyclicBarrier start = new CyclicBarrier(threads, () -> startAt[0] = System.nanoTime() + 20_000_000);
        long[] rounds = new long[threads];
        Thread[] workers = new Thread[threads];
        for (int i = 0; i < threads; i++) {
            final int t = i;
            Round round = maker.apply(i);
            Check check = new Check(phase + " thread " + i, failures);
            workers[i] = new Thread(() -> {
                try {
                    start.await();
                    while (System.nanoTime() < startAt[0]) Thread.onSpinWait();
                    long end = startAt[0] + PHASE_MILLIS * 1_000_000;
                    while (System.nanoTime() < end && check.count < FAILURES_PER_THREAD) {
                        round.run(check);
                        rounds[t]++;
                    }
                } catch (Throwable e) {
                    check.fail("threw " + e + " at " + Arrays.toString(Arrays.copyOf(e.getStackTrace(), 4)));
                }
            }, "qzr-" + phase + "-" + i);
            workers[i].setDaemon(true);
            workers[i].start();
        }
        for (Thread w : workers) {
            w.join(PHASE_MILLIS + 60_000);
            if (w.isAlive()) {
                failures.add(w.getName() + " still runs a minute after the phase: "
                        + Arrays.toString(Arrays.copyOf(w.getStackTrace(), 8)));
            }
        }
        long traced = Trace.on() ? Files.size(TraceLog.file()) : 0, read = System.nanoTime();
        failures.addAll(Trace.collect(phase));
        System.out.printf(Locale.ROOT, "%s: %d threads, rounds %s; trace of %d MB read in %d ms%n", phase, threads,
                Arrays.toString(rounds), traced >> 20, (System.nanoTime() - read) / 1_000_000);
        assertTrue(failures.isEmpty(), failures.size() + " wrong answers in the " + phase + " phase:\n"
                + String.join("\n", failures.stream().limit(40).toList()));
        for (long r : rounds) assertTrue(r > 0, phase + ": a thread finished no round: " + Arrays.toString(rounds));
    }

    // ---- The rounds, one per library ----

    /** The memory figures: fixed totals, parts within them, paging counters that never go back. */
    static Round memoryRound() {
        QZRMemory memory = new QZRMemory();
        long[] paging = {0, 0};
        return check -> {
            memory.initialize();
            check.that(memory.refresh() == 0, "refresh did not answer 0");
            long total = memory.getTotalVirtualStorage(), used = memory.getUsedVirtualStorage();
            long avail = memory.getAvailVirtualStorage(), swap = memory.getTotalSwapSpace();
            long swapUsed = memory.getUsedSwapSpace(), swapAvail = memory.getAvailSwapSpace();
            long in = memory.getPageIns(), out = memory.getPageOuts();
            Map<String, Long> m = QZRMemoryTest.meminfo();
            String all = String.format(Locale.ROOT, "total %d used %d avail %d swap %d/%d/%d pages %d/%d", total, used,
                    avail, swap, swapUsed, swapAvail, in, out);
            check.that(total == m.get("MemTotal") + m.get("SwapTotal"), "total is not MemTotal + SwapTotal: " + all);
            check.that(swap == m.get("SwapTotal"), "swap total is not SwapTotal: " + all);
            check.that(used >= 0 && used <= total && avail >= 0 && avail <= total, all);
            check.that(swapUsed >= 0 && swapUsed <= swap && swapAvail >= 0 && swapAvail <= swap, all);
            check.that(in >= paging[0] && out >= paging[1],
                    "paging went back from " + Arrays.toString(paging) + ": " + all);
            paging[0] = in;
            paging[1] = out;
        };
    }

    /** A walk of the process table, which holds this JVM as it is, and the terminal of this JVM. */
    static Round processRound() {
        QZRProcess provider = new QZRProcess();
        ProcData data = new ProcData();
        long pid = ProcessHandle.current().pid();
        String comm, terminal;
        try {
            comm = Files.readString(Path.of("/proc/" + pid + "/comm")).trim();
            terminal = Files.readSymbolicLink(Path.of("/proc/" + pid + "/fd/2")).toString();
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
        return check -> {
            provider.getProcesses();
            TreeMap<Integer, ProcData> map = provider.getProcessMap();
            ProcData self = map.get((int) pid);
            if (self == null) {
                check.fail("this JVM (" + pid + ") is not in the table of " + map.size() + " processes");
            } else {
                check.that(self.getPid() == pid && self.getBasename().equals(comm)
                        && self.getTerminal().equals(terminal), "this JVM's entry: " + self);
            }
            for (Map.Entry<Integer, ProcData> e : map.entrySet()) {
                ProcData p = e.getValue();
                if (p.getPid() != e.getKey() || !PROCESS_STATUSES.contains(p.getStatus()) || p.getName() == null) {
                    check.fail("entry " + e.getKey() + ": " + p);
                    break;
                }
            }
            String t = data.getTerminal(pid);
            check.that(terminal.equals(t), "getTerminal(" + pid + ") answered " + t + ", not " + terminal);
        };
    }

    /**
     * Every file of the fixture described through fillData, in an order that turns with the round
     * (a missing name among them): the very name objects, sizes, kinds, owners and checksums.
     */
    static Round fileRound(int thread) {
        QZRFile file = new QZRFile();
        int[] turn = {thread};
        return check -> {
            int n = files.size(), shift = turn[0]++ % n;
            String[] names = new String[n + 1];
            List<ExpectedFile> want = new ArrayList<>();
            for (int k = 0; k < n; k++) {
                ExpectedFile f = files.get((k + shift) % n);
                names[k] = new String(f.path());
                want.add(f);
            }
            names[n] = dir.resolve("missing").toString();
            List<QZRFile.Attributes> got = file.describe(names);
            if (got.size() != want.size()) {
                check.fail("described " + got.size() + " of " + want.size() + " files: " + got);
                return;
            }
            for (int k = 0; k < got.size(); k++) {
                QZRFile.Attributes a = got.get(k);
                ExpectedFile f = want.get(k);
                check.that(a.fileName() == names[k] && a.size() == f.size() && a.crc() == f.crc()
                        && a.mode().charAt(0) == f.kind() && f.owner().equals(a.owner())
                        && f.group().equals(a.group()), "callback " + k + " is " + a + ", not " + f);
            }
        };
    }

    /** One of the eleven disk getters. */
    interface DiskGetter {
        float get(QZRPhysicalDisk disk, String name);
    }

    static final DiskGetter[] DISK_GETTERS = {
        QZRPhysicalDisk::getDiskReadBytesSec, QZRPhysicalDisk::getDiskWriteBytesSec,
        QZRPhysicalDisk::getDiskTotalBytesSec, QZRPhysicalDisk::getNumDiskReadsSec,
        QZRPhysicalDisk::getNumDiskWritesSec, QZRPhysicalDisk::getNumDiskXfersSec,
        QZRPhysicalDisk::getPercentDiskTime, QZRPhysicalDisk::getPercentDiskReadTime,
        QZRPhysicalDisk::getPercentDiskWriteTime, QZRPhysicalDisk::getAvgDiskBytesXfer,
        QZRPhysicalDisk::getAvgDiskSecXfer,
    };

    /**
     * The counters of /proc/diskstats that the six rates divide, by disk: reads, bytes read,
     * writes, bytes written.
     */
    static Map<String, long[]> diskCounters() throws IOException {
        Map<String, long[]> out = new HashMap<>();
        for (String line : Files.readAllLines(Path.of("/proc/diskstats"))) {
            String[] w = line.trim().split("\\s+");
            if (w.length < 14) continue;
            out.put(w[2], new long[] {Long.parseLong(w[3]), Long.parseLong(w[5]) * 512, Long.parseLong(w[7]),
                Long.parseLong(w[9]) * 512});
        }
        return out;
    }

    /**
     * The most that one of the six rates may be: a rate is the growth of a counter between two
     * walks, both after the first, over at least 11 seconds; so 11 times the rate is at most what
     * the counter grew by since before the first walk. A rate worked out from the first walk's
     * changes (counters since boot) is far above it.
     */
    static double rateBound(int getter, long[] before, long[] now) {
        long[] grown = new long[4];
        for (int k = 0; k < 4; k++) grown[k] = now[k] - before[k];
        long grownBy = switch (getter) {
            case 0 -> grown[1];
            case 1 -> grown[3];
            case 2 -> grown[1] + grown[3];
            case 3 -> grown[0];
            case 4 -> grown[2];
            case 5 -> grown[0] + grown[2];
            default -> Long.MAX_VALUE;
        };
        return grownBy * 1.0001 / 11 + 0.01;
    }

    /**
     * A refresh (fetchDiskInfo every other round), the list, and the eleven getters of every disk
     * listed: -1 until two samples exist and never again after a rate was seen, otherwise a finite
     * figure not below 0, and the six rates within what the kernel counted.
     */
    static Round diskRound() {
        QZRPhysicalDisk disk = new QZRPhysicalDisk();
        boolean[] sawRate = {false};
        int[] turn = {0};
        return check -> {
            meetWhenWalkFallsDue();
            if (turn[0]++ % 2 == 0) disk.fetchDiskInfo();
            String[] names = disk.getPhysicalDisks();
            if (names == null || !Arrays.asList(names).equals(disks)) {
                List<String> now = QZRPhysicalDiskTest.wholeDisks();
                if (names == null || !Arrays.asList(names).equals(now)) {
                    check.fail("listed " + (names == null ? null : Arrays.asList(names)) + ", not " + now);
                    return;
                }
            }
            float[][] got = new float[names.length][DISK_GETTERS.length];
            for (int i = 0; i < names.length; i++) {
                for (int g = 0; g < DISK_GETTERS.length; g++) got[i][g] = DISK_GETTERS[g].get(disk, names[i]);
            }
            Map<String, long[]> now = diskCounters();
            for (int i = 0; i < names.length; i++) {
                long[] before = diskCountersBefore.get(names[i]), after = now.get(names[i]);
                for (int g = 0; g < DISK_GETTERS.length; g++) {
                    float v = got[i][g];
                    String what = "getter " + g + " of " + names[i] + " answered " + v;
                    if (v == -1.0f) {
                        check.that(!sawRate[0], what + " after a rate");
                    } else if (Float.isFinite(v) && v >= 0) {
                        sawRate[0] = true;
                        if (before != null && after != null) {
                            double most = rateBound(g, before, after);
                            check.that(v <= most, what + ", more than the kernel counted allows: " + most);
                        }
                    } else {
                        check.fail(what);
                    }
                }
            }
        };
    }

    /**
     * The mount points and the six figures of each: the listing as a serial caller saw it, each
     * figure -1 or finite and not below 0, the parts within the total, and a figure for every
     * mount that had one before.
     */
    static Round fileSystemRound() {
        QZRFileSystem fs = new QZRFileSystem();
        return check -> {
            byte[][] got = fs.getMountPoints();
            if (got == null) {
                check.fail("getMountPoints answered null");
                return;
            }
            List<String> listed = QZRFileSystemTest.asText(Arrays.asList(got));
            if (!listed.equals(mounts)
                    && !listed.equals(QZRFileSystemTest.asText(QZRFileSystemTest.expectedMountPoints()))) {
                check.fail("listed " + listed + ", not " + mounts);
                return;
            }
            for (byte[] mount : got) {
                double[] v = {fs.getTotalKBytes(mount), fs.getUsedKBytes(mount), fs.getAvailKBytes(mount),
                    fs.getTotalInodeNumber(mount), fs.getUsedInodeNumber(mount), fs.getAvailInodeNumber(mount)};
                String name = new String(mount, StandardCharsets.ISO_8859_1);
                boolean ok = true;
                for (double x : v) ok &= x == -1.0 || (Double.isFinite(x) && x >= 0);
                if (v[0] >= 0) ok &= v[1] <= v[0] && v[2] <= v[0];
                if (v[3] >= 0) ok &= v[4] <= v[3] && v[5] <= v[3];
                if (measurableMounts.contains(name)) ok &= v[0] >= 0;
                check.that(ok, name + ": " + Arrays.toString(v));
            }
        };
    }

    /**
     * An enumeration, then the nine queries for every name it gave, with /proc/net/dev read by Java
     * before and after: the list in the kernel's order reversed, and every name answering as it
     * must while the kernel still has it.
     */
    static Round networkRound() {
        QZRNetworkInterface net = new QZRNetworkInterface();
        return check -> {
            Map<String, long[]> before = QZRNetworkInterfaceKernel.procNetDev();
            String[] names = net.getNetworkInterfaces();
            if (names == null || Arrays.asList(names).contains(null)) {
                check.fail("getNetworkInterfaces answered " + (names == null ? null : Arrays.asList(names)));
                return;
            }
            QZRNetworkInterfaceKernel.Answer[] answers = new QZRNetworkInterfaceKernel.Answer[names.length];
            for (int i = 0; i < names.length; i++) answers[i] = QZRNetworkInterfaceKernel.ask(net, names[i]);
            Map<String, long[]> after = QZRNetworkInterfaceKernel.procNetDev();
            if (before.keySet().equals(after.keySet())) {
                List<String> want = QZRNetworkInterfaceKernel.reversed(after.keySet());
                check.that(List.of(names).equals(want), "listed " + List.of(names) + ", not " + want);
            }
            for (int i = 0; i < names.length; i++) checkInterface(check, names[i], answers[i], after.get(names[i]));
        };
    }

    /** The type word the library gives an interface by its name. */
    static String typeOf(String name) {
        if (name.startsWith("lo")) return "LOOPBACK";
        if (name.startsWith("eth")) return "ETHERNET";
        if (name.startsWith("tr")) return "TOKENRING";
        return "UNSUPPORTED";
    }

    /**
     * One interface's nine answers against the kernel's counters read after them (null once the
     * kernel no longer lists it: then it may well be gone from the table too). The counters were
     * read by an enumeration before, so none may be higher; bytes are -1 only both at once, in a
     * layout without byte columns.
     */
    static void checkInterface(Check check, String name, QZRNetworkInterfaceKernel.Answer a, long[] kernel) {
        if (kernel == null) return;
        String wrong = null;
        long[] c = a.counters();
        if (a.type() == null || a.status() == null) {
            wrong = "not found";
        } else if (!a.type().equals(typeOf(name)) || !IFACE_STATUSES.contains(a.status())) {
            wrong = "wrong word";
        } else {
            for (int k = 0; k < c.length; k++) {
                boolean noBytes = k >= 5 && c[5] == -1 && c[6] == -1;
                if (c[k] > kernel[k]) wrong = "counter " + k + " above the kernel's later value";
                if (c[k] < 0 && !noBytes) wrong = "counter " + k + " below 0";
            }
        }
        if (wrong != null) {
            check.fail(name + ": " + wrong + ": " + a.type() + " " + a.status() + " " + Arrays.toString(c)
                    + ", kernel after " + Arrays.toString(kernel));
        }
    }

    // ---- Fixtures ----

    /**
     * A folder of files whose checksums cover the cases: the check value of "123456789", random
     * contents of several sizes, an empty file, contents whose CRC-32 is 0xFFFFFFFF (reported as
     * 0) and the folder itself (a folder has none).
     */
    static List<ExpectedFile> makeFiles() throws IOException {
        dir = Files.createTempDirectory("qzr-concurrency");
        Random random = new Random(12);
        Map<String, byte[]> contents = new HashMap<>();
        contents.put("digits", "123456789".getBytes(StandardCharsets.US_ASCII));
        contents.put("empty", new byte[0]);
        contents.put("ones", QZRFileTest.allOnesCrc());
        for (int size : new int[] {1, 4095, 300_000, 2_000_000}) {
            byte[] b = new byte[size];
            random.nextBytes(b);
            contents.put("random" + size, b);
        }
        List<ExpectedFile> out = new ArrayList<>();
        for (Map.Entry<String, byte[]> e : new TreeMap<>(contents).entrySet()) {
            Path p = Files.write(dir.resolve(e.getKey()), e.getValue());
            CRC32 crc = new CRC32();
            crc.update(e.getValue());
            long c = crc.getValue() == 0xFFFFFFFFL ? 0 : crc.getValue();
            out.add(expected(p, c, '-'));
        }
        assertEquals(0xCBF43926L, out.stream().filter(f -> f.path().endsWith("digits")).findFirst().get().crc());
        out.add(expected(dir, 0, 'd'));
        return out;
    }

    static ExpectedFile expected(Path p, long crc, char kind) throws IOException {
        PosixFileAttributes a = Files.readAttributes(p, PosixFileAttributes.class);
        return new ExpectedFile(p.toString(), a.size(), crc, kind, a.owner().getName(), a.group().getName());
    }

    // ---- The trace ----

    /** What the trace of the run shows: disk walks by their start, and records that mean harm. */
    static final class Trace {
        /** The start of every disk walk the trace showed, in milliseconds since the epoch. */
        static final List<Long> walks = new ArrayList<>();
        /** The walks whose distance from the one before has been checked. */
        static int checked = 1;

        static final String WALK = " fetch_kstat_disk_info [none] Entry -- fixed to report all types of disks";
        /** A disk listed by the latest walk that a getter could not find. */
        static final String LOST_DISK = " get_disk_data [none] Could not find metrics for Disk ";
        /** The time stamp every record starts with, 'd' for a digit; the level follows it. */
        static final String STAMP = "dddd-dd-ddTdd:dd:dd.dddZ L";
        static final String DISK_RECORD = "QZRPhysicalDisk ";

        /** Whether the runner asked for the records of level 2 (the walks' among them) in a file. */
        static boolean on() {
            String level = System.getenv("QZR_TRACE_LEVEL");
            return System.getenv("QZR_TRACE_FILE") != null && level != null && level.matches("[23]");
        }

        /**
         * Reads the records written since the latest call, notes the disk walks, and empties the
         * file; answers the records that no run may show: lines that are not one whole record
         * (two writers mixed within a line), listed disks a getter did not find, and walks closer
         * than ten seconds together.
         */
        static List<String> collect(String phase) throws IOException {
            List<String> harm = new ArrayList<>();
            if (!on()) return harm;
            Path file = TraceLog.file();
            try (BufferedReader in = Files.newBufferedReader(file, StandardCharsets.ISO_8859_1)) {
                for (String line; (line = in.readLine()) != null; ) {
                    if (!wholeRecord(line)) {
                        harm.add("trace: not one record: " + line);
                    } else if (line.startsWith(DISK_RECORD, STAMP.length() + 2)) {
                        if (line.contains(WALK)) {
                            walks.add(Instant.parse(line.substring(0, STAMP.length() - 2)).toEpochMilli());
                        } else if (line.contains(LOST_DISK)) {
                            harm.add("trace: " + line);
                        }
                    }
                    if (harm.size() > 20) break;
                }
            }
            // The libraries append to the file, so each record after this lands at the new end.
            Files.write(file, new byte[0]);
            for (int i = checked; i < walks.size(); i++) {
                // A walk follows the previous one once whole seconds differ by more than ten.
                if (walks.get(i) - walks.get(i - 1) < 10_000) {
                    harm.add("trace: disk walks less than ten seconds apart, at "
                            + Instant.ofEpochMilli(walks.get(i - 1)) + " and " + Instant.ofEpochMilli(walks.get(i))
                            + " (" + phase + " phase)");
                }
            }
            checked = Math.max(checked, walks.size());
            return harm;
        }

        /**
         * Whether a line is one record as the trace library writes it: time stamp, level, three
         * words and the context. (A cheap test: the phases write hundreds of megabytes.)
         */
        static boolean wholeRecord(String line) {
            int n = STAMP.length();
            if (line.length() < n + 2) return false;
            for (int i = 0; i < n; i++) {
                char c = line.charAt(i), want = STAMP.charAt(i);
                if (want == 'd' ? c < '0' || c > '9' : c != want) return false;
            }
            char level = line.charAt(n);
            return level >= '0' && level <= '3' && line.charAt(n + 1) == ' ' && line.indexOf(" [none] ", n) > 0;
        }

        /**
         * The walks the trace showed from `millis`, the phase's start, until ten seconds after the
         * refresh fell due in it (at its start, where the phases before took longer); 1 when the
         * trace does not show them. A round still running past then (a loaded machine stretches a
         * phase) may rightly make the next period's walk, which the distance check above looks at.
         */
        static long walksSince(long millis) {
            if (!on()) return 1;
            long until = Math.max(walkDue, millis) + 10_000;
            return walks.stream().filter(w -> w >= millis - 1 && w < until).count();
        }
    }
}
