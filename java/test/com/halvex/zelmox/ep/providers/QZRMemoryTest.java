package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.LongSupplier;
import org.junit.jupiter.api.Test;

/** The memory library in a real JVM, against this machine's own /proc files and free(1). */
class QZRMemoryTest {
    private final QZRMemory memory = new QZRMemory();

    /** /proc/meminfo figures in bytes, by label. */
    static Map<String, Long> meminfo() throws IOException {
        Map<String, Long> m = new HashMap<>();
        for (String line : Files.readAllLines(Path.of("/proc/meminfo"))) {
            String[] w = line.trim().split("\\s+");
            if (w.length >= 2) m.put(w[0].replace(":", ""), Long.parseLong(w[1]) << 10);
        }
        return m;
    }

    static Map<String, Long> vmstat() throws IOException {
        Map<String, Long> m = new HashMap<>();
        for (String line : Files.readAllLines(Path.of("/proc/vmstat"))) {
            String[] w = line.split(" ");
            m.put(w[0], Long.parseLong(w[1]));
        }
        return m;
    }

    interface Formula {
        long of(Map<String, Long> m);
    }

    /**
     * The native answer equals the formula over /proc/meminfo read just before and just after it,
     * taken when both readings agree (the figures move while the machine works).
     */
    static void assertSameMoment(String what, LongSupplier nativeCall, Formula formula) throws IOException {
        for (int attempt = 0; attempt < 200; attempt++) {
            long before = formula.of(meminfo());
            long got = nativeCall.getAsLong();
            long after = formula.of(meminfo());
            if (before == after) {
                assertEquals(before, got, what);
                return;
            }
        }
        throw new AssertionError(what + ": /proc/meminfo never held still");
    }

    @Test
    void figuresEqualProcMeminfoAtTheSameMoment() throws IOException {
        assertSameMoment("total", memory::getTotalVirtualStorage, m -> m.get("MemTotal") + m.get("SwapTotal"));
        assertSameMoment("used", memory::getUsedVirtualStorage, m -> m.get("MemTotal") - m.get("MemFree")
                - m.get("Buffers") - m.get("Cached") + m.get("SwapTotal") - m.get("SwapFree"));
        assertSameMoment("avail", memory::getAvailVirtualStorage,
                m -> m.get("SwapFree") + m.get("MemFree") + m.get("Buffers") + m.get("Cached"));
        assertSameMoment("swap total", memory::getTotalSwapSpace, m -> m.get("SwapTotal"));
        assertSameMoment("swap used", memory::getUsedSwapSpace, m -> m.get("SwapTotal") - m.get("SwapFree"));
        assertSameMoment("swap free", memory::getAvailSwapSpace, m -> m.get("SwapFree"));
    }

    @Test
    void pagingCountersLieBetweenTwoReadingsOfVmstat() throws IOException {
        long inBefore = vmstat().get("pgpgin");
        long outBefore = vmstat().get("pgpgout");
        long in = memory.getPageIns();
        long out = memory.getPageOuts();
        long inAfter = vmstat().get("pgpgin");
        long outAfter = vmstat().get("pgpgout");
        assertTrue(inBefore <= in && in <= inAfter, in + " not in [" + inBefore + ", " + inAfter + "]");
        assertTrue(outBefore <= out && out <= outAfter, out + " not in [" + outBefore + ", " + outAfter + "]");
    }

    /** free -b prints the same totals; the free figures move, so they agree within 64 MiB. */
    @Test
    void agreesWithFree() throws Exception {
        Process p = new ProcessBuilder("free", "-b").redirectErrorStream(true).start();
        List<String> lines = new String(p.getInputStream().readAllBytes()).lines().toList();
        assertEquals(0, p.waitFor());
        long memTotal = 0, swapTotal = 0, swapFree = 0;
        for (String line : lines) {
            String[] w = line.trim().split("\\s+");
            if (w[0].equals("Mem:")) memTotal = Long.parseLong(w[1]);
            if (w[0].equals("Swap:")) {
                swapTotal = Long.parseLong(w[1]);
                swapFree = Long.parseLong(w[3]);
            }
        }
        assertEquals(memTotal + swapTotal, memory.getTotalVirtualStorage());
        assertEquals(swapTotal, memory.getTotalSwapSpace());
        assertTrue(Math.abs(swapFree - memory.getAvailSwapSpace()) <= (64L << 20));
        long used = memory.getUsedVirtualStorage(), avail = memory.getAvailVirtualStorage();
        assertTrue(Math.abs(used + avail - (memTotal + swapTotal)) <= (64L << 20));
    }

    @Test
    void oneQueryWritesItsRecordsInOrder() throws IOException {
        long mark = TraceLog.mark();
        long swap = memory.getTotalSwapSpace();
        List<TraceLog.Entry> recs = TraceLog.since(mark);
        String fn = "Java_com_halvex_zelmox_ep_providers_QZRMemory_getTotalSwapSpace";
        String path = "Providers/Memory/Linux/QZRMemory";
        assertEquals(6, recs.size(), recs.toString());
        assertEquals(new TraceLog.Entry(2, "QZRMemory", path, fn, "none", "Entry"), recs.get(0));
        assertEquals(new TraceLog.Entry(2, "QZRMemory", path, "getMemInfo", "none", "Entry"), recs.get(1));
        assertTrue(recs.get(2).text().startsWith("Memory data:  total: "), recs.get(2).toString());
        assertTrue(recs.get(3).text().startsWith("Swap data:  total: " + swap + ", "), recs.get(3).toString());
        assertEquals(new TraceLog.Entry(2, "QZRMemory", path, "getMemInfo", "none", "Returning 0"), recs.get(4));
        assertEquals(new TraceLog.Entry(2, "QZRMemory", path, fn, "none", "Exit.  Returning " + swap + "."), recs.get(5));
    }

    @Test
    void initializeAndRefreshWriteNothing() throws IOException {
        long mark = TraceLog.mark();
        memory.initialize();
        assertEquals(0, memory.refresh());
        assertEquals(List.of(), TraceLog.since(mark));
    }
}
