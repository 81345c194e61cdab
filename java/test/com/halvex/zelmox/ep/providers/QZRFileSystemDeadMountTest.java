package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.halvex.zelmox.ep.snapshot.FileSystemSection;
import com.halvex.zelmox.ep.snapshot.Section;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.function.ToDoubleFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;

/**
 * A mount whose server stops answering (see wrappers/QZRFileSystemDeadMountTest.sh): a FUSE file
 * system whose statfs waits while the gate file exists. The library answers -1.0 within its bound,
 * then at once while the call stays in the kernel, holds one worker thread for it, keeps
 * answering for "/" meanwhile, and gives the right figures once the gate opens.
 */
class QZRFileSystemDeadMountTest {
    /** The library's bound on one statvfs, in milliseconds. */
    private static final long BOUND_MS = 3000;
    private static final String MOUNT = System.getenv("QZR_GATE_MOUNT");
    private static final Path GATE = Path.of(System.getenv("QZR_GATE_FILE"));
    private static final String WORKER = "qzr-statvfs";

    private final QZRFileSystem fs = new QZRFileSystem();
    private final byte[] mount = MOUNT.getBytes(StandardCharsets.UTF_8);

    /** The six questions, in the order the host asks them. */
    private List<ToDoubleFunction<byte[]>> questions() {
        return List.of(fs::getTotalKBytes, fs::getUsedKBytes, fs::getAvailKBytes,
                fs::getTotalInodeNumber, fs::getUsedInodeNumber, fs::getAvailInodeNumber);
    }

    /** The names of this process's threads, from /proc/self/task. */
    private static List<String> threadNames() throws IOException {
        List<String> names = new ArrayList<>();
        try (Stream<Path> tasks = Files.list(Path.of("/proc/self/task"))) {
            for (Path t : (Iterable<Path>) tasks::iterator) {
                try {
                    names.add(Files.readString(t.resolve("comm")).trim());
                } catch (IOException gone) {
                    // the thread ended while we looked
                }
            }
        }
        return names;
    }

    private static long workers() throws IOException {
        return threadNames().stream().filter(WORKER::equals).count();
    }

    private static long millisSince(long t0) {
        return TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - t0);
    }

    private List<TraceLog.Entry> failureRecords(String method) {
        String fn = QZRFileSystemTest.PREFIX + method;
        String src = QZRFileSystemTest.PATH_62;
        return List.of(
                new TraceLog.Entry(2, "QZRFileSystem", src, fn, "none", "Entry"),
                new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none", "Entry"),
                new TraceLog.Entry(0, "QZRFileSystem", src, "getFsStatus", "none",
                        "statvfs of " + MOUNT + " failed with error Connection timed out."),
                new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none", "Exit.  Returning -1."),
                new TraceLog.Entry(2, "QZRFileSystem", src, fn, "none", "Returning -1.000000."));
    }

    @Test
    void aDeadMountAnswersWithinTheBoundThenAtOnceAndRecovers() throws Exception {
        assertTrue(Files.exists(GATE), "the gate is closed");
        ExecutorService pool = Executors.newFixedThreadPool(4);
        try {
            // The listing reads only the mount table: it holds the mount and does not wait.
            long t0 = System.nanoTime();
            List<String> listed = QZRFileSystemTest.asText(QZRFileSystemTest.listing(fs));
            assertTrue(millisSince(t0) < 1000, "the listing took " + millisSince(t0) + " ms");
            assertTrue(listed.contains(MOUNT), listed.toString());

            byte[] root = "/".getBytes(StandardCharsets.UTF_8);
            double rootTotal = fs.getTotalKBytes(root);
            assertTrue(rootTotal > 0);
            int threadsBefore = threadNames().size();
            assertEquals(0, workers());

            // The first question waits the bound and fails; "/" answers from another thread
            // meanwhile, each time at once.
            AtomicBoolean asking = new AtomicBoolean(true);
            Future<long[]> rootAnswers = pool.submit(() -> {
                long count = 0, slowest = 0;
                while (asking.get()) {
                    long s = System.nanoTime();
                    assertEquals(rootTotal, fs.getTotalKBytes(root));
                    slowest = Math.max(slowest, millisSince(s));
                    count++;
                    Thread.sleep(5);
                }
                return new long[] {count, slowest};
            });
            long mark = TraceLog.mark();
            t0 = System.nanoTime();
            double first = fs.getTotalKBytes(mount);
            long waited = millisSince(t0);
            asking.set(false);
            assertEquals(-1.0, first);
            assertTrue(waited >= BOUND_MS - 100 && waited <= BOUND_MS + 1000, "the first question took " + waited + " ms");
            // "/" wrote its records in between: here only the failure's is looked at.
            assertEquals(List.of(failureRecords("getTotalKBytes").get(2)),
                    TraceLog.since(mark).stream().filter(e -> e.level() == 0).toList());
            long[] rootSeen = rootAnswers.get(10, TimeUnit.SECONDS);
            assertTrue(rootSeen[0] >= 10 && rootSeen[1] < 500,
                    "/ answered " + rootSeen[0] + " times meanwhile, the slowest in " + rootSeen[1] + " ms");
            assertEquals(1, workers(), "one worker waits in the kernel");

            // Every later question, from this thread and from four at once, fails at once with
            // the same record and starts nothing.
            String[] names = {"getTotalKBytes", "getUsedKBytes", "getAvailKBytes", "getTotalInodeNumber",
                "getUsedInodeNumber", "getAvailInodeNumber"};
            for (int round = 0; round < 5; round++) {
                for (int q = 0; q < 6; q++) {
                    mark = TraceLog.mark();
                    t0 = System.nanoTime();
                    assertEquals(-1.0, questions().get(q).applyAsDouble(mount), names[q]);
                    assertTrue(millisSince(t0) < 100, names[q] + " took " + millisSince(t0) + " ms");
                    assertEquals(failureRecords(names[q]), TraceLog.since(mark));
                }
            }
            List<Future<Long>> together = new ArrayList<>();
            for (int i = 0; i < 4; i++) {
                together.add(pool.submit(() -> {
                    long s = System.nanoTime();
                    for (ToDoubleFunction<byte[]> q : questions()) assertEquals(-1.0, q.applyAsDouble(mount));
                    return millisSince(s);
                }));
            }
            for (Future<Long> f : together) {
                long took = f.get(10, TimeUnit.SECONDS);
                assertTrue(took < 500, "six questions from one of four threads took " + took + " ms");
            }
            assertEquals(1, workers(), "still one worker");
            int threadsNow = threadNames().size();
            // The pool's four threads and the one worker; the JVM may add a compiler thread.
            assertTrue(threadsNow <= threadsBefore + 4 + 1 + 1, threadsBefore + " threads before, " + threadsNow + " now");

            // The snapshot shows the mount as not answering and goes on with the rest.
            ByteArrayOutputStream text = new ByteArrayOutputStream();
            t0 = System.nanoTime();
            new FileSystemSection().print(new PrintStream(text, true, StandardCharsets.UTF_8),
                    new Section.Options(List.of(), false));
            assertTrue(millisSince(t0) < 1000, "the snapshot took " + millisSince(t0) + " ms");
            String shown = text.toString(StandardCharsets.UTF_8);
            assertTrue(shown.contains(MOUNT + "   (not answering)"), shown);
            assertTrue(shown.contains("1 not answering"), shown);
            assertTrue(shown.lines().anyMatch(l -> l.matches("\\s+/\\s+\\d.*")), "/ has its figures:\n" + shown);

            // The gate opens: the worker's call returns and ends, and the next questions answer.
            Files.delete(GATE);
            t0 = System.nanoTime();
            while (workers() > 0 && millisSince(t0) < 5000) Thread.sleep(10);
            assertEquals(0, workers(), "the worker ended once the kernel answered");
            double[] want = {4000.0, 2400.0, 1200.0, 64.0, 54.0, 10.0};
            for (int q = 0; q < 6; q++) {
                t0 = System.nanoTime();
                assertEquals(want[q], questions().get(q).applyAsDouble(mount), names[q]);
                assertTrue(millisSince(t0) < 1000, names[q] + " took " + millisSince(t0) + " ms");
            }
            mark = TraceLog.mark();
            double used = fs.getUsedKBytes(mount);
            String fn = QZRFileSystemTest.PREFIX + "getUsedKBytes";
            String src = QZRFileSystemTest.PATH_62;
            assertEquals(List.of(
                    new TraceLog.Entry(2, "QZRFileSystem", src, fn, "none", "Entry"),
                    new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none", "Entry"),
                    new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none",
                            "statvfs of " + MOUNT + " completed successfully."),
                    new TraceLog.Entry(2, "QZRFileSystem", src, "getFsStatus", "none", "Exit.  Returning 0."),
                    new TraceLog.Entry(2, "QZRFileSystem", src, "JNICALL " + fn, "none",
                            "statvfs.f_blocks= 1000, statvfs.f_bfree= 400, statvfs.f_frsize= 4096."),
                    new TraceLog.Entry(2, "QZRFileSystem", src, fn, "none",
                            String.format(Locale.ROOT, "Returning %f.", used))), TraceLog.since(mark));
            // Each answered call's worker ends with it.
            t0 = System.nanoTime();
            while (workers() > 0 && millisSince(t0) < 5000) Thread.sleep(10);
            assertEquals(0, workers(), "no worker left behind");
        } finally {
            pool.shutdownNow();
            Files.deleteIfExists(GATE);
        }
    }
}
